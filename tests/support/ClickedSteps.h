#pragma once

#include "support/FakeEngineServing.h"
#include "support/ScriptedWorkspaceFilePicker.h"
#include "support/ScriptedWorkspaceSystemActions.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace parvel {
class ProjectSessionRegistry;
class WorkspaceStore;
} // namespace parvel

namespace parvel::test {

// What a user's action started, read from the collaborators it reaches: a few short words per
// step, so a table can name the step a control must start and a failure shows what it started
// instead. Everything is relative to the last mark().
//   "engine:<operation>"   a request the engine received ("@<offset>" for a page of examples)
//   "cancel"               a cancellation the engine received
//   "picker:<prompt>"      a file or folder the picker was asked for
//   "reveal:<path>", "copy:<text>"   system actions
//   "section:<id>"         the store's selected section moved
//   "preview-cleared", "example-cleared", "candidate-cleared"   what the store forgot
//   "sheet:<objectName>"   a dialog that opened
//   "present:<sheet>", "select:<folder>", "close:<folder>"   the registry's requests
class ClickedSteps {
public:
    struct Sources {
        std::shared_ptr<WorkspaceStore> store;
        std::vector<std::shared_ptr<testing::FakeEngineServing>> engines;
        std::shared_ptr<ScriptedWorkspaceFilePicker> picker;
        std::shared_ptr<ScriptedWorkspaceSystemActions> actions;
        ProjectSessionRegistry *registry = nullptr;
    };

    explicit ClickedSteps(Sources sources);

    void mark();
    QStringList steps() const;
    // Waits (with a deadline) until the steps are `expected`, then lets a few more turns pass
    // so a step started late still shows; returns the steps as they stand then.
    QStringList awaitSteps(const QStringList &expected) const;

private:
    struct Mark {
        std::vector<std::size_t> requests;
        std::vector<qsizetype> cancellations;
        std::size_t pickerRequests = 0;
        std::size_t revealed = 0;
        std::size_t copied = 0;
        std::optional<int> section;
        bool preview = false;
        bool example = false;
        bool candidate = false;
        std::set<QWidget *> dialogs;
        bool presentNewProject = false;
        bool presentRecentProjects = false;
        bool presentRunHistory = false;
        std::optional<QString> selected;
        QStringList sessions;
    };

    Sources m_sources;
    Mark m_mark;
};

// The one child named `name` that would be on screen with `root` (a frame holds a second,
// hidden progress panel with the same buttons); nothing when none or several are.
template<class T> T *shownChild(const QWidget *root, const QString &name)
{
    T *found = nullptr;
    for (T *child : root->findChildren<T *>(name)) {
        if (!child->isVisibleTo(root))
            continue;
        if (found)
            return nullptr;
        found = child;
    }
    return found;
}

} // namespace parvel::test
