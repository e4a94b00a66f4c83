#pragma once

#include <QLabel>
#include <QString>

class QFont;

namespace parvel {

// `text` cut to fit `maxLines` lines of `width` pixels, breaking anywhere (paths and ids have
// no spaces to break at). ElideMiddle keeps the start and the end around an ellipsis, so both
// the top folder and the last component of a path stay visible; ElideRight keeps the start.
// The lines come back joined by "\n"; text that fits is returned whole.
QString elidedLines(const QString &text, const QFont &font, int width, int maxLines,
    Qt::TextElideMode mode);

// A tooltip that shows outside text as written. Qt reads a tooltip as rich text when it looks
// like markup, so a folder named "<b>notes" would lose its tag; such text is escaped into a
// paragraph, and every other text is kept as it is.
QString plainToolTip(const QString &text);

// A plain-text label for outside text (paths, run ids) shown over at most `maxLines` lines and
// cut to the width it is given; the full text stays the label's tooltip.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(int maxLines = 1, Qt::TextElideMode mode = Qt::ElideMiddle,
        QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();

    QString m_fullText;
    int m_maxLines;
    Qt::TextElideMode m_mode;
};

} // namespace parvel
