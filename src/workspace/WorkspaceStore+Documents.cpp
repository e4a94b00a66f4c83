/*
 * Sends the engine two requests for document images: fetch a pinned visual model into the project,
 * and extract seller, date and total from an image. Both methods check their inputs first and
 * record a warning instead of starting when one is missing. They then hand perform the parameters
 * and a completion that runs once the engine has answered without an error. Extraction needs the
 * cache path that the download's completion stores, so the download has to succeed before it.
 */
#include "model/EvidencePresentation.h"
#include "model/FilePaths.h"
#include "workspace/WorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

// The pinned visual model of the retired document stage.
const QString visualModelSource = u"mlx-community/Qwen3-VL-4B-Instruct-4bit"_s;
const QString visualModelRevision = u"2fd8dacbdb8f1e54b8c005f081ec5bf79c56376b"_s;

} // namespace

void WorkspaceStore::downloadDocumentModel()
{
    // The destination below is built from the project path, which is dereferenced without a
    // further test.
    if (!m_state.projectPath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Visual model download blocked"_s,
            u"Create or open a project before downloading the visual model."_s);
        return;
    }
    JSONValue::Object params {
        { u"source"_s, JSONValue(visualModelSource) },
        { u"revision"_s, JSONValue(visualModelRevision) },
        { u"destination"_s,
            JSONValue(appendingPathComponent(*m_state.projectPath, u".quorvane/models"_s)) },
        { u"method"_s, JSONValue(u"inference"_s) },
        { u"modality"_s, JSONValue(u"image"_s) },
    };
    perform(u"model.fetch"_s, std::move(params), std::nullopt,
        WorkspaceOperation::documentModelDownload,
        u"Downloading and verifying the pinned visual model…"_s,
        [weak = weak_from_this()](const EngineResponse &response) -> EngineResult<void> {
            // The completion holds the store weakly, so keeping the handler does not extend the
            // store's life. With no store left there is nothing to update, and the reply counts as
            // handled.
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            // A top-level cache_path wins; metadata.path is read when that member is absent. A
            // reply with just metadata.path = "/m/a" therefore stores "/m/a".
            std::optional<QString> cache = response.result.stringMember(u"cache_path"_s);
            if (!cache) {
                if (const JSONValue *metadata = response.result.member(u"metadata"_s))
                    cache = metadata->stringMember(u"path"_s);
            }
            // A fetch that names no folder has fetched nothing the extraction could use.
            if (!cache) {
                return invalidResult(u"model fetch result omitted the cache path"_s);
            }
            self->setStateField(&PersistedWorkspace::documentModelCachePath, cache);
            self->recordNotice(WorkspaceNoticeKind::success, u"Visual model ready"_s,
                u"The pinned visual model passed preflight."_s);
            return {};
        });
}

void WorkspaceStore::extractDocument()
{
    // All three values are dereferenced below, so this test must stay ahead of the parameters.
    if (!m_state.projectPath || !m_state.documentImagePath || !m_state.documentModelCachePath) {
        recordNotice(WorkspaceNoticeKind::warning, u"Document extraction blocked"_s,
            u"Choose a document image and the pinned visual model revision first."_s);
        return;
    }
    // A fresh UUID names each result file, so a repeated extraction does not write over the file
    // of an earlier one.
    const QString output = appendingPathComponent(*m_state.projectPath,
        u".quorvane/documents/"_s % newUUID().toString(QUuid::WithoutBraces).toLower()
            % u".json"_s);
    JSONValue::Object params {
        { u"image"_s, JSONValue(*m_state.documentImagePath) },
        { u"model_cache"_s, JSONValue(*m_state.documentModelCachePath) },
        { u"output"_s, JSONValue(output) },
    };
    perform(u"document.extract"_s, std::move(params), std::nullopt,
        WorkspaceOperation::documentExtraction, u"Extracting seller, date, and total locally…"_s,
        [weak = weak_from_this()](const EngineResponse &response) -> EngineResult<void> {
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            const std::optional<QString> path = response.result.stringMember(u"path"_s);
            // Checked before either write, so a reply without a path leaves the previous path and
            // evidence as a matching pair.
            if (!path) {
                return invalidResult(u"document extraction result omitted the result path"_s);
            }
            self->setStateField(&PersistedWorkspace::documentResultPath, path);
            self->setStateField(&PersistedWorkspace::documentEvidence,
                EvidencePresentation::document(response.result));
            self->recordNotice(WorkspaceNoticeKind::success, u"Document extraction complete"_s,
                u"Seller, date, and total were extracted locally."_s);
            return {};
        });
}

} // namespace parvel
