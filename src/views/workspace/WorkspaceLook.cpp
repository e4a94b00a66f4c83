/*
 * Supplies the fixed colours, fonts and palettes of the workspace views and builds three small
 * widgets from them: a card, a section label and a disclosure. Named colours are made at their
 * first use and then shared by reference, and the tinted ones derive from them through
 * withOpacity(). card() and disclosure() return the outer widget together with an empty layout,
 * into which the caller puts its own content. The disclosure's toggle is not returned;
 * setDisclosureTitle() finds it again by its object name.
 */
#include "views/workspace/WorkspaceLook.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace parvel::WorkspaceLook {

namespace {

// Channels run from 0 to 1, so 0.1 is about 26 on the 0 to 255 scale.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

} // namespace

// Each colour is a function-local static: it is built at the first call, which avoids depending on
// the initialisation order of globals in other source files, and the returned reference stays
// valid while the program runs.
const QColor &shell() { static const QColor c = rgb(0.051, 0.078, 0.067); return c; }
const QColor &sidebarShell() { static const QColor c = rgb(0.067, 0.102, 0.086); return c; }
const QColor &shellText() { static const QColor c = rgb(0.914, 0.937, 0.922); return c; }
// Calling shellText() here builds that colour first if needed, so it does not matter which of them
// is asked for first.
const QColor &shellMuted() { static const QColor c = withOpacity(shellText(), 0.72); return c; }
const QColor &shellLine() { static const QColor c = withOpacity(shellText(), 0.14); return c; }
const QColor &shellAccent() { static const QColor c = rgb(0.34, 0.78, 0.58); return c; }
const QColor &canvas() { static const QColor c = rgb(0.969, 0.965, 0.945); return c; }
const QColor &canvasInk() { static const QColor c = rgb(0.067, 0.094, 0.078); return c; }
const QColor &canvasMuted() { static const QColor c = rgb(0.31, 0.34, 0.32); return c; }
const QColor &accent() { static const QColor c = rgb(0.1, 0.43, 0.29); return c; }
const QColor &alert() { static const QColor c = rgb(0.65, 0.25, 0.16); return c; }
const QColor &experimental() { static const QColor c = rgb(0.69, 0.38, 0.13); return c; }
const QColor &success() { static const QColor c = rgb(0.08, 0.43, 0.27); return c; }

QColor standardBlue() { return QColor(0, 122, 255); }
QColor standardRed() { return QColor(215, 48, 39); }
QColor standardGreen() { return QColor(36, 138, 61); }
QColor standardOrange() { return QColor(201, 100, 0); }

QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::muted: return canvasMuted();
    case Tone::accent: return accent();
    case Tone::experimental: return experimental();
    case Tone::success: return success();
    case Tone::blue: return standardBlue();
    case Tone::red: return standardRed();
    case Tone::green: return standardGreen();
    case Tone::orange: return standardOrange();
    }
    return canvasInk();
}

// Replaces the alpha and does not multiply it: giving 0.5 to shellMuted(), which has 0.72, results
// in 0.5 and not 0.36.
QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlphaF(float(opacity));
    return c;
}

QColor canvasHairline() { return withOpacity(canvasInk(), 0.12); }

// Starts from the application font, so the family follows it. The size must be above zero, because
// Qt rejects other pixel sizes with a warning and keeps the old one.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight, Design design)
{
    // The starting value serves a style outside the enumerators; the switch covers the named ones.
    int size = 13;
    switch (style) {
    case TextStyle::title2: size = 17; break;
    case TextStyle::title3: size = 15; break;
    case TextStyle::headline: size = 13; break;
    case TextStyle::body: size = 13; break;
    case TextStyle::callout: size = 12; break;
    case TextStyle::subheadline: size = 11; break;
    case TextStyle::caption: size = 10; break;
    }
    QFont f = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                           : QGuiApplication::font();
    f.setPixelSize(size);
    // An explicit weight wins over the style's own. Headline and body share 13 pixels, so the
    // default DemiBold is what sets a headline apart.
    f.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return f;
}

QFont instrumentLabel() { return textFont(TextStyle::callout, QFont::DemiBold, Design::monospaced); }
QFont instrumentCaption() { return textFont(TextStyle::callout, QFont::Normal, Design::monospaced); }

