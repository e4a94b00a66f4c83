#pragma once

// The closed vocabularies of a workspace. Their text values are stored inside the saved
// workspace JSON, so they are a stored format: never rename one.

#include "model/JsonCodec.h"

#include <QString>

#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace parvel {

// The workflow sections; the text value is also the title shown to the user.
// `export_` is the "Export" stage (the plain word is reserved in C++).
enum class WorkspaceSection { project, documents, dataHealth, baseline, configure, train, compare, export_ };

template<>
struct RawValueTable<WorkspaceSection> {
    static constexpr std::array<std::pair<WorkspaceSection, std::u16string_view>, 8> entries { {
        { WorkspaceSection::project, u"Project" },
        { WorkspaceSection::documents, u"Documents" },
        { WorkspaceSection::dataHealth, u"Data Health" },
        { WorkspaceSection::baseline, u"Baseline" },
        { WorkspaceSection::configure, u"Configure" },
        { WorkspaceSection::train, u"Train" },
        { WorkspaceSection::compare, u"Compare" },
        { WorkspaceSection::export_, u"Export" },
    } };
};

// The stages the workflow shows, in journey order. `documents` is retired: it still decodes
// from stored state but is not part of the journey.
inline constexpr std::array<WorkspaceSection, 7> supportedJourney {
    WorkspaceSection::project,   WorkspaceSection::dataHealth, WorkspaceSection::baseline,
    WorkspaceSection::configure, WorkspaceSection::train,      WorkspaceSection::compare,
    WorkspaceSection::export_,
};

// Title and identity of a section: its text value.
inline QString title(WorkspaceSection section) { return rawValue(section); }
inline QString id(WorkspaceSection section) { return rawValue(section); }
// 1-based position in the journey; 0 for a section outside it.
int journeyPosition(WorkspaceSection section);

// How the training recipe is edited. New workspaces start guided.
enum class ConfigurationMode { guided, expert };

template<>
struct RawValueTable<ConfigurationMode> {
    static constexpr std::array<std::pair<ConfigurationMode, std::u16string_view>, 2> entries { {
        { ConfigurationMode::guided, u"Guided" },
        { ConfigurationMode::expert, u"Expert" },
    } };
};

inline QString title(ConfigurationMode mode) { return rawValue(mode); }

// The engine-backed operations of a workspace, one at a time. The text value is the case
// name; `title()` is what the user reads.
enum class WorkspaceOperation {
    projectCreation,
    dataInspection,
    modelDownload,
    modelSelection,
    modelProbe,
    documentModelDownload,
    documentExtraction,
    baseline,
    training,
    recovery,
    resume,
    comparison,
    export_,
};

template<>
struct RawValueTable<WorkspaceOperation> {
    static constexpr std::array<std::pair<WorkspaceOperation, std::u16string_view>, 13> entries { {
        { WorkspaceOperation::projectCreation, u"projectCreation" },
        { WorkspaceOperation::dataInspection, u"dataInspection" },
        { WorkspaceOperation::modelDownload, u"modelDownload" },
        { WorkspaceOperation::modelSelection, u"modelSelection" },
        { WorkspaceOperation::modelProbe, u"modelProbe" },
        { WorkspaceOperation::documentModelDownload, u"documentModelDownload" },
        { WorkspaceOperation::documentExtraction, u"documentExtraction" },
        { WorkspaceOperation::baseline, u"baseline" },
        { WorkspaceOperation::training, u"training" },
        { WorkspaceOperation::recovery, u"recovery" },
        { WorkspaceOperation::resume, u"resume" },
        { WorkspaceOperation::comparison, u"comparison" },
        { WorkspaceOperation::export_, u"export" },
    } };
};

// The fixed user-facing title; never empty.
QString title(WorkspaceOperation operation);

// State of one operation's progress record.
enum class OperationProgressStatus { active, complete, failed, cancelled, interrupted };

template<>
struct RawValueTable<OperationProgressStatus> {
    static constexpr std::array<std::pair<OperationProgressStatus, std::u16string_view>, 5> entries { {
        { OperationProgressStatus::active, u"active" },
        { OperationProgressStatus::complete, u"complete" },
        { OperationProgressStatus::failed, u"failed" },
        { OperationProgressStatus::cancelled, u"cancelled" },
        { OperationProgressStatus::interrupted, u"interrupted" },
    } };
};

// The verdict of comparing a candidate with its baseline.
enum class ComparisonOutcome { improved, unchanged, regression };

template<>
struct RawValueTable<ComparisonOutcome> {
    static constexpr std::array<std::pair<ComparisonOutcome, std::u16string_view>, 3> entries { {
        { ComparisonOutcome::improved, u"improved" },
        { ComparisonOutcome::unchanged, u"unchanged" },
        { ComparisonOutcome::regression, u"regression" },
    } };
};

} // namespace parvel
