// Project folder operations: creating a project, reading back its pinned model and stored
// budgets, storing recipe values and pinning another model.

#include "EngineCore.h"
#include "ProjectFiles.h"
#include "Staging.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace qv {

namespace {

// The recipe and budget keys a configure request may store; nothing else is kept.
const QStringList &trainingParameterKeys()
{
    // projectValidate reports only the keys in this list, while projectConfigure spells out the
    // keys it accepts itself. A new setting therefore has to be added in both places, or it is
    // stored but never read back.
    static const QStringList keys { QStringLiteral("learning_rate"),
        QStringLiteral("max_iterations"), QStringLiteral("max_sequence_length"),
        QStringLiteral("generation_max_tokens"), QStringLiteral("input_max_tokens") };
    return keys;
}

// The offending key travels in the details under "parameter", so the client can point at the field
// without parsing the message.
OperationError configError(const QString &parameter, const QString &message)
{
    return OperationError { QStringLiteral("config.invalid"), message,
        QJsonObject { { QStringLiteral("parameter"), parameter } } };
}

// Creates the whole project in a staging folder beside the target and makes it visible with a
// single rename. Nothing appears under the final name until the engine folders and the manifest
// are complete.
OperationResult projectInit(OperationContext &context)
{
    ParamReader read(context.params());
    const QString directoryParam = read.path(QStringLiteral("directory"));
    const QString name = read.string(QStringLiteral("name"));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    // The reader keeps the error of a failed read, so one check after the last read covers all
    // three parameters. None of the values may be used before it.
    if (read.error())
        return std::unexpected(*read.error());

    // Cleaning drops a trailing slash, so "/work/demo/" becomes "/work/demo" and fileName() below
    // gives "demo" instead of an empty name.
    const QString directory = QDir::cleanPath(directoryParam);
    const QFileInfo target(directory);
    if (directory == QStringLiteral("/") || target.fileName().isEmpty())
        return std::unexpected(invalidParameter(
            QStringLiteral("directory"), QStringLiteral("must name a new folder")));
    // Needed twice: for the check up front, and for a folder that turns up between that check and
    // the final rename.
    const auto alreadyExists = [&] {
        return OperationError { QStringLiteral("project.exists"),
            QStringLiteral("A folder named %1 already exists at this location.")
                .arg(target.fileName()),
            QJsonObject { { QStringLiteral("path"), directory } } };
    };
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // tested too. A dangling link still occupies the name.
    if (target.exists() || target.isSymLink())
        return std::unexpected(alreadyExists());
    // Only the last folder of the path is created. A missing parent is refused, which also catches
    // a mistyped location.
    const QString parent = target.path();
    if (!QFileInfo(parent).isDir()) {
        return std::unexpected(OperationError { QStringLiteral("project.parent_missing"),
            QStringLiteral("The folder chosen for the project "
                           "does not exist."),
            QJsonObject { { QStringLiteral("path"), parent } } });
    }

    // Built beside its final place and renamed, so a failure leaves nothing behind; what a
    // killed creation left there goes first.
    sweepProjectCreations(parent);
    auto staging = StagingFolder::createAt(projectCreationStagingPath(parent, target.fileName()));
    if (!staging) {
        return std::unexpected(stagingFailure(staging.error(),
            OperationError { QStringLiteral("project.create_failed"),
                QStringLiteral("The project folder could not be created. "
                               "Check that the location is writable."),
                QJsonObject { { QStringLiteral("path"), directory } } }));
    }
    // Everything up to the rename is written under this path. Errors still report the final
    // directory, the only one the user chose.
    const QString temporary = staging->path();
    auto fail = [](const OperationError &error) { return std::unexpected(error); };
    for (const QString &folder : projectSubfolders()) {
        if (!QDir().mkpath(dotQuorvane(temporary) + QLatin1Char('/') + folder)) {
            return fail(OperationError { QStringLiteral("project.create_failed"),
                QStringLiteral("The project's engine folders could not be "
                               "created."),
                QJsonObject { { QStringLiteral("path"), directory } } });
        }
    }
    // The dataset list starts empty and there is no "training_parameters" key, so projectValidate
    // reports no stored settings until a configure request adds some.
    const QJsonObject manifest { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("name"), name }, { QStringLiteral("created_at"), nowRfc3339() },
        { QStringLiteral("model_identity"), identity },
        { QStringLiteral("datasets"), QJsonArray() } };
    if (auto written = writeManifest(temporary + QStringLiteral("/quorvane.yaml"), manifest);
        !written)
        return fail(written.error());
    // The rename is the point of no return and the real guard against an existing target. Its
    // "io.exists" is turned into the same "project.exists" the early check gives, so the client
    // sees one error for both cases.
    if (auto published = publishByRename(temporary, directory); !published) {
        if (published.error().code == QStringLiteral("io.exists"))
            return fail(alreadyExists());
        return fail(published.error());
    }
    // The staging path has become the project folder, so the guard must let go of it. Every
    // earlier return leaves it unreleased.
    staging->release();
    return QJsonObject { { QStringLiteral("project"), directory },
        { QStringLiteral("manifest"), QString(directory + QStringLiteral("/quorvane.yaml")) },
        { QStringLiteral("model_identity"), identity } };
}

