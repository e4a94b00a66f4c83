#pragma once

#include <QLabel>

namespace parvel {

// A small section heading on the canvas: the text in capitals, monospaced semibold, with a
// little tracking, coloured canvasMuted. The accessible name keeps the text as given.
class ParvelSectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit ParvelSectionLabel(const QString &text, QWidget *parent = nullptr);
    void setSectionText(const QString &text);
};

} // namespace parvel
