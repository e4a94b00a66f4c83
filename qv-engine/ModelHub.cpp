/*
 * Turns what a request says about a model into one exact commit and its list of published files,
 * reading a hub folder on disk. resolveRequest reads the parameters, parseSource splits the source
 * into a repository and an optional revision, and resolveHub maps that pair to a commit folder and
 * checks its manifest. An address is only parsed: its host is checked and then dropped, so nothing
 * here goes over the network. No state is kept between calls, and each failure comes back as an
 * OperationError in the Expected result.
 */
#include "ModelHub.h"

#include "ModelFolder.h"
#include "ProjectFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

namespace qv {

namespace {

// Read afresh at each lookup; an empty variable counts the same as an unset one.
QString hubRoot()
{
    const QString configured = qEnvironmentVariable("QV_ENGINE_HUB");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/hub");
}

// The revision stays empty for plain owner/model text, which lets resolveRequest tell "none named"
// from a named one.
struct Source {
    QString repository;
    std::optional<QString> revision; // from a "/tree/<rev>" address
};

OperationError invalidSource()
{
    return modelError("model.source.invalid",
        QStringLiteral("Enter owner/model or a public repository address without "
                       "credentials or query parameters."));
}

Expected<Source> parseSource(const QString &text)
{
    const QString source = text.trimmed();
    if (source.isEmpty())
        return std::unexpected(invalidSource());
    // Outer blanks were trimmed above, so whitespace still found here is inside the text and
    // refuses it.
    for (const QChar c : source) {
        if (c.unicode() < 0x20 || c.isSpace())
            return std::unexpected(invalidSource());
    }
    if (!source.contains(QStringLiteral("://"))) {
        if (!isValidRepository(source))
            return std::unexpected(invalidSource());
        return Source { source, std::nullopt };
    }
    const QUrl url(source, QUrl::StrictMode);
    const QString host = url.host().toLower();
    // A port of -1 means the address gives none; an explicit 443 is the same https port and passes
    // too.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment() || (url.port() != -1 && url.port() != 443)
        || (host != QStringLiteral("huggingface.co") && host != QStringLiteral("www.huggingface.co")
            && host != QStringLiteral("hf.co")))
        return std::unexpected(invalidSource());
    // Decoding comes before the split, so an encoded slash separates parts like a plain one.
    // "/owner/model/tree/dev/" splits into six parts and loses its empty ends, leaving four. A
    // branch such as "feature/x" makes five and is refused.
    QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    Source result;
    if (parts.size() == 2) {
        result.repository = parts[0] + QLatin1Char('/') + parts[1];
    } else if (parts.size() == 4 && parts[2] == QStringLiteral("tree") && !parts[3].isEmpty()) {
        result.repository = parts[0] + QLatin1Char('/') + parts[1];
        result.revision = parts[3];
    } else {
        return std::unexpected(invalidSource());
    }
    if (!isValidRepository(result.repository))
        return std::unexpected(invalidSource());
    return result;
}

// A missing folder, unreadable refs or manifest and non-public access all give this same error, so
// the caller can't tell them apart.
OperationError unavailable(const QString &repository)
{
    return modelError("model.source.unavailable",
        QStringLiteral("The repository %1 is not available.").arg(repository),
        QJsonObject { { QStringLiteral("repository"), repository } });
}

} // namespace