// The manifest's pin, refused when it is not an identity the client accepts.
Expected<QJsonObject> pinnedIdentity(const QJsonObject &manifest, const QString &manifestPath)
{
    const QJsonValue pinned = manifest.value(QStringLiteral("model_identity"));
    if (!isValidModelIdentity(pinned)) {
        return std::unexpected(OperationError { QStringLiteral("project.manifest_invalid"),
            QStringLiteral("The project manifest does not pin "
                           "a valid model."),
            QJsonObject { { QStringLiteral("path"), manifestPath } } });
    }
    return pinned.toObject();
}

// Only reads: it loads the manifest, checks the pinned model and returns what is stored. Unusable
// settings or dataset entries are left out of the answer and do not fail the request.
OperationResult projectValidate(OperationContext &context)
{
    ParamReader read(context.params());
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    if (read.error())
        return std::unexpected(*read.error());
    const auto manifest = readManifest(manifestPath);
    if (!manifest)
        return std::unexpected(manifest.error());
    const auto identity = pinnedIdentity(*manifest, manifestPath);
    if (!identity)
        return std::unexpected(identity.error());

    // Only what a configure request stored: a default here would become an explicit budget.
    const QJsonObject stored = manifest->value(QStringLiteral("training_parameters")).toObject();
    QJsonObject parameters;
    // JSON numbers are doubles in Qt, so this one test covers the integer budgets as well. A value
    // stored as text, such as "200", is skipped, as is a key that is absent.
    for (const QString &key : trainingParameterKeys()) {
        if (stored.value(key).isDouble())
            parameters.insert(key, stored.value(key));
    }
    QJsonArray revisions;
    // A missing or mistyped "datasets" value reads as an empty array. Entries keep their manifest
    // order, and one without a text revision id is passed over.
    for (const QJsonValue &entry : manifest->value(QStringLiteral("datasets")).toArray()) {
        const QJsonValue id = entry.toObject().value(QStringLiteral("revision_id"));
        if (id.isString())
            revisions.append(id);
    }
    return QJsonObject { { QStringLiteral("model_identity"), *identity },
        { QStringLiteral("name"), manifest->value(QStringLiteral("name")) },
        { QStringLiteral("training_parameters"), parameters },
        { QStringLiteral("datasets"), revisions },
        { QStringLiteral("status"), QStringLiteral("valid") } };
}

