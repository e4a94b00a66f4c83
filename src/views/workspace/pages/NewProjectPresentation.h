#pragma once

#include <QString>

namespace parvel {

namespace NewProjectPresentation {

// The name every presentation of the sheet starts with.
QString initialName();
// "Choose Location…" needs a name from which a project folder name can be derived; the
// store's own rule decides, so the sheet and the registry never disagree.
bool canChooseLocation(const QString &name);

} // namespace NewProjectPresentation

} // namespace parvel
