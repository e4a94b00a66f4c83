#pragma once

#include <QProxyStyle>

namespace parvel {

// Fusion, with the one change the whole application wants: push buttons get comfortable room
// around their text (Fusion's own leaves the text nearly touching the frame).
class ParvelStyle final : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int buttonHorizontalPadding = 12; // each side, beyond Fusion's own
    static constexpr int buttonMinimumHeight = 28;

    ParvelStyle();

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
};

} // namespace parvel