QIcon symbol(const QString &, const QColor &) { return QIcon(); }

// Works on a copy of the palette and sets it back, so roles not named here keep their colours. The
// automatic fill is needed because a plain QWidget does not paint its Window colour as a child
// otherwise.
void applyCanvas(QWidget *widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, canvas());
    p.setColor(QPalette::WindowText, canvasInk());
    p.setColor(QPalette::Text, canvasInk());
    p.setColor(QPalette::Base, QColor(Qt::white));
    p.setColor(QPalette::Button, canvas());
    p.setColor(QPalette::ButtonText, canvasInk());
    p.setColor(QPalette::Highlight, accent());
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

// Only the Window role takes the given background; buttons use the sidebar colour whatever is
// passed. Base and Highlight stay as they were, unlike in applyCanvas().
void applyChrome(QWidget *widget, const QColor &background)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, shellText());
    p.setColor(QPalette::Text, shellText());
    p.setColor(QPalette::Button, sidebarShell());
    p.setColor(QPalette::ButtonText, shellText());
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    // Setting a palette sends change events and repaints, so a refresh with the same colour stops
    // here. Both roles are compared because both are written below.
    if (p.color(QPalette::WindowText) == color && p.color(QPalette::Text) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

} // namespace parvel::WorkspaceLook

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace parvel::WorkspaceLook {

namespace {

// Paints the card's translucent rounded background itself, so no style sheet is involved.
class CardFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A one-pixel pen is centred on its path, hence the half-pixel inset: on a 100 pixel wide
        // card the path runs from 0.5 to 99.5 and the line covers 0 to 1 and 99 to 100, without
        // being cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, withOpacity(QColor(Qt::white), 0.7));
        painter.setPen(QPen(canvasHairline(), 1));
        painter.drawPath(path);
    }
};

} // namespace

// An empty title or subtitle makes no label at all, so it leaves no gap in the column. The frame
// belongs to `parent`; without one, the caller has to place or delete it.
Card card(const QString &title, const QString &subtitle, const QString &, QWidget *parent)
{
    auto *frame = new CardFrame(parent);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, frame);
        heading->setObjectName(QStringLiteral("card-title"));
        // Plain text is set explicitly because QLabel otherwise guesses, and a title containing
        // tags would be rendered as rich text.
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(textFont(TextStyle::headline));
        heading->setWordWrap(true);
        column->addWidget(heading);
    }
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle, frame);
        sub->setObjectName(QStringLiteral("card-subtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setFont(textFont(TextStyle::callout));
        sub->setWordWrap(true);
        setTextColor(sub, canvasMuted());
        column->addWidget(sub);
    }
    // Created without a parent; addLayout() hands it to the column, so it goes away with the
    // frame.
    auto *body = new QVBoxLayout;
    body->setSpacing(10);
    column->addLayout(body);
    return { frame, body };
}

// The capitals are in the label's text itself, so reading text() back does not return the string
// passed in.
QWidget *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = instrumentLabel();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    label->setFont(f);
    setTextColor(label, canvasMuted());
    return label;
}

Disclosure disclosure(const QString &title, const QString &, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *toggle = new QToolButton(box);
    // setDisclosureTitle() looks the toggle up by this name, so the two strings must stay the
    // same.
    toggle->setObjectName(QStringLiteral("disclosure-toggle"));
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    column->addWidget(toggle);
    auto *content = new QWidget(box);
    content->setObjectName(QStringLiteral("disclosure-content"));
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(18, 0, 0, 0);
    // The closed state is set by hand: the toggle starts unchecked, so setChecked(false) emits no
    // signal that would hide the content.
    content->setVisible(false);
    column->addWidget(content);
    // The toggle's checked state drives both arrow and visibility, so they change together. With
    // `content` as context, the connection ends when it is destroyed.
    QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    return { box, body };
}

// A widget without such a toggle is left alone, and an equal title is not written again.
void setDisclosureTitle(QWidget *disclosure, const QString &title)
{
    if (auto *toggle = disclosure->findChild<QToolButton *>(QStringLiteral("disclosure-toggle"));
        toggle && toggle->text() != title)
        toggle->setText(title);
}

} // namespace parvel::WorkspaceLook
