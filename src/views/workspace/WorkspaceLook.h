#pragma once

// The colours, fonts and symbols the workspace views draw with, in one place, so that the
// views never spell a colour or a font of their own.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <optional>

class QWidget;

namespace parvel {
// The colour roles the stage views draw with, decided by their pure presentation.
enum class Tone { muted, accent, experimental, success, blue, red, green, orange };
}

namespace parvel::WorkspaceLook {

const QColor &shell();
const QColor &sidebarShell();
const QColor &shellText();
const QColor &shellMuted();
const QColor &shellLine();
const QColor &shellAccent();
const QColor &canvas();
const QColor &canvasInk();
const QColor &canvasMuted();
const QColor &accent();
const QColor &alert();
const QColor &experimental();
const QColor &success();
// The platform's standard colours the progress and notice views name.
QColor standardBlue();
QColor standardRed();
QColor standardGreen();
QColor standardOrange();

QColor toneColor(Tone tone);

QColor withOpacity(const QColor &color, double opacity);
QColor canvasHairline();

enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption };
enum class Design { standard, monospaced };

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt,
    Design design = Design::standard);
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont instrumentLabel();
QFont instrumentCaption();

// The icon of a named symbol, drawn in `color`.
QIcon symbol(const QString &name, const QColor &color);

// Gives `widget` the light canvas palette (content, pages, sheets) or the dark chrome one.
void applyCanvas(QWidget *widget);
void applyChrome(QWidget *widget, const QColor &background);

// Sets a label's text colour through its palette (no style sheet on the refresh path).
void setTextColor(QWidget *widget, const QColor &color);

} // namespace parvel::WorkspaceLook

class QVBoxLayout;

namespace parvel::WorkspaceLook {

// The shared card: optional title, subtitle and symbol over a body column.
struct Card {
    QWidget *widget = nullptr;
    QVBoxLayout *body = nullptr;
};
Card card(const QString &title, const QString &subtitle, const QString &symbolName,
    QWidget *parent = nullptr);

// A small upper-case section heading.
QWidget *sectionLabel(const QString &text, QWidget *parent = nullptr);

// A titled section that starts collapsed and keeps its state while it exists.
struct Disclosure {
    QWidget *widget = nullptr;
    QVBoxLayout *body = nullptr;
};
Disclosure disclosure(const QString &title, const QString &symbolName, QWidget *parent = nullptr);
// Changes the title of a disclosure made above.
void setDisclosureTitle(QWidget *disclosure, const QString &title);

} // namespace parvel::WorkspaceLook
