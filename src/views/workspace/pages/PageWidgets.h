#pragma once

#include "design/ParvelDesign.h"
#include "views/workspace/pages/PageTone.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QTextEdit>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace parvel {
class ElidedLabel;
}

// Small building blocks the stage pages share: texts that wrap, labelled values, symbol
// labels and hairlines, all drawn with the design tokens.
namespace parvel::PageWidgets {

// The colour of a status word's tone.
QColor toneColor(PageTone tone);

// A plain-text label that wraps at word boundaries.
QLabel *wrappedText(const QString &text, const QFont &font, const QColor &color,
    QWidget *parent = nullptr);
// Selectable monospaced text shown verbatim (records, answers, commands).
QLabel *verbatimText(const QString &text, ParvelDesign::TextStyle style, QWidget *parent = nullptr);

// Outside text shown verbatim in a monospaced style, selectable, wrapped at word boundaries
// and, for a run without spaces (a minified record, a long token), anywhere, so no text can
// push the page wider than the window. As tall as its lines.
class VerbatimText final : public QTextEdit {
    Q_OBJECT
public:
    explicit VerbatimText(ParvelDesign::TextStyle style, QWidget *parent = nullptr);
    void setVerbatim(const QString &text);
    QString verbatim() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int measuredHeight(int width) const;

    QString m_text;
    // Heights by width for the current text and font.
    mutable QHash<int, int> m_heights;
};

// A block on a softly filled, rounded ground: `tint` at a faint opacity behind its children.
class FilledBlock : public QWidget {
    Q_OBJECT
public:
    explicit FilledBlock(const QColor &tint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// A column that fills `owner` edge to edge, its items `spacing` apart.
QVBoxLayout *column(QWidget *owner, int spacing);

// A small indeterminate progress bar for a side request that is loading.
QWidget *spinner(const QString &accessibleName, QWidget *parent);

// A 1-pixel rule across the width: canvasInk at `opacity`.
QWidget *hairline(QWidget *parent = nullptr, double opacity = 0.12);

// A push button named for tests and accessibility.
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent = nullptr);

// A symbol before a text, read as the text alone.
class SymbolLabel final : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font,
        const QColor &color, QWidget *parent = nullptr);
    void setText(const QString &text);
    void setColor(const QColor &color);
    void setSymbol(const QString &symbol);
    QString text() const;

private:
    void repaintSymbol();

    QString m_symbol;
    QColor m_color;
    QLabel *m_icon;
    QLabel *m_text;
};

// A label with its value on one row, the value at the trailing edge; one accessible element.
class LabelledValue final : public QWidget {
    Q_OBJECT
public:
    LabelledValue(const QString &label, const QString &value, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const;
    // Monospaced callout for revisions and identifiers.
    void setValueFont(const QFont &font);
    void setColor(const QColor &color);

private:
    QString m_label;
    QLabel *m_labelText;
    ElidedLabel *m_valueText;
};

// The tooltip and the accessibility hint of a primary action.
void setHint(QWidget *widget, const QString &hint);

// Keeps the keyboard focus of a button that is disabled or hidden while its work runs. Qt
// would hand the focus to the next control, where a second Space would press another action;
// here the focus waits on no control and comes back to the button when it is usable again,
// or to `fallback` when that is usable first (Previous at the first example: Next). Owned by
// the button.
class FocusReturn final : public QObject {
    Q_OBJECT
public:
    explicit FocusReturn(QPushButton *button, QWidget *fallback = nullptr);
    // Whether the focus is waiting for the button.
    bool isWaiting() const { return m_waiting; }
    // Ends the wait by focusing `widget` (the view showed new controls in place of the button).
    void handOver(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *old, QWidget *now);

    QPushButton *m_button;
    QWidget *m_fallback;
    bool m_waiting = false;
};

} // namespace parvel::PageWidgets
