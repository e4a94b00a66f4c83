/*
 * Makes workspace stores and registries for scenes and parks the fixture behind each in a
 * function-local vector that lasts until the program exits. Both vectors only grow, and the entry
 * just added is the one a caller gets.
 */
#include "SceneStores.h"

#include "design/ParvelDisclosure.h"

#include <vector>

namespace parvel::screens {

namespace {

std::vector<std::unique_ptr<pagetest::PageStoreFixture>> &fixtures()
{
    static std::vector<std::unique_ptr<pagetest::PageStoreFixture>> all;
    return all;
}

std::vector<std::unique_ptr<pagetest::RegistryFixture>> &registries()
{
    static std::vector<std::unique_ptr<pagetest::RegistryFixture>> all;
    return all;
}

} // namespace

std::shared_ptr<WorkspaceStore> storeAt(PersistedWorkspace state)
{
    fixtures().push_back(std::make_unique<pagetest::PageStoreFixture>());
    return fixtures().back()->make(std::move(state));
}

// Needs an earlier storeAt call, because back() on an empty vector is undefined.
pagetest::PageStoreFixture &lastFixture() { return *fixtures().back(); }

pagetest::RegistryFixture &newRegistryFixture()
{
    // Held by pointer, so the reference returned here stays valid when the vector grows and moves
    // its elements.
    registries().push_back(std::make_unique<pagetest::RegistryFixture>());
    return *registries().back();
}

void expandDisclosures(QWidget *widget)
{
    for (ParvelDisclosure *disclosure : widget->findChildren<ParvelDisclosure *>())
        disclosure->setExpanded(true);
}

} // namespace parvel::screens
