#pragma once

#include <QString>
#include <QUrl>
#include <memory>

namespace parvel {

class WorkspaceStore;

// One open project: its normalised path as id, its folder, and the store that holds its
// workspace for the whole life of the session.
struct ProjectSession {
    QString id;
    QUrl projectURL;
    std::shared_ptr<WorkspaceStore> store;

    friend bool operator==(const ProjectSession &, const ProjectSession &) = default;
};

} // namespace parvel
