#pragma once

// Helpers for tests that drive the built engine: projects, model folders and stand-in hubs
// built in temporary folders.

#include "support/EngineProcessDriver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>

namespace parvel {
class EngineClient;
class WorkspaceWorkflowCoordinator;
} // namespace parvel

namespace parvel::test {

inline const QString kDefaultRepository
    = QStringLiteral("mlx-community/Qwen3-4B-Instruct-2507-4bit");
inline const QString kDefaultRevision = QStringLiteral("50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b");

QJsonObject defaultIdentity();
QJsonObject hubIdentity(const QString &repository, const QString &revision);

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
QJsonObject readJson(const QString &path);
// Replaces the file with the object; false when it could not be written.
bool writeJson(const QString &path, const QJsonObject &object);

// The files of the bundled default model.
QString bundledModelFiles();
// Copies the bundled default model into a new folder.
bool copyBundledModel(const QString &destination);

// Publishes a model folder as a repository revision of a hub folder, with its manifest and a
// refs.json naming it "main" (plus the extra refs given).
void publishToHub(const QString &hubRoot, const QString &repository, const QString &commit,
    const QString &modelFolder, const QJsonObject &extraRefs = {});

// Creates a project through the engine; returns the project folder or an empty string.
QString createProject(EngineProcessDriver &engine, const QString &parent,
    const QString &name = QStringLiteral("Test Project"));

// The train, valid and test files of a dataset folder, as "data.inspect" names them.
QJsonObject splitsOf(const QString &folder);
// Stores the dataset folder as a revision of the project, as an import does.
EngineReply inspectDataset(EngineProcessDriver &engine, const QString &project,
    const QString &folder, int timeoutMs = 30000);

// Lists the entries of a folder (names only), hidden ones included.
QStringList entriesOf(const QString &folder);

// A workflow coordinator whose engine is the built one; `started` learns each engine process
// it starts, so a test can stop it or read its process id.
std::shared_ptr<WorkspaceWorkflowCoordinator> builtEngineWorkflow(
    std::shared_ptr<std::weak_ptr<EngineClient>> started);

} // namespace parvel::test
