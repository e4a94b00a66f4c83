/*
 * Lets Fusion measure each widget first, then enlarges the result for push buttons that are not
 * flat.
 */
#include "design/ParvelStyle.h"

#include <QStyleFactory>
#include <QStyleOptionButton>

namespace parvel {

ParvelStyle::ParvelStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QSize ParvelStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                    const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        // Flat buttons are text links on the chrome; they keep their tight size.
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // An option that fails the cast counts as an ordinary button and is padded too.
        if (!button || !(button->features & QStyleOptionButton::Flat)) {
            // A 60 by 22 result becomes 84 by 28; a height of 32 would stay.
            result.rwidth() += 2 * buttonHorizontalPadding;
            result.setHeight(std::max(result.height(), buttonMinimumHeight));
        }
    }
    return result;
}

} // namespace parvel
