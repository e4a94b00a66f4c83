#pragma once

namespace parvel {

// The colour role of a status word on the canvas; the widgets map it to the design tokens.
enum class PageTone { success, muted, alert };

} // namespace parvel
