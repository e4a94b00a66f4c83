#pragma once

class QAbstractButton;

namespace parvel::ParvelAccessibility {

// What a checkable button is to assistive tools when Qt would call it a push button.
enum class ChoiceRole {
    // One of a row of pages (sidebar stages, project tabs): selected while checked.
    pageTab,
    // One of a set of exclusive options (segmented controls): checked while chosen.
    radioSegment,
};

// Exposes `button` with `role`, a selected or checked state, and both the press and the toggle
// action (each changes the checked state the button reacts to). Call before the button is shown.
void setChoiceRole(QAbstractButton *button, ChoiceRole role);

} // namespace parvel::ParvelAccessibility
