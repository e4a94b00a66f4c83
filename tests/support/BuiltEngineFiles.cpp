/*
 * Prepares the on-disk fixtures that tests hand to the built engine and connects an application
 * workflow to it. The JSON helpers and the hub publisher go through the plain read and write
 * helpers, while the project and dataset helpers send requests through a driver the caller has
 * already started. The folder returned by createProject() is what inspectDataset() expects as its
 * project. Nothing here makes a test assertion, so callers check the returned values.
 */
#include "support/BuiltEngineFiles.h"

#include "engine/EngineClient.h"
#include "engine/EngineSession.h"
#include "engine/WorkspaceWorkflowCoordinator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace parvel::test {

QJsonObject hubIdentity(const QString &repository, const QString &revision)
{
    return QJsonObject { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("kind"), QStringLiteral("huggingface") },
        { QStringLiteral("repository"), repository }, { QStringLiteral("revision"), revision } };
}

QJsonObject defaultIdentity()
{
    return hubIdentity(kDefaultRepository, kDefaultRevision);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing parent folders, so they are made first; if that fails, the
    // open below fails and reports it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty bytes as an empty file, so a test that
    // cares about the difference must check existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readJson(const QString &path)
{
    // A missing file, malformed text or a top-level array all end up as an empty object.
    return QJsonDocument::fromJson(readFile(path)).object();
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    return writeFile(path, QJsonDocument(object).toJson());
}

QString bundledModelFiles()
{
    return QStringLiteral(PARVEL_SOURCE_DIR "/qv-engine/hub/") + kDefaultRepository
        + QLatin1Char('/') + kDefaultRevision + QStringLiteral("/files");
}

bool copyBundledModel(const QString &destination)
{
    const QDir source(bundledModelFiles());
    if (!QDir().mkpath(destination))
        return false;
    // Only the top level is copied. QFile::copy refuses to overwrite, so a destination that
    // already holds one of these names returns false, with the files copied before it left in
    // place.
    for (const QString &name : source.entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(source.filePath(name), destination + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

void publishToHub(const QString &hubRoot, const QString &repository, const QString &commit,
    const QString &modelFolder, const QJsonObject &extraRefs)
{
    // A slash in the repository name, as in the default one, gives nested folders below the hub
    // root.
    const QString repoFolder = hubRoot + QLatin1Char('/') + repository;
    const QString files = repoFolder + QLatin1Char('/') + commit + QStringLiteral("/files");
    QDir().mkpath(files);
    QJsonArray entries;
    // Subfolders are walked too: a file at sub/a.bin is listed as "sub/a.bin" and written to the
    // same place below files.
    QDirIterator it(modelFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(modelFolder).relativeFilePath(path);
        const QByteArray bytes = readFile(path);
        writeFile(files + QLatin1Char('/') + relative, bytes);
        // Size and hash come from the very bytes passed to writeFile(), not from a second read of
        // the model folder.
        entries.append(QJsonObject { { QStringLiteral("path"), relative },
            { QStringLiteral("size"), double(bytes.size()) },
            { QStringLiteral("sha256"),
                QString::fromLatin1(
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) } });
    }
    writeJson(repoFolder + QLatin1Char('/') + commit + QStringLiteral("/manifest.json"),
        QJsonObject { { QStringLiteral("schema_version"), 1 },
            { QStringLiteral("repository"), repository }, { QStringLiteral("revision"), commit },
            { QStringLiteral("files"), entries } });
    // "main" is inserted last, so it replaces a "main" among the extra refs. The file is rewritten
    // whole, so refs of an earlier publication survive only when passed in again.
    QJsonObject refs = extraRefs;
    refs.insert(QStringLiteral("main"), commit);
    writeJson(repoFolder + QStringLiteral("/refs.json"),
        QJsonObject { { QStringLiteral("schema_version"), 1 }, { QStringLiteral("refs"), refs } });
}

QString createProject(EngineProcessDriver &engine, const QString &parent, const QString &name)
{
    // The folder is called "project" whatever the name is, so two projects need two different
    // parents.
    const QString directory = parent + QStringLiteral("/project");
    const EngineReply reply = engine.request(QStringLiteral("project.init"),
        { { QStringLiteral("directory"), directory }, { QStringLiteral("name"), name },
            { QStringLiteral("model_identity"), defaultIdentity() } });
    return reply.isResult() ? directory : QString();
}

QJsonObject splitsOf(const QString &folder)
{
    QJsonObject splits;
    for (const char *split : { "train", "valid", "test" })
        splits.insert(QString::fromLatin1(split),
            QString(
                folder + QLatin1Char('/') + QString::fromLatin1(split) + QStringLiteral(".jsonl")));
    return splits;
}

EngineReply inspectDataset(
    EngineProcessDriver &engine, const QString &project, const QString &folder, int timeoutMs)
{
    // The empty id lets the driver number the request itself.
    return engine.request(QStringLiteral("data.inspect"),
        { { QStringLiteral("splits"), splitsOf(folder) },
            { QStringLiteral("destination"),
                QString(project + QStringLiteral("/.quorvane/datasets")) },
            { QStringLiteral("source"), QStringLiteral("macos-import") },
            { QStringLiteral("manifest"), QString(project + QStringLiteral("/quorvane.yaml")) } },
        {}, timeoutMs);
}

QStringList entriesOf(const QString &folder)
{
    // System adds entries such as broken symbolic links, which QDir otherwise leaves out; sorting
    // by name lets a test compare the list directly.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::shared_ptr<WorkspaceWorkflowCoordinator> builtEngineWorkflow(
    std::shared_ptr<std::weak_ptr<EngineClient>> started)
{
    EngineSession session;
    const QString executable = QStringLiteral(PARVEL_ENGINE_PATH);
    // Each call makes a new client and overwrites the shared slot, so the slot refers to the
    // latest one. It holds a weak pointer, so the test does not keep the client alive; `started`
    // itself must not be null.
    session.factory = [started = std::move(started), executable]() -> EngineResult<EngineConnection> {
        std::shared_ptr<EngineClient> made = EngineClient::create(executable);
        *started = made;
        return EngineConnection(made);
    };
    return WorkspaceWorkflowCoordinator::create(std::move(session));
}

} // namespace parvel::test
