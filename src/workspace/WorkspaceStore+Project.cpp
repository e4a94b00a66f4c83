#include "workspace/WorkspaceStore.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

const UChar *icuText(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.constData());
}

// The full Unicode lower-case mapping (root locale), so "Ä" and "İ" map as the standard says.
QString fullLowercase(const QString &text)
{
    if (text.isEmpty())
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length
        = u_strToLower(nullptr, 0, icuText(text), int32_t(text.size()), "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return text.toLower();
    QString lowered(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    u_strToLower(reinterpret_cast<UChar *>(lowered.data()), length, icuText(text),
        int32_t(text.size()), "", &status);
    if (U_FAILURE(status))
        return text.toLower();
    return lowered;
}

// A letter (Alphabetic) or a number of any script (any Unicode numeric type).
bool isLetterOrNumber(UChar32 scalar)
{
    return u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)
        || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Marks that combine with the letter before them (accents, vowel signs).
bool isCombiningMark(UChar32 scalar)
{
    return (U_GET_GC_MASK(scalar) & U_GC_M_MASK) != 0;
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// The folder name of a project: user-perceived characters that are letters or numbers kept,
// every other one a hyphen, runs of hyphens collapsed and none at either end. A kept
// character keeps only its letters, numbers and combining marks: a cluster can begin with a
// letter and still carry "/" or "." (a prepended letter joins whatever follows it).
QString projectFolderName(const QString &name)
{
    const QString lowered = fullLowercase(name);
    if (lowered.isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> clusters(
        ubrk_open(UBRK_CHARACTER, "", icuText(lowered), int32_t(lowered.size()), &status));
    if (U_FAILURE(status))
        return {};
    QString mapped;
    mapped.reserve(lowered.size());
    int32_t start = ubrk_first(clusters.get());
    for (int32_t end = ubrk_next(clusters.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(clusters.get())) {
        UChar32 first = 0;
        int32_t offset = start;
        U16_NEXT(icuText(lowered), offset, end, first);
        if (!isLetterOrNumber(first)) {
            mapped += u'-';
            continue;
        }
        for (offset = start; offset < end;) {
            const int32_t from = offset;
            UChar32 scalar = 0;
            U16_NEXT(icuText(lowered), offset, end, scalar);
            if (isLetterOrNumber(scalar) || isCombiningMark(scalar))
                mapped += QStringView(lowered).mid(from, offset - from);
        }
    }
    return mapped.split(u'-', Qt::SkipEmptyParts).join(u'-');
}

} // namespace

std::optional<QUrl> WorkspaceStore::projectDirectory(const QUrl &parent, const QString &name)
{
    const QString folder = projectFolderName(name);
    if (folder.isEmpty())
        return std::nullopt;
    // The name holds neither "/" nor ".", so it stays one component inside `parent`.
    const QString parentPath = parent.isLocalFile() ? parent.toLocalFile() : parent.path();
    return QUrl::fromLocalFile(QDir(parentPath).filePath(folder));
}

void WorkspaceStore::createProject(QUrl parent, QString name, ProjectCompletion completion)
{
    const std::optional<ModelIdentity> identity = requireModelIdentity();
    if (!identity)
        return;
    const std::optional<QUrl> directory = projectDirectory(parent, name);
    if (!directory) {
        recordNotice(WorkspaceNoticeKind::warning, u"Project not created"_s,
            u"Use at least one letter or number in the project name."_s);
        return;
    }
    JSONValue::Object params {
        { u"directory"_s, JSONValue(directory->toLocalFile()) },
        { u"name"_s, JSONValue(name) },
        { u"model_identity"_s, identity->toJson() },
    };
    perform(u"project.init"_s, std::move(params), std::nullopt, WorkspaceOperation::projectCreation,
        u"Creating project…"_s,
        [weak = weak_from_this(), folder = *directory, name, completion = std::move(completion)](
            const EngineResponse &) -> EngineResult<void> {
            const std::shared_ptr<WorkspaceStore> self = weak.lock();
            if (!self)
                return {};
            self->setStateField(
                &PersistedWorkspace::projectPath, std::optional<QString>(folder.toLocalFile()));
            self->setStateField(&PersistedWorkspace::selectedSection, WorkspaceSection::project);
            self->recordNotice(WorkspaceNoticeKind::success, u"Project created"_s,
                u"Created "_s % name
                    % u". Choose a model to fine-tune, or prepare your data first."_s);
            if (completion)
                completion(folder);
            return {};
        });
}

void WorkspaceStore::revealInFinder(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // A deleted evidence file is shown through the folder that held it.
    const QUrl target = QFileInfo::exists(path)
        ? url
        : url.adjusted(QUrl::StripTrailingSlash)
              .adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    if (!m_systemActions->revealInFinder(target)) {
        recordNotice(WorkspaceNoticeKind::warning, u"Reveal failed"_s,
            u"Could not show "_s % target.toLocalFile() % u" in the file manager."_s);
        return;
    }
    recordNotice(WorkspaceNoticeKind::success, u"Opened Folder"_s,
        u"Showed the evidence location in the file manager."_s);
}

} // namespace parvel
