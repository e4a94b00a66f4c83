#pragma once

// Stores and registries for the scenes, over in-process engines. Each is kept for the whole
// run: a scene's widgets keep theirs, and the program ends before they could go.

#include "support/PageStoreFixtures.h"

#include <memory>

class QWidget;

namespace parvel::screens {

// A store that starts from `state`, with its own engine.
std::shared_ptr<WorkspaceStore> storeAt(PersistedWorkspace state);
// The collaborators of the store made last, to script its engine.
pagetest::PageStoreFixture &lastFixture();
// A registry of its own over temporary defaults.
pagetest::RegistryFixture &newRegistryFixture();

// Opens every disclosure below `widget`, so the picture shows what they hold.
void expandDisclosures(QWidget *widget);

} // namespace parvel::screens
