#pragma once

#include "model/PersistedWorkspace.h"

#include <QColor>
#include <QString>

#include <vector>

namespace parvel {

class WorkspaceStore;

struct RailPackageStatus {
    QString title;
    QString detail;
    QColor color;

    friend bool operator==(const RailPackageStatus &, const RailPackageStatus &) = default;
};

struct EvidenceRailRow {
    QString title;
    QString value;

    friend bool operator==(const EvidenceRailRow &, const EvidenceRailRow &) = default;
};

// What the rail reads of a store, so the decisions below are plain functions.
struct EvidenceRailInputs {
    bool modelReady = false; // a valid selected identity and a recorded model folder
    QString modelTitle;
    PersistedWorkspace state;
    // The engine that trains, as it named itself; empty before it has.
    QString engineName;

    static EvidenceRailInputs of(const WorkspaceStore &store);
};

struct EvidenceRailPresentation {
    std::vector<EvidenceRailRow> rows;
    QString packageHeading; // "Getting started" / "Package status"
    RailPackageStatus packageStatus;

    friend bool operator==(const EvidenceRailPresentation &, const EvidenceRailPresentation &) = default;
};

// A revision of up to 16 characters whole, else "Revision " and its first 10 characters.
QString shortenedRevision(const QString &revision);
RailPackageStatus railPackageStatus(const EvidenceRailInputs &inputs);
EvidenceRailPresentation evidenceRail(const EvidenceRailInputs &inputs);

} // namespace parvel
