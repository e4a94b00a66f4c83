#pragma once

#include <QLabel>

namespace parvel {

// A small section heading on the canvas: the text in capitals, monospaced semibold, with a
// little tracking, coloured canvasMuted. The label shows the capitals themselves (so its size
// is measured on what is drawn); the accessible name keeps the text as given.
class ParvelSectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit ParvelSectionLabel(const QString &text, QWidget *parent = nullptr);
    void setSectionText(const QString &text);

    // The shown capitals with their tracking, so a heading is never cut at its last letter.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace parvel
