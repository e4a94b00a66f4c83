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

// `text` wrapped at words into lines of `width` pixels, its own line breaks each ending a line,
// at most `maxLines` of them: the last line takes the rest of the text, cut as `mode` says.
// The lines come back trimmed and joined by "\n".
QString clampedLines(const QString &text, const QFont &font, int width, int maxLines,
    Qt::TextElideMode mode);

// A tooltip that shows outside text as written. Qt reads a tooltip as rich text when it looks
// like markup, so a folder named "<b>notes" would lose its tag; such text is escaped into a
// paragraph, and every other text is kept as it is.
QString plainToolTip(const QString &text);

// A plain-text label for outside text shown over at most `maxLines` lines, cut to the width it
// is given; the full text stays the label's tooltip.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    // Where the text breaks into lines, which also decides how the label asks for room.
    enum class Breaks {
        // Anywhere (elidedLines), for paths, names and ids: the label takes the width its row
        // gives it, never widening the row, and its text can be selected with the mouse.
        anywhere,
        // At words (clampedLines), for messages and values: the label asks for the width of a
        // word-wrapped label, and the full text is also its accessible description.
        atWords,
    };

    ElidedLabel(Breaks breaks, int maxLines, Qt::TextElideMode mode, QWidget *parent = nullptr);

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
    QString shownAt(int width) const;
    void relayout();

    QString m_fullText;
    Breaks m_breaks;
    int m_maxLines;
    Qt::TextElideMode m_mode;
};

} // namespace parvel
