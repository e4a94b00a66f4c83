/*
 * Lets the user choose a dataset folder, has the engine inspect it into a revision, and previews
 * its content. Choosing a folder clears the old revision and a successful inspection supplies a
 * new one, which baseline, comparison and export require. The inspection runs through perform as a
 * workspace operation, while the preview asks the coordinator directly and tracks itself with a
 * token and a busy flag.
 */
#include "engine/WorkspaceWorkflowCoordinator.h"
#include "model/EvidencePresentation.h"
#include "model/FilePaths.h"
#include "workspace/WorkspaceStore.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// Shown for every failed preview request; the engine's own error is not passed on.
const QString previewFailure = u"Could not preview this folder. Check the three JSONL files and "
                               u"try again. Inspect Data remains available for full validation."_s;

} // namespace

// Turns a reply that arrived but lacks needed data into the error its handler returns; the
// comparison and export handlers use it too.
EngineResult<void> WorkspaceStore::invalidResult(QString detail)
{
    return std::unexpected(EngineClientError::invalidFrame(std::move(detail)));
}

void WorkspaceStore::chooseDatasetFolder()
{
    if (!m_execution.isIdle())
        return;
    const std::optional<QUrl> folder = m_filePicker->chooseFolder(FilePickerPurpose::dataset, u"Choose Data Folder"_s);
    if (!folder)
        return;
    const QString path = folderPath(*folder);
    // The revision and its evidence describe the previous folder's data, so they go along with the
    // evaluations before the new path is recorded. A cancelled choice has returned by now and
    // changes nothing.
    invalidateEvaluationEvidence();
    setStateField(&PersistedWorkspace::datasetRevision, std::nullopt);
    setStateField(&PersistedWorkspace::datasetEvidence, std::nullopt);
    setStateField(&PersistedWorkspace::datasetFolderPath, std::optional<QString>(path));
    recordNotice(WorkspaceNoticeKind::success, u"Data folder selected"_s,
        u"Selected "_s % QFileInfo(path).fileName()
            % u". Inspect the dataset to create an immutable revision."_s);
}

void WorkspaceStore::inspectData()
{
    if (!m_state.projectPath || !m_state.datasetFolderPath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Dataset not ready"_s,
            u"Open a project and choose a folder containing train.jsonl, valid.jsonl, "
            u"and test.jsonl."_s);
        return;
    }
    const QString &project = *m_state.projectPath;
    const QString &folder = *m_state.datasetFolderPath;
    // The file names are fixed: a folder /data/set gives /data/set/train.jsonl, and likewise for
    // valid and test.
    JSONValue::Object splits {
        { u"train"_s, JSONValue(appendingPathComponent(folder, u"train.jsonl"_s)) },
        { u"valid"_s, JSONValue(appendingPathComponent(folder, u"valid.jsonl"_s)) },
        { u"test"_s, JSONValue(appendingPathComponent(folder, u"test.jsonl"_s)) },
    };
    JSONValue::Object params {
        { u"splits"_s, JSONValue(std::move(splits)) },
        { u"destination"_s, JSONValue(appendingPathComponent(project, u".quorvane/datasets"_s)) },
        { u"source"_s, JSONValue(u"macos-import"_s) },
        { u"manifest"_s, JSONValue(projectManifestPath(project)) },
    };
    perform(u"data.inspect"_s, std::move(params), std::nullopt, WorkspaceOperation::dataInspection,
        u"Inspecting dataset…"_s,
        [weak = weak_from_this()](const EngineResponse &response) -> EngineResult<void> {
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            // Without a revision nothing later can name this dataset: calling it done would
            // leave Baseline blocked behind a "complete" Data Health.
            const std::optional<QString> revision = response.result.stringMember(u"revision_id"_s);
            if (!revision) {
                return invalidResult(u"dataset inspection result omitted the revision id"_s);
            }
            // Evaluations recorded so far rest on an earlier inspection. They are dropped only
            // once the reply has named a revision, so a failed inspection keeps them.
            self->invalidateEvaluationEvidence();
            self->setStateField(&PersistedWorkspace::datasetRevision, revision);
            self->setStateField(&PersistedWorkspace::datasetEvidence,
                EvidencePresentation::dataset(response.result));
            self->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::baseline);
            self->recordNotice(WorkspaceNoticeKind::success, u"Data Health complete"_s,
                u"The immutable dataset revision is ready. Continue to Baseline."_s);
            return {};
        });
}

QCoro::Task<> WorkspaceStore::previewDataset()
{
    if (!m_state.datasetFolderPath || !m_execution.isIdle() || m_isPreviewingDataset)
        co_return;
    // Keeps the store alive across the await, since its members are used afterwards.
    const std::shared_ptr<WorkspaceStore> self = shared_from_this();
    const QString folder = *m_state.datasetFolderPath;
    const std::optional<QString> project = m_state.projectPath;
    // Marks this preview, so the code after the await can tell whether it is still the latest
    // request.
    const QUuid token = newUUID();
    setDatasetPreviewRequest(token);
    setPreviewingDataset(true);
    setDatasetPreview(std::nullopt);
    setDatasetPreviewError(std::nullopt);

    JSONValue::Object params { { u"folder"_s, JSONValue(folder) } };
    const std::shared_ptr<WorkspaceWorkflowCoordinator> workflow = m_workflow;
    const EngineResult<EngineResponse> response
        = co_await workflow->request(u"data.preview"_s, std::move(params));

    // A reply counts only for the preview, folder and project it was asked for.
    const bool counts = m_datasetPreviewRequest == token && m_state.datasetFolderPath == folder
        && m_state.projectPath == project;
    if (counts) {
        if (response)
            setDatasetPreview(DatasetPreview::fromResult(response->result));
        else
            setDatasetPreviewError(previewFailure);
    }
    // Tested apart from folder and project: if the folder changes from A to B during the request,
    // the reply for A is dropped, yet the flag must clear or the guard at the top would refuse
    // further previews. With another token in place, the flag belongs to that newer request.
    if (m_datasetPreviewRequest == token)
        setPreviewingDataset(false);
}

} // namespace parvel
