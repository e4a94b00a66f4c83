/*
 * Applies the canvas palette and background fill once, at construction, to an otherwise empty
 * widget.
 */
#include "design/ParvelCanvasBackground.h"

#include "design/ParvelDesign.h"

namespace parvel {

ParvelCanvasBackground::ParvelCanvasBackground(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("parvel-canvas-background"));
    ParvelDesign::applyCanvas(this);
}

} // namespace parvel