Expected<HubRevision> resolveHub(const QString &repository, const QString &revision)
{
    const QString repoFolder = hubRoot() + QLatin1Char('/') + repository;
    if (!QFileInfo(repoFolder).isDir())
        return std::unexpected(unavailable(repository));
    QJsonObject refsFile;
    // The refs file may be absent: access then counts as public, but only a full commit hash can
    // be resolved.
    if (QFileInfo(repoFolder + QStringLiteral("/refs.json")).isFile()) {
        auto refs = readJsonObjectFile(repoFolder + QStringLiteral("/refs.json"));
        if (!refs)
            return std::unexpected(unavailable(repository));
        refsFile = *refs;
    }
    // Private and gated repositories need signing in, which the engine never does.
    const QString access
        = refsFile.value(QStringLiteral("access")).toString(QStringLiteral("public"));
    if (access != QStringLiteral("public"))
        return std::unexpected(unavailable(repository));

    QString commit;
    // The hex test runs before the revision is joined to a path, so text like "../x" never reaches
    // the file system. A hash without a folder is still tried as a ref name below.
    if (isLowerHex(revision, 40) && QFileInfo(repoFolder + QLatin1Char('/') + revision).isDir()) {
        commit = revision;
    } else {
        const QJsonValue named = refsFile.value(QStringLiteral("refs")).toObject().value(revision);
        if (named.isString() && isLowerHex(named.toString(), 40))
            commit = named.toString();
    }
    if (commit.isEmpty()) {
        // The message shortens the revision to 80 characters; the details keep it whole.
        return std::unexpected(modelError("model.revision.unavailable",
            QStringLiteral("The revision %1 does not exist in %2.")
                .arg(revision.left(80), repository),
            QJsonObject { { QStringLiteral("repository"), repository },
                { QStringLiteral("revision"), revision } }));
    }
    const QString commitFolder = repoFolder + QLatin1Char('/') + commit;
    auto manifest = readJsonObjectFile(commitFolder + QStringLiteral("/manifest.json"));
    if (!manifest)
        return std::unexpected(unavailable(repository));

    HubRevision result { repository, commit, commitFolder + QStringLiteral("/files"), {}, 0 };
    auto broken = [&] {
        return std::unexpected(modelError("model.source.invalid_listing",
            QStringLiteral("The repository %1 lists its files in a "
                           "form the engine refuses.")
                .arg(repository)));
    };
    QSet<QString> seen;
    // One bad entry refuses the whole listing. A missing or non-array "files" gives no rounds and
    // is refused by the empty check after the loop.
    for (const QJsonValue &entry : manifest->value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = entry.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        // A missing or non-numeric size becomes -1 and fails the check below, as does a fraction
        // like 12.5; 0 is accepted.
        const double size = file.value(QStringLiteral("size")).toDouble(-1);
        const QString sha = file.value(QStringLiteral("sha256")).toString();
        // A listed name must stay inside the destination and never overwrite the marker.
        if (!isSafeRelativePath(path) || path == kModelSourceMarker || seen.contains(path)
            || size < 0 || std::floor(size) != size || !isLowerHex(sha, 64))
            return broken();
        seen.insert(path);
        result.files.append(HubFile { path, qint64(size), sha });
        result.totalBytes += qint64(size);
    }
    if (result.files.isEmpty())
        return broken();
    // Sorting by path makes the result independent of the manifest's order.
    std::sort(result.files.begin(), result.files.end(),
        [](const HubFile &a, const HubFile &b) { return a.path < b.path; });
    return result;
}

Expected<HubRevision> resolveRequest(const QJsonObject &params, bool revisionRequired)
{
    ParamReader read(params);
    const QString sourceText = read.string(QStringLiteral("source"));
    const QString entered = revisionRequired
        ? read.string(QStringLiteral("revision"))
        : read.optionalString(QStringLiteral("revision")).value_or(QString());
    if (read.error())
        return std::unexpected(*read.error());
    // A blank revision names none: the address's own, else "main".
    const QString revision = entered.trimmed();
    auto source = parseSource(sourceText);
    if (!source)
        return std::unexpected(source.error());
    // The two are compared as text: "/tree/dev" with "dev" entered passes, but with the commit
    // that dev points to it fails.
    if (source->revision && !revision.isEmpty() && *source->revision != revision)
        return std::unexpected(modelError("model.source.invalid",
            QStringLiteral("The address names the revision %1, but "
                           "%2 was entered.")
                .arg(source->revision->left(80), revision.left(80))));
    const QString wanted
        = !revision.isEmpty() ? revision : source->revision.value_or(QStringLiteral("main"));
    return resolveHub(source->repository, wanted);
}

} // namespace qv
