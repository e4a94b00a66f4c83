#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;

struct ExportPresentation {
    // What stands below the package card.
    enum class Evidence { card, pathOnly, empty };

    // The stage is complete: "Package created" replaces the export button.
    bool packageCreated = false;
    bool exportEnabled = false;
    // The Export readiness message: tooltip and hint of the button.
    QString exportHint;

    Evidence evidence = Evidence::empty;
    // For Evidence::card.
    std::vector<QString> contents;
    // "Base model" line; nothing for a missing or invalid identity.
    std::optional<QString> baseModel;
    QString license;
    QString datasetRevision;
    QString modelRevision;
    // The path of the "Package" path actions (card and pathOnly).
    QString packagePath;

    bool showsUsage = false;

    static ExportPresentation of(const WorkspaceStore &store);
};

} // namespace parvel
