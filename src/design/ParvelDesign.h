#pragma once

// The application's one visual vocabulary: every window, sheet and page takes its colours
// and fonts from here, so no view spells a colour or a font of its own. Three families: the
// dark shell (context bar, identity header, sidebar, evidence rail), the light canvas (pages
// and sheets) and the status colours.

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

class QLabel;
class QString;
class QWidget;

namespace parvel::ParvelDesign {

// Colour tokens. Each is made once, on first use (thread-safe), and never changes.
const QColor &shell();
const QColor &sidebarShell();
const QColor &evidenceShell();
const QColor &shellText();
const QColor &shellMuted(); // shellText at opacity 0.72
const QColor &shellLine(); // shellText at opacity 0.14
const QColor &canvas();
const QColor &canvasInk();
const QColor &canvasMuted();
const QColor &accent();
const QColor &shellAccent();
const QColor &signal();
const QColor &canvasSignal();
const QColor &alert();
const QColor &experimental();
const QColor &success();
// The orange of budget and preview warnings on the canvas.
const QColor &warning();
// A comparison's verdict: the candidate did better, or worse.
const QColor &improvement();
const QColor &regression();
// The standard status colours of the stage views' badges and marks: information, failure,
// done and attention. `statusGreen` is the same green as `improvement`.
const QColor &statusBlue();
const QColor &statusRed();
const QColor &statusGreen();
const QColor &statusOrange();

// The hairline of cards and disclosures on the canvas: canvasInk at opacity 0.12.
QColor canvasHairline();
// `color` at `opacity` (0…1), its components unchanged.
QColor withOpacity(const QColor &color, double opacity);

// Text styles. One size table for the whole application, in logical pixels; the family is
// the desktop's default (monospaced styles use the desktop's fixed-width font).
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption };

enum class Design { standard, monospaced };

// A font of the given style; `weight` overrides the style's own weight (headline is
// semibold, everything else regular).
QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
           Design design = Design::standard);
// A system font of an exact pixel size (the few places that name a size instead of a style).
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal,
                 Design design = Design::standard);
int pixelSize(TextStyle style);

// Font tokens.
QFont instrumentLabel(); // callout, monospaced, semibold
QFont instrumentCaption(); // callout, monospaced, regular
QFont supportingText(); // body, regular
QFont railValue(); // body, medium

// Palettes for a subtree, whatever the desktop theme: the dark chrome and the light canvas.
// Pure functions of the tokens.
QPalette chromePalette(const QColor &background = shell());
QPalette canvasPalette();

// Gives `widget` the palette and fills its background with the palette's Window colour.
void applyChrome(QWidget *widget, const QColor &background = shell());
void applyCanvas(QWidget *widget);

// Sets the colour text draws in on `widget` (WindowText, Text, ButtonText; active and
// inactive groups), leaving the rest of its palette alone.
void setForeground(QWidget *widget, const QColor &color);

// The prominent (accent-filled) button: the one primary action of a page or sheet. Palette
// only; the disabled form is the accent faded into the canvas, its text still readable.
void applyProminent(QWidget *button);
// `a` mixed into `b`: t = 1 gives a, t = 0 gives b (opaque).
QColor mix(const QColor &a, const QColor &b, double t);

// A label that shows `text` exactly as written (plain text, never rich text or a mnemonic),
// in `font` and `color`. Every label that can show outside text (names, paths, versions,
// engine output) is made this way.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color,
                   QWidget *parent = nullptr);

// Installs the application's style (Fusion with roomier push buttons), the default font and
// the light canvas palette application-wide.
// Called once by the application (and by test and picture hosts) after QApplication exists.
void installApplicationStyle();

} // namespace parvel::ParvelDesign