// Works in two phases: every value in the request is checked and collected first, then all of them
// are merged into the manifest in one locked update.
OperationResult projectConfigure(OperationContext &context)
{
    const QJsonObject &params = context.params();
    ParamReader read(params);
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    if (read.error())
        return std::unexpected(*read.error());
    // Only the keys present are stored, and null has a meaning of its own, so each is looked
    // at in turn.

    // Check everything before touching the manifest, so a bad value changes nothing.
    QJsonObject updates;
    // Keys to remove from the stored settings. They are kept apart from the updates because an
    // absent key and a null one mean different things: the first leaves the stored value alone,
    // the second deletes it.
    QStringList cleared;
    if (params.contains(QStringLiteral("learning_rate"))) {
        const auto rate = numberParam(params, QStringLiteral("learning_rate"));
        if (!rate)
            return std::unexpected(rate.error());
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. 0.01 passes, 0 and 0.02 do not.
        if (!(*rate > 0.0 && *rate <= 0.01))
            return std::unexpected(configError(QStringLiteral("learning_rate"),
                QStringLiteral("The learning rate must be greater "
                               "than 0 and at most 0.01.")));
        updates.insert(QStringLiteral("learning_rate"), *rate);
    }
    struct Range {
        const char *key;
        qint64 minimum;
        qint64 maximum;
        const char *message;
    };
    // Both bounds are inclusive. The first three rows must agree with the limits in
    // TrainingRecipe::fromJson, or a setting accepted here would be refused when a run reads it.
    // The input budget is not part of that recipe.
    static const Range ranges[] = {
        { "max_iterations", 10, 2000, "The number of iterations must be from 10 to 2,000." },
        { "max_sequence_length", 2, std::numeric_limits<qint64>::max(),
            "The training sequence length must be at least 2 tokens." },
        { "generation_max_tokens", 1, std::numeric_limits<qint64>::max(),
            "The response budget must be at least 1 token." },
        { "input_max_tokens", 1, std::numeric_limits<qint64>::max(),
            "The input budget must be at least 1 token." },
    };
    for (const Range &range : ranges) {
        const QString key = QString::fromLatin1(range.key);
        if (!params.contains(key))
            continue;
        // Null has to be handled before integerParam, since it is a valid request for one key and
        // an error for the others.
        if (params.value(key).isNull()) {
            // Only the input budget can be unset: null means the model's context decides.
            if (key == QStringLiteral("input_max_tokens")) {
                cleared.append(key);
                continue;
            }
            return std::unexpected(invalidParameter(key, QStringLiteral("must be an integer")));
        }
        const auto value = integerParam(params, key);
        if (!value)
            return std::unexpected(value.error());
        if (*value < range.minimum || *value > range.maximum)
            return std::unexpected(configError(key, QString::fromLatin1(range.message)));
        updates.insert(key, double(*value));
    }

    // Declared outside the change so that the merged settings are still at hand for the answer
    // once the manifest is written.
    QJsonObject stored;
    auto updated = updateManifest(manifestPath, [&](QJsonObject &manifest) -> Expected<bool> {
        // The merge starts from the manifest as read under the lock, so settings the request does
        // not name survive. With learning_rate 0.001 and input_max_tokens 512 stored, a request
        // for max_iterations 200 and a null input_max_tokens leaves learning_rate 0.001 and
        // max_iterations 200.
        stored = manifest.value(QStringLiteral("training_parameters")).toObject();
        for (auto it = updates.begin(); it != updates.end(); ++it)
            stored.insert(it.key(), it.value());
        for (const QString &key : cleared)
            stored.remove(key);
        manifest.insert(QStringLiteral("training_parameters"), stored);
        manifest.insert(QStringLiteral("updated_at"), nowRfc3339());
        // Reports a change even if the values equal the stored ones, so the manifest is written
        // and "updated_at" moves on.
        return true;
    });
    if (!updated)
        return std::unexpected(updated.error());
    return QJsonObject { { QStringLiteral("training_parameters"), stored } };
}

// Swaps the pinned model only if the project still pins the one the client last saw, passed as
// "expected_identity".
OperationResult projectSelectModel(OperationContext &context)
{
    ParamReader read(context.params());
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    const QJsonObject expected = read.identity(QStringLiteral("expected_identity"));
    if (read.error())
        return std::unexpected(*read.error());

    // Compared and changed in one step, so a selection another engine applied meanwhile is
    // never silently replaced.
    auto updated = updateManifest(manifestPath, [&](QJsonObject &manifest) -> Expected<bool> {
        // Returning an error from the change abandons the update, so the manifest keeps the other
        // selection. The comparison has to stay inside the change: made before it, the pin could
        // move between the check and the write.
        if (!jsonEquals(manifest.value(QStringLiteral("model_identity")), expected)) {
            return std::unexpected(OperationError { QStringLiteral("model.selection.stale"),
                QStringLiteral("The project changed. Reopen it "
                               "before applying this selection.") });
        }
        manifest.insert(QStringLiteral("model_identity"), identity);
        manifest.insert(QStringLiteral("updated_at"), nowRfc3339());
        return true;
    });
    if (!updated)
        return std::unexpected(updated.error());
    return QJsonObject { { QStringLiteral("model_identity"), identity } };
}

} // namespace

// The handlers are local to this source, so these entries tie them to the operation names requests
// use. Renaming one breaks the clients that send it.
QV_ENGINE_OPERATION("project.init", projectInit);
QV_ENGINE_OPERATION("project.validate", projectValidate);
QV_ENGINE_OPERATION("project.configure", projectConfigure);
QV_ENGINE_OPERATION("project.select-model", projectSelectModel);

} // namespace qv
