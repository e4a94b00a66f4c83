/*
 * Picks a candidate evaluation file, compares it with the baseline through the engine, and
 * packages the adapter for export. Each step feeds the next through the persisted state: choosing
 * a file drops the earlier comparison, a successful comparison sets comparisonCompleted, and the
 * export refuses to start without it. Comparison and export go through perform with a reply
 * handler that returns an error when the reply lacks what the step needs, so only a usable reply
 * records new evidence.
 */
#include "model/EvidencePresentation.h"
#include "model/FilePaths.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

void WorkspaceStore::chooseCandidateEvaluation()
{
    if (!m_execution.isIdle())
        return;
    const std::optional<QUrl> file
        = m_filePicker->chooseFile(FilePickerPurpose::candidateEvaluation,
            u"Choose Candidate Evaluation"_s, QStringList { u"json"_s });
    if (!file)
        return;
    setStateField(&PersistedWorkspace::candidateEvaluationPath,
        std::optional<QString>(file->isLocalFile() ? file->toLocalFile() : file->path()));
    // The recorded comparison was made with the previous candidate. It goes even when the same
    // file is picked again, since the paths are not compared.
    invalidateComparison();
}

void WorkspaceStore::compareResults()
{
    // Tested before the invalidation below, so a request during a running operation leaves the
    // recorded comparison as it is.
    if (!m_execution.isIdle())
        return;
    // Before any test: a blocked comparison must not leave an earlier one standing.
    invalidateComparison();
    const QString notReady = u"Select a model and inspect the dataset before comparing results."_s;
    const std::optional<ModelIdentity> identity = requireModelIdentity();
    if (!identity || !m_state.datasetRevision || !m_state.projectPath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Comparison blocked"_s, notReady);
        return;
    }
    if (!m_state.baselineEvaluationPath || !m_state.candidateEvaluationPath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Comparison blocked"_s,
            u"Complete both baseline and candidate evaluations before comparing "
            u"results."_s);
        return;
    }
    JSONValue::Object params {
        { u"baseline"_s, JSONValue(*m_state.baselineEvaluationPath) },
        { u"candidate"_s, JSONValue(*m_state.candidateEvaluationPath) },
        { u"model_identity"_s, identity->toJson() },
        { u"dataset_revision"_s, JSONValue(*m_state.datasetRevision) },
        { u"manifest"_s,
            JSONValue(projectManifestPath(*m_state.projectPath)) },
    };
    // The runner begins the operation itself; beginning it here would make it refuse.
    perform(u"compare"_s, std::move(params), std::nullopt, WorkspaceOperation::comparison,
        u"Comparing evidence…"_s,
        [weak = weak_from_this()](const EngineResponse &response) -> EngineResult<void> {
            // The handler does not keep the store alive. With the store gone there is no state to
            // write, so the reply counts as handled.
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            std::optional<ComparisonEvidenceSummary> evidence
                = EvidencePresentation::comparison(response.result);
            // A comparison without a single shared metric compares nothing; recording it
            // as done would open Export on no evidence.
            if (!evidence) {
                return invalidResult(u"comparison result held no comparable metrics"_s);
            }
            // The flag and the evidence are set together, once the evidence has been parsed;
            // exportPackage tests the flag alone.
            self->setStateField(
                &PersistedWorkspace::comparisonCompleted, std::optional<bool>(true));
            self->setStateField(&PersistedWorkspace::comparisonEvidence, std::move(evidence));
            self->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::compare);
            self->recordNotice(WorkspaceNoticeKind::success, u"Comparison complete"_s,
                u"Baseline and candidate evidence are compared. Export the "
                u"evidence package when ready."_s);
            return {};
        });
}

void WorkspaceStore::exportPackage()
{
    const std::optional<ModelIdentity> identity = requireModelIdentity();
    if (!identity)
        return;
    // The flag is an optional bool: both an unset value and false block the export.
    if (m_state.comparisonCompleted != true) {
        recordNotice(WorkspaceNoticeKind::warning, u"Export blocked"_s,
            u"Compare baseline and candidate evidence before exporting a package."_s);
        return;
    }
    // The candidate's evaluation takes precedence, and the baseline's serves only when no
    // candidate path is recorded. With both /w/base.json and /w/cand.json recorded, /w/cand.json
    // is sent.
    const std::optional<QString> evaluation = m_state.candidateEvaluationPath
        ? m_state.candidateEvaluationPath
        : m_state.baselineEvaluationPath;
    if (!m_state.projectPath || !m_state.activeRunPath || !evaluation || !m_state.datasetRevision) {
        recordNotice(WorkspaceNoticeKind::warning, u"Export blocked"_s,
            u"Complete training, comparison, and the immutable dataset revision before "
            u"export."_s);
        return;
    }
    const QString &project = *m_state.projectPath;
    // Copied, unlike the project path, because the reply handler needs it after this method has
    // returned.
    const QString datasetRevision = *m_state.datasetRevision;
    const QString license = selectedModel().license;
    // An active run at /w/run1 gives the adapter folder /w/run1/adapter. The selected model's
    // license fills both license members.
    JSONValue::Object params {
        { u"adapter"_s, JSONValue(appendingPathComponent(*m_state.activeRunPath, u"adapter"_s)) },
        { u"destination"_s, JSONValue(appendingPathComponent(project, u"exports"_s)) },
        { u"experiment"_s, JSONValue(projectManifestPath(project)) },
        { u"evaluation"_s, JSONValue(*evaluation) },
        { u"model_identity"_s, identity->toJson() },
        { u"dataset_revision"_s, JSONValue(datasetRevision) },
        { u"license"_s, JSONValue(license) },
        { u"base_model_license"_s, JSONValue(license) },
    };
    // The handler captures the revision and the identity that were sent, so the evidence names
    // them even if the state changes before the reply.
    perform(u"package"_s, std::move(params), std::nullopt, WorkspaceOperation::export_,
        u"Packaging adapter and experiment card…"_s,
        [weak = weak_from_this(), datasetRevision, identity = *identity](
            const EngineResponse &response) -> EngineResult<void> {
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            const std::optional<QString> package = response.result.stringMember(u"package"_s);
            // Without the folder there is nothing to show or hand on, so the export did
            // not happen as far as the user can tell.
            if (!package) {
                return invalidResult(u"package result omitted the package path"_s);
            }
            self->setStateField(&PersistedWorkspace::packagePath, package);
            const SupportedModel model = self->selectedModel();
            // The contents are fixed texts, not read from the reply, so they have to follow any
            // change in what the package holds.
            ExportEvidenceSummary evidence {
                .path = *package,
                .modelRevision = model.revision,
                .datasetRevision = datasetRevision,
                .license = model.license,
                .contents = { u"Adapter weights"_s, u"Experiment card"_s, u"Evaluation summary"_s,
                    u"Provenance"_s },
                .modelIdentity = identity,
            };
            self->setStateField(
                &PersistedWorkspace::exportEvidence, std::optional(std::move(evidence)));
            self->recordNotice(WorkspaceNoticeKind::success, u"Export complete"_s,
                u"The package includes the adapter, experiment, evaluation, "
                u"and provenance metadata."_s);
            return {};
        });
}

} // namespace parvel
