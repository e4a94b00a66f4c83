/*
 * Holds the small building blocks the workspace pages share: text labels, rows, buttons, a text
 * area that grows with its content, and a keeper of keyboard focus. Most are plain functions that
 * return a widget owned by the given parent. The classes keep what they last showed, so repeated
 * refreshes with equal values cost little. VerbatimText works with the layout through
 * heightForWidth(), and FocusReturn watches application focus and widget events to give the focus
 * back after a button was unusable.
 */
#include "views/workspace/pages/PageWidgets.h"

#include "views/workspace/ElidedLabel.h"

#include "design/ParvelIcons.h"
#include "views/workspace/ViewUpdates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

namespace parvel::PageWidgets {

using namespace ParvelDesign;

QColor toneColor(PageTone tone)
{
    // There is no default case, so a compiler can warn when a new tone is added; until it is
    // handled, it would come out muted.
    switch (tone) {
    case PageTone::success:
        return success();
    case PageTone::alert:
        return alert();
    case PageTone::muted:
        break;
    }
    return canvasMuted();
}

QLabel *wrappedText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel *verbatimText(const QString &text, TextStyle style, QWidget *parent)
{
    QLabel *label = plainLabel(text, ParvelDesign::font(style, std::nullopt, Design::monospaced),
        canvasInk(), parent);
    label->setWordWrap(true);
    // Keyboard selection is allowed too, so the text can be copied without a mouse.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

VerbatimText::VerbatimText(TextStyle style, QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    // The bars are off because the widget is meant to grow to its whole text; a layout that
    // ignores heightForWidth() would cut the text off.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Wrap mode, font and margin here must match those in measuredHeight(), or the measured height
    // would not fit the displayed text.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(ParvelDesign::font(style, std::nullopt, Design::monospaced));
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setForeground(this, canvasInk());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag layouts do not ask heightForWidth() and would use the size hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void VerbatimText::setVerbatim(const QString &text)
{
    // Setting the same text again would drop the user's selection and the measured heights, so it
    // is skipped.
    if (m_text == text && !document()->isEmpty())
        return;
    m_text = text;
    // The heights belong to the old text and must go before updateGeometry() makes the layout ask
    // again.
    m_heights.clear();
    setPlainText(text);
    updateGeometry();
}

int VerbatimText::heightForWidth(int width) const
{
    // Layouts ask for the same few widths again and again; laying out a long answer for each
    // ask would be the page's main cost.
    if (const auto known = m_heights.constFind(width); known != m_heights.cend())
        return *known;
    const int height = measuredHeight(width);
    if (m_heights.size() >= 16) // a window being resized asks for ever new widths
        m_heights.clear();
    // At most 16 widths are kept: the seventeenth new one empties the table and is then its only
    // entry.
    m_heights.insert(width, height);
    return height;
}

int VerbatimText::measuredHeight(int width) const
{
    // Measures in a separate document, so trying a width does not disturb the layout or the
    // selection on screen.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(0);
    QTextOption option = measure.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(option);
    measure.setPlainText(m_text);
    // A negative text width would switch wrapping off in QTextDocument, so anything below 1 is
    // measured as 1.
    measure.setTextWidth(std::max(1, width));
    // Rounded up, since a height of 40.2 cut to 40 could clip the last line.
    return int(std::ceil(measure.size().height()));
}

QSize VerbatimText::sizeHint() const
{
    const int width = std::max(120, this->width());
    return QSize(width, heightForWidth(width));
}

QSize VerbatimText::minimumSizeHint() const
{
    return QSize(60, QFontMetrics(font()).height());
}

void VerbatimText::changeEvent(QEvent *event)
{
    // The heights were measured with the old font. They are dropped before the base class reacts,
    // so a question asked meanwhile gets a fresh answer.
    if (event->type() == QEvent::FontChange)
        m_heights.clear();
    QTextEdit::changeEvent(event);
}

void VerbatimText::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // A new width can need another height, but the layout is asked again only if the given height
    // differs; once they agree, no further request follows.
    const int height = heightForWidth(event->size().width());
    if (height != event->size().height())
        updateGeometry();
}

FilledBlock::FilledBlock(const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_fill(withOpacity(tint, 0.06))
{
}

void FilledBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

QVBoxLayout *column(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget *spinner(const QString &accessibleName, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // An empty range makes QProgressBar show a busy indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 6);
    bar->setAccessibleName(accessibleName);
    return bar;
}

QWidget *hairline(QWidget *parent, double opacity)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget does not fill its background by itself; with this flag it paints the Window
    // colour set below, which is the whole line.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withOpacity(canvasInk(), opacity));
    line->setPalette(palette);
    line->setAccessibleName(QString());
    return line;
}

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    // A button title is not a mnemonic: "&" stays a character.
    auto *result = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), parent);
    if (!objectName.isEmpty())
        result->setObjectName(objectName);
    // Push buttons inside a QDialog are auto-default, and one with the focus would take Enter from
    // the dialog's default button.
    result->setAutoDefault(false);
    return result;
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font,
    const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_icon(new QLabel(this))
    , m_text(plainLabel(text, font, color, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_text->setWordWrap(true);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    setAccessibleName(text);
    // Comes last because it reads the text label's font as well as the symbol and the colour.
    repaintSymbol();
}

void SymbolLabel::setText(const QString &text)
{
    ViewUpdates::setText(m_text, text);
    setAccessibleName(text);
}

void SymbolLabel::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    // Stored before the redraw, which takes the colour from the member.
    m_color = color;
    setForeground(m_text, color);
    repaintSymbol();
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    repaintSymbol();
}

QString SymbolLabel::text() const { return m_text->text(); }

void SymbolLabel::repaintSymbol()
{
    // The icon is a square as high as one text line, so it lines up with the first line of a
    // wrapped text. The pixmap is drawn for the current pixel ratio and stays until the symbol or
    // colour changes.
    const int size = QFontMetrics(m_text->font()).height();
    m_icon->setPixmap(ParvelIcons::pixmap(m_symbol, m_color, size, devicePixelRatioF()));
    m_icon->setFixedSize(size, size);
}

LabelledValue::LabelledValue(const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_labelText(plainLabel(label, ParvelDesign::font(TextStyle::body), canvasInk(), this))
    , m_valueText(new ElidedLabel(ElidedLabel::Breaks::atWords, 3, Qt::ElideRight, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_valueText->setFont(ParvelDesign::font(TextStyle::body));
    setForeground(m_valueText, canvasMuted());
    m_valueText->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_valueText->setFullText(value);
    row->addWidget(m_labelText, 0, Qt::AlignTop);
    // The value takes the rest of the row and wraps only when that is too narrow; a word
    // longer than the row (a 64-hex revision) breaks inside rather than widening the page.
    row->addWidget(m_valueText, 1, Qt::AlignTop);
    // Label and value are joined into one name, such as "Iterations: 600", and hold the full value
    // even where the display shortens it.
    setAccessibleName(label + QStringLiteral(": ") + value);
}

void LabelledValue::setValue(const QString &value)
{
    m_valueText->setFullText(value);
    setAccessibleName(m_label + QStringLiteral(": ") + value);
}

// Gives the full text, not the possibly elided one on screen.
QString LabelledValue::value() const { return m_valueText->fullText(); }

void LabelledValue::setValueFont(const QFont &font) { m_valueText->setFont(font); }

void LabelledValue::setColor(const QColor &color)
{
    setForeground(m_labelText, color);
    setForeground(m_valueText, color);
}

void setHint(QWidget *widget, const QString &hint)
{
    // Pages call this on each refresh; comparing first avoids needless change events for the
    // tooltip and the description.
    if (widget->toolTip() != hint)
        widget->setToolTip(hint);
    if (widget->accessibleDescription() != hint)
        widget->setAccessibleDescription(hint);
}

// Remembers that the button lost the focus by becoming disabled or hidden, and returns it once the
// button or the fallback can take it. The button is the parent, so this object goes with it. The
// fallback may be null; then only the button is waited for.
FocusReturn::FocusReturn(QPushButton *button, QWidget *fallback)
    : QObject(button)
    , m_button(button)
    , m_fallback(fallback)
{
    button->installEventFilter(this);
    if (fallback)
        fallback->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FocusReturn::focusChanged);
}

void FocusReturn::focusChanged(QWidget *old, QWidget *now)
{
    // Qt moves the focus away from a widget that is being disabled or hidden, before it says so.
    if (old == m_button && (!m_button->isEnabled() || !m_button->isVisible())) {
        m_waiting = true;
        // Takes the focus from the widget Qt moved it to. This calls focusChanged() again with no
        // new widget, which matches neither branch, so m_waiting stays set.
        if (now)
            now->clearFocus();
    } else if (m_waiting && now) {
        // The user chose another place meanwhile.
        m_waiting = false;
    }
}

void FocusReturn::handOver(QWidget *widget)
{
    if (!m_waiting)
        return;
    // Reset before the focus moves, so the wait ends with one attempt, even if the widget turns
    // out to be unusable.
    m_waiting = false;
    if (widget && widget->isEnabled() && widget->isVisible())
        widget->setFocus(Qt::OtherFocusReason);
}

bool FocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (m_waiting && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show)) {
        auto *widget = static_cast<QWidget *>(watched);
        const auto usable = [](const QWidget *w) { return w->isEnabled() && w->isVisible(); };
        // The button has priority: the fallback gets the focus only while the button cannot take
        // it.
        if (usable(widget) && (widget == m_button || !usable(m_button)))
            handOver(widget);
    }
    // The events are only observed and go on to the widget as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace parvel::PageWidgets
