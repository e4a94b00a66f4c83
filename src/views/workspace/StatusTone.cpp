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
    case Tone::blue: return QColor(0, 122, 255);
    case Tone::red: return QColor(215, 48, 39);
    case Tone::green: return QColor(36, 138, 61);
    case Tone::orange: return QColor(201, 100, 0);
    }
    return ParvelDesign::canvasInk();
}

} // namespace parvel
