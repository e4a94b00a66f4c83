#pragma once

#include <QWidget>

namespace parvel {

// A plain container that fills its area with the canvas colour and gives its subtree the
// light canvas palette, whatever the desktop theme.
class ParvelCanvasBackground : public QWidget {
    Q_OBJECT
public:
    explicit ParvelCanvasBackground(QWidget *parent = nullptr);
};

} // namespace parvel
