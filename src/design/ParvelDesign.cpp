/*
 * Turns fixed colour and size constants into the tokens, palettes and fonts that widgets draw
 * with. The tokens feed two palette builders, and applyChrome() and applyCanvas() hand the result
 * to a widget, replacing the palette set on it before. setForeground() and applyProminent()
 * instead edit a few roles of the palette the widget already has, so on the same widget they must
 * come after the apply calls. Fonts start from the application's or the desktop's fixed-width font
 * and take their size from one table.
 */
#include "design/ParvelDesign.h"

#include "design/ParvelStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

namespace parvel::ParvelDesign {

namespace {

// Components run from 0 to 1; the result is fully opaque.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

} // namespace

// Function-local statics: made once, on first use, and the initialisation is thread-safe.
const QColor &shell() { static const QColor c = rgb(0.051, 0.078, 0.067); return c; }
const QColor &sidebarShell() { static const QColor c = rgb(0.067, 0.102, 0.086); return c; }
const QColor &evidenceShell() { static const QColor c = rgb(0.059, 0.09, 0.078); return c; }
const QColor &shellText() { static const QColor c = rgb(0.914, 0.937, 0.922); return c; }
// Reaches its base colour through shellText(), not a stored copy, so the base is made first
// whichever token is used first.
const QColor &shellMuted() { static const QColor c = withOpacity(shellText(), 0.72); return c; }
const QColor &shellLine() { static const QColor c = withOpacity(shellText(), 0.14); return c; }
const QColor &canvas() { static const QColor c = rgb(0.969, 0.965, 0.945); return c; }
const QColor &canvasInk() { static const QColor c = rgb(0.067, 0.094, 0.078); return c; }
const QColor &canvasMuted() { static const QColor c = rgb(0.31, 0.34, 0.32); return c; }
const QColor &accent() { static const QColor c = rgb(0.1, 0.43, 0.29); return c; }
const QColor &shellAccent() { static const QColor c = rgb(0.34, 0.78, 0.58); return c; }
const QColor &signal() { static const QColor c = rgb(0.88, 0.47, 0.34); return c; }
const QColor &canvasSignal() { static const QColor c = rgb(0.57, 0.2, 0.12); return c; }
const QColor &alert() { static const QColor c = rgb(0.65, 0.25, 0.16); return c; }
const QColor &experimental() { static const QColor c = rgb(0.69, 0.38, 0.13); return c; }
const QColor &success() { static const QColor c = rgb(0.08, 0.43, 0.27); return c; }
const QColor &warning() { static const QColor c(0xC9, 0x6A, 0x00); return c; }
const QColor &improvement() { static const QColor c(0x24, 0x8A, 0x3D); return c; }
const QColor &regression() { static const QColor c(0xD7, 0x00, 0x15); return c; }
const QColor &statusBlue() { static const QColor c(0x00, 0x7A, 0xFF); return c; }
const QColor &statusRed() { static const QColor c(0xD7, 0x30, 0x27); return c; }
// Returns the very object improvement() holds, so a change to that colour changes this one too.
const QColor &statusGreen() { return improvement(); }
const QColor &statusOrange() { static const QColor c(0xC9, 0x64, 0x00); return c; }

QColor canvasHairline() { return withOpacity(canvasInk(), 0.12); }

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    c.setAlphaF(float(opacity));
    return c;
}

int pixelSize(TextStyle style)
{
    // There is no default case, so compilers that check enum switches can report a style added
    // without a size. The return after the switch serves only values outside the enumerators.
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    }
    return 13;
}

QFont systemFont(int size, QFont::Weight weight, Design design)
{
    // Both branches yield a copy, so the family is kept and the application's own font is not
    // touched. Setting a pixel size replaces any point size the font came with; it must be above
    // zero.
    QFont f = design == Design::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                           : QGuiApplication::font();
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style, std::optional<QFont::Weight> weight, Design design)
{
    // Headline and body are both 13 px, so this weight is what tells them apart. An explicit
    // weight wins: font(headline, Normal) looks the same as font(body).
    const QFont::Weight own = style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
    return systemFont(pixelSize(style), weight.value_or(own), design);
}

QFont instrumentLabel() { return font(TextStyle::callout, QFont::DemiBold, Design::monospaced); }
QFont instrumentCaption() { return font(TextStyle::callout, QFont::Normal, Design::monospaced); }
QFont supportingText() { return font(TextStyle::body); }
QFont railValue() { return font(TextStyle::body, QFont::Medium); }

