/*
 * Maps each tone chosen by the stage presentation to a design colour, so that presentation code
 * names roles and not colours; a value outside the enumerators gets the canvas ink.
 */
#include "views/workspace/StatusTone.h"

#include "design/ParvelDesign.h"

namespace parvel {

QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::muted: return ParvelDesign::canvasMuted();
    case Tone::accent: return ParvelDesign::accent();
    case Tone::experimental: return ParvelDesign::experimental();
    case Tone::success: return ParvelDesign::success();
    case Tone::blue: return ParvelDesign::statusBlue();
    case Tone::red: return ParvelDesign::statusRed();
    case Tone::green: return ParvelDesign::statusGreen();
    case Tone::orange: return ParvelDesign::statusOrange();
    }
    return ParvelDesign::canvasInk();
}

} // namespace parvel
