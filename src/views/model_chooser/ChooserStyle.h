#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace parvel::ChooserStyle {

// The text roles of the chooser's views, each a font and a colour of the design system.
enum class Text {
    sheetTitle, // 26 px semibold
    cardTitle, // 25 px semibold
    confirmationTitle, // title-2 semibold
    rowTitle, // 16 px semibold
    headline,
    body,
    bodyMedium,
    bodyMuted,
    secondaryDigits,
    callout,
    calloutMuted,
    calloutSecondaryDigits,
    calloutMono,
    calloutAlert,
    calloutSuccess,
    calloutAccentSemibold,
    caption,
};

QFont font(Text role);
QColor colourOf(Text role);

// A plain-text label in `role`: outside text is never read as markup.
QLabel *plainLabel(QWidget *parent, Text role, const QString &text = {});
void apply(QLabel *label, Text role);
// Writes the text only when it differs, so selection and layout survive a refresh.
void setText(QLabel *label, const QString &text);

// A button named `identifier`, with the `symbol` icon if one is given. It never becomes the
// sheet's default button, so Return does not press it.
QPushButton *button(QWidget *parent, const QString &title, const QString &identifier,
    const QString &symbol = {});

} // namespace parvel::ChooserStyle
