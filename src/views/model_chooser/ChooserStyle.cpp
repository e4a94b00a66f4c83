/*
 * Maps each text role to a font and a colour, and builds the chooser's labels and buttons from
 * them. font() and colourOf() are the two lookups; plainLabel() uses both to create a label, and
 * apply() uses both to restyle an existing one. Nothing is stored here, so a label keeps its look
 * until apply() is called on it again.
 */
#include "views/model_chooser/ChooserStyle.h"

#include "design/ParvelDesign.h"
#include "design/ParvelIcons.h"

#include <QLabel>
#include <QPushButton>

namespace parvel::ChooserStyle {

namespace D = ParvelDesign;

QFont font(Text role)
{
    using Style = D::TextStyle;
    // Has no default case, so a compiler that checks enum switches can point out a role without a
    // font. Roles that share a case differ in colour alone: body and bodyMuted have the same font.
    switch (role) {
    case Text::sheetTitle:
        return D::systemFont(26, QFont::DemiBold);
    case Text::cardTitle:
        return D::systemFont(25, QFont::DemiBold);
    case Text::confirmationTitle:
        return D::font(Style::title2, QFont::DemiBold);
    case Text::rowTitle:
        return D::systemFont(16, QFont::DemiBold);
    case Text::headline:
        return D::font(Style::headline);
    case Text::body:
    case Text::bodyMuted:
    case Text::secondaryDigits:
        return D::font(Style::body);
    case Text::bodyMedium:
        return D::font(Style::body, QFont::Medium);
    case Text::callout:
    case Text::calloutMuted:
    case Text::calloutSecondaryDigits:
    case Text::calloutAlert:
    case Text::calloutSuccess:
        return D::font(Style::callout);
    case Text::calloutAccentSemibold:
        return D::font(Style::callout, QFont::DemiBold);
    case Text::calloutMono:
        return D::font(Style::callout, std::nullopt, D::Design::monospaced);
    case Text::caption:
        return D::font(Style::caption);
    }
    // Reached only by a value that is not one of the listed roles.
    return D::font(Style::body);
}

QColor colourOf(Text role)
{
    switch (role) {
    case Text::bodyMuted:
    case Text::secondaryDigits:
    case Text::calloutMuted:
    case Text::calloutSecondaryDigits:
        return D::canvasMuted();
    case Text::caption:
        // The tertiary style of the stage strip's chevrons.
        return D::withOpacity(D::canvasMuted(), 0.6);
    case Text::calloutAlert:
        return D::alert();
    case Text::calloutSuccess:
        return D::success();
    case Text::calloutAccentSemibold:
        return D::accent();
    // Titles, headline, body, bodyMedium, callout and calloutMono end up here. A new role does too
    // unless it gets a case of its own, and then it silently takes the ink colour.
    default:
        return D::canvasInk();
    }
}

void apply(QLabel *label, Text role)
{
    label->setFont(font(role));
    D::setForeground(label, colourOf(role));
}

QLabel *plainLabel(QWidget *parent, Text role, const QString &text)
{
    return D::plainLabel(text, font(role), colourOf(role), parent);
}

void setText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

QPushButton *button(
    QWidget *parent, const QString &title, const QString &identifier, const QString &symbol)
{
    auto *made = new QPushButton(title, parent);
    made->setObjectName(identifier);
    // Inside a dialog a push button would otherwise be auto-default.
    made->setAutoDefault(false);
    if (!symbol.isEmpty())
        made->setIcon(ParvelIcons::icon(symbol));
    return made;
}

} // namespace parvel::ChooserStyle