QPalette chromePalette(const QColor &background)
{
    QPalette p;
    const QColor text = shellText();
    const QColor muted = shellMuted();
    // Active and Inactive get identical colours, so the chrome keeps its look when its window
    // loses focus. Disabled is filled in separately below.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, sidebarShell());
        p.setColor(group, QPalette::AlternateBase, evidenceShell());
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, sidebarShell());
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, text);
        p.setColor(group, QPalette::Highlight, withOpacity(shellAccent(), 0.35));
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::Link, shellAccent());
        p.setColor(group, QPalette::LinkVisited, shellAccent());
        p.setColor(group, QPalette::ToolTipBase, sidebarShell());
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Light, withOpacity(shellText(), 0.22));
        p.setColor(group, QPalette::Midlight, withOpacity(shellText(), 0.18));
        p.setColor(group, QPalette::Mid, shellLine());
        // Window and Dark are the roles here that follow the argument; the others come from fixed
        // tokens. A factor of 130 divides the brightness by 1.3, so for shell() it falls from
        // about 0.078 to 0.06.
        p.setColor(group, QPalette::Dark, background.darker(130));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 160));
    }
    // Disabled controls on the chrome draw at reduced opacity.
    const QColor dim = withOpacity(shellText(), 0.35);
    p.setColor(QPalette::Disabled, QPalette::Window, background);
    p.setColor(QPalette::Disabled, QPalette::Base, sidebarShell());
    p.setColor(QPalette::Disabled, QPalette::Button, sidebarShell());
    p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    p.setColor(QPalette::Disabled, QPalette::Text, dim);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    p.setColor(QPalette::Disabled, QPalette::Link, withOpacity(shellAccent(), 0.35));
    return p;
}

QPalette canvasPalette()
{
    QPalette p;
    const QColor ink = canvasInk();
    const QColor surface = rgb(1.0, 1.0, 0.992);
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Window, canvas());
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, surface);
        // Alternate rows are a touch darker than the canvas (brightness 0.969 / 1.03, about 0.94),
        // while buttons below are a touch lighter (0.969 × 1.02, about 0.99).
        p.setColor(group, QPalette::AlternateBase, canvas().darker(103));
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::Button, canvas().lighter(102));
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, surface);
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, surface);
        p.setColor(group, QPalette::Link, accent());
        p.setColor(group, QPalette::LinkVisited, accent());
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, ink);
        p.setColor(group, QPalette::PlaceholderText, canvasMuted());
        p.setColor(group, QPalette::Light, surface);
        p.setColor(group, QPalette::Midlight, canvas().darker(104));
        p.setColor(group, QPalette::Mid, withOpacity(ink, 0.25));
        p.setColor(group, QPalette::Dark, withOpacity(ink, 0.45));
        p.setColor(group, QPalette::Shadow, withOpacity(ink, 0.6));
    }
    const QColor dim = withOpacity(ink, 0.38);
    p.setColor(QPalette::Disabled, QPalette::Window, canvas());
    p.setColor(QPalette::Disabled, QPalette::Base, canvas());
    p.setColor(QPalette::Disabled, QPalette::Button, canvas());
    p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    p.setColor(QPalette::Disabled, QPalette::Text, dim);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(accent(), 0.4));
    p.setColor(QPalette::Disabled, QPalette::Link, withOpacity(accent(), 0.4));
    return p;
}

void applyChrome(QWidget *widget, const QColor &background)
{
    widget->setPalette(chromePalette(background));
    // Child widgets inherit the palette but not this flag, so they stay transparent over the fill
    // unless they set it themselves. Without it a plain child widget would show its parent's
    // background.
    widget->setAutoFillBackground(true);
}

void applyCanvas(QWidget *widget)
{
    widget->setPalette(canvasPalette());
    widget->setAutoFillBackground(true);
}

// The Disabled group is left out on purpose of the loop below, so a disabled widget keeps the
// dimmed text of its palette.
void setForeground(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::Text, color);
        p.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(p);
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // Expects t between 0 and 1, which keeps each component between those of the two colours.
    const auto blend = [t](float x, float y) { return float(x * t + y * (1 - t)); };
    return QColor::fromRgbF(blend(a.redF(), b.redF()), blend(a.greenF(), b.greenF()), blend(a.blueF(), b.blueF()));
}

void applyProminent(QWidget *button)
{
    QPalette p = button->palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        p.setColor(group, QPalette::Button, accent());
        p.setColor(group, QPalette::ButtonText, canvas());
    }
    // The style ignores a colour's opacity, so the disabled form is mixed.
    p.setColor(QPalette::Disabled, QPalette::Button, mix(accent(), canvas(), 0.25));
    // The text holds 80% accent and the fill 25%, which keeps them apart: the red component is 0.1
    // × 0.8 + 0.969 × 0.2 = 0.27 for the text and 0.1 × 0.25 + 0.969 × 0.75 = 0.75 for the fill.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(accent(), canvas(), 0.8));
    button->setPalette(p);
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so the text never meets QLabel's default mode, which guesses whether a
    // string is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setForeground(label, color);
    return label;
}

void installApplicationStyle()
{
    // QApplication takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new ParvelStyle);
    QFont base = QApplication::font();
    // Only the size changes; the family stays the desktop's. systemFont() later starts from this
    // same application font.
    base.setPixelSize(pixelSize(TextStyle::body));
    QApplication::setFont(base);
    // Comes after the style, so the canvas palette is the one left in force.
    QApplication::setPalette(canvasPalette());
}

} // namespace parvel::ParvelDesign
