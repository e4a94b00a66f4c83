/*
 * Sets up a temporary project with a real engine process and builds the request parameters that
 * tests send to it. setUp() starts the engine, copies a sample dataset, creates the project,
 * inspects the data and fetches the model, in that order, and keeps the project path, dataset
 * revision and model cache that later parameters are made from. Steps that can fail return a text,
 * empty on success, so a fixture can assert on it. The free functions read the engine's frames and
 * replies, matching events to a request by its id.
 */
#include "JourneyProject.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

namespace parvel::test {

namespace {

// Given to the requests that inspect data, create the project, fetch the model, predict or
// evaluate; the others here use the driver's default.
constexpr int kStepTimeoutMs = 60000;

QString describe(const QString &step, const EngineReply &reply)
{
    // A reply that timed out carries no error from the engine, so it gets its own wording instead
    // of an empty code and message.
    if (reply.timedOut)
        return step + QStringLiteral(": no reply");
    return step + QStringLiteral(": ") + reply.errorCode() + QStringLiteral(" ")
        + reply.errorMessage();
}

} // namespace

QString lowerUuid()
{
    // Gives 36 characters of lower-case hex digits and hyphens, fit for both request ids and file
    // names.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

void JourneyProjectTest::SetUp()
{
    const QString failure = project.setUp();
    // A fatal failure in SetUp makes googletest skip the test body, so tests can take a complete
    // project for granted.
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

void JourneyProjectTest::TearDown()
{
    EXPECT_TRUE(project.engine().malformedLines().isEmpty());
}

QString trainId()
{
    // A fresh id for each request keeps its events apart from those of earlier ones, since
    // waitForEvent picks frames by id.
    return QStringLiteral("train-") + lowerUuid();
}

QString resumeId()
{
    return QStringLiteral("resume-") + lowerUuid();
}

QList<QJsonObject> metricsOf(const EngineReply &reply)
{
    // Keeps the order in which the events arrived and returns just their data, without the
    // surrounding frame.
    QList<QJsonObject> out;
    for (const QJsonObject &frame : reply.events) {
        if (frame.value(QStringLiteral("event")).toString() == QStringLiteral("training.metrics"))
            out.append(frame.value(QStringLiteral("data")).toObject());
    }
    return out;
}

QString stateOf(EngineProcessDriver &engine, const QString &runPath)
{
    const EngineReply reply
        = engine.request(QStringLiteral("run.status"), { { QStringLiteral("run_path"), runPath } });
    // An error becomes text such as "error run.in_use", which equals no state name, so a
    // comparison in a test fails and prints the reason.
    return reply.isResult() ? reply.result().value(QStringLiteral("state")).toString()
                            : QStringLiteral("error ") + reply.errorCode();
}

// Reads frames until one of this request matches. Frames passed over are dropped, so events must
// be awaited in the order they are sent. The result is empty on a timeout, when the driver has no
// frame to give, or when the request ends first.
std::optional<QJsonObject> waitForEvent(EngineProcessDriver &engine, const QString &id,
    const std::function<bool(const QJsonObject &)> &matches, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // The time limit covers the whole wait, not each frame: with 60000 ms allowed and 45000
        // gone, the next read may take 15000.
        const auto frame = engine.nextFrame(int(timeoutMs - clock.elapsed()));
        if (!frame)
            return std::nullopt;
        // Frames of other requests are skipped and not kept for later.
        if (frame->value(QStringLiteral("id")).toString() != id)
            continue;
        if (frame->value(QStringLiteral("type")).toString() != QStringLiteral("event"))
            return std::nullopt; // the request ended first
        if (matches(*frame))
            return frame;
    }
    return std::nullopt;
}

bool isEvent(const QJsonObject &frame, const char *name)
{
    return frame.value(QStringLiteral("event")).toString() == QLatin1String(name);
}

bool isTransitionTo(const QJsonObject &frame, const char *state)
{
    // Looks at the state entered and not at the one left, so a test that cares about the origin
    // must check it separately.
    return isEvent(frame, "run.transition")
        && frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("to")).toString()
        == QLatin1String(state);
}

QString sampleDatasetFolder()
{
    // The shallowest folder under examples/ that holds a train split.
    QString best;
    // The macro has to be a string literal, as it is joined to "/examples" by the compiler.
    QDirIterator it(QStringLiteral(PARVEL_SOURCE_DIR "/examples"),
        { QStringLiteral("train.jsonl") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = QFileInfo(it.next()).absolutePath();
        // Fewer slashes win, and equal depth is settled by string order, so the choice does not
        // depend on the order in which the folders are listed. Of examples/b, examples/a and
        // examples/a/x, the result is examples/a.
        if (best.isEmpty() || folder.count(QLatin1Char('/')) < best.count(QLatin1Char('/'))
            || (folder.count(QLatin1Char('/')) == best.count(QLatin1Char('/')) && folder < best))
            best = folder;
    }
    return best;
}

JourneyProject::JourneyProject() = default;

QString JourneyProject::restartEngine()
{
    // Destroys the previous driver, so references to it end here. The project path, revision and
    // model cache are left alone, which lets a test carry on with the same project.
    m_engine = std::make_unique<EngineProcessDriver>();
    if (!m_engine->start())
        return QStringLiteral("the engine did not start");
    const EngineReply handshake = m_engine->request(QStringLiteral("handshake"),
        { { QStringLiteral("min_version"), 1 }, { QStringLiteral("max_version"), 1 } });
    return handshake.isResult() ? QString() : describe(QStringLiteral("handshake"), handshake);
}

QString JourneyProject::useDataset(const QString &folder)
{
    // The revision is replaced after a successful inspection and kept on failure, so later
    // parameters go on naming one that the engine has reported.
    const EngineReply reply = inspectDataset(*m_engine, m_project, folder, kStepTimeoutMs);
    const QString revision = reply.result().value(QStringLiteral("revision_id")).toString();
    if (!reply.isResult() || revision.isEmpty())
        return describe(QStringLiteral("data.inspect"), reply);
    m_revision = revision;
    return {};
}

bool JourneyProject::moveProject(const QString &newName)
{
    // The new name is a sibling of the old folder, so the move stays within the temporary root. If
    // the rename fails, the stored paths are unchanged.
    const QString moved = QFileInfo(m_project).absolutePath() + QLatin1Char('/') + newName;
    if (!QDir().rename(m_project, moved))
        return false;
    // The cache was fetched into the project folder, so its path moves along. This must come
    // before m_project is overwritten, as the old path is what gets replaced:
    // .../journey-project/.quorvane/models becomes .../moved/.quorvane/models.
    m_modelCache.replace(m_project, moved);
    m_project = moved;
    return true;
}

// Stops at the first step that fails and returns its description. The order matters, because the
// project has to exist before data is inspected for it and a model is fetched into it.
QString JourneyProject::setUp()
{
    if (!m_root.isValid())
        return QStringLiteral("no temporary folder");
    if (QString failure = restartEngine(); !failure.isEmpty())
        return failure;

    // The dataset is copied so that nothing can touch the repository's files.
    const QString source = sampleDatasetFolder();
    if (source.isEmpty())
        return QStringLiteral("no sample dataset under examples/");
    const QString data = m_root.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    for (const char *split : { "train", "valid", "test" }) {
        const QString name = QString::fromLatin1(split) + QStringLiteral(".jsonl");
        // QFile::copy fails if the source is missing or the target exists, so a sample folder
        // needs all three splits even though it was chosen by train.jsonl alone.
        if (!QFile::copy(source + QLatin1Char('/') + name, data + QLatin1Char('/') + name))
            return QStringLiteral("could not copy ") + name;
    }

    // The temporary folder may be reached through a symbolic link, as on macOS. Resolving it first
    // gives the project the real path, so that paths compared as text agree.
    m_project = QDir(m_root.path()).canonicalPath() + QStringLiteral("/journey-project");
    EngineReply reply = m_engine->request(QStringLiteral("project.init"),
        { { QStringLiteral("directory"), m_project },
            { QStringLiteral("name"), QStringLiteral("Journey project") },
            { QStringLiteral("model_identity"), defaultIdentity() } },
        {}, kStepTimeoutMs);
    if (!reply.isResult())
        return describe(QStringLiteral("project.init"), reply);

    reply = inspectDataset(*m_engine, m_project, data, kStepTimeoutMs);
    m_revision = reply.result().value(QStringLiteral("revision_id")).toString();
    // An answer without a revision counts as a failure too, since the training, prediction,
    // comparison and packaging parameters all need one.
    if (!reply.isResult() || m_revision.isEmpty())
        return describe(QStringLiteral("data.inspect"), reply);

    const QJsonObject identity = defaultIdentity();
    // The destination lies inside the project, which is what lets moveProject() correct the cache
    // path by replacing its prefix.
    reply = m_engine->request(QStringLiteral("model.fetch"),
        { { QStringLiteral("source"), identity.value(QStringLiteral("repository")) },
            { QStringLiteral("revision"), identity.value(QStringLiteral("revision")) },
            { QStringLiteral("destination"),
                QString(m_project + QStringLiteral("/.quorvane/models")) } },
        {}, kStepTimeoutMs);
    m_modelCache = reply.result().value(QStringLiteral("cache_path")).toString();
    if (!reply.isResult() || m_modelCache.isEmpty())
        return describe(QStringLiteral("model.fetch"), reply);
    return {};
}

EngineReply JourneyProject::configureTraining(
    int iterations, double learningRate, int sequenceLength, int generationTokens)
{
    // Sends all four settings each time, so values from an earlier call do not linger in the ones
    // given here.
    return m_engine->request(QStringLiteral("project.configure"),
        { { QStringLiteral("manifest"), manifest() },
            { QStringLiteral("learning_rate"), learningRate },
            { QStringLiteral("max_iterations"), iterations },
            { QStringLiteral("max_sequence_length"), sequenceLength },
            { QStringLiteral("generation_max_tokens"), generationTokens } });
}

QJsonObject JourneyProject::trainParams() const
{
    // Built from the current members, so parameters taken before useDataset() or moveProject()
    // still hold the old revision or paths.
    return QJsonObject { { QStringLiteral("manifest"), manifest() },
        { QStringLiteral("model_cache"), m_modelCache }, { QStringLiteral("runs"), runsFolder() },
        { QStringLiteral("dataset_revision"), m_revision },
        { QStringLiteral("model_identity"), defaultIdentity() } };
}

QJsonObject JourneyProject::predictParams(
    const QString &destination, int maxTokens, const QString &adapter) const
{
    QJsonObject params { { QStringLiteral("manifest"), manifest() },
        { QStringLiteral("dataset_revision"), m_revision },
        { QStringLiteral("model_identity"), defaultIdentity() },
        { QStringLiteral("model_cache"), m_modelCache },
        { QStringLiteral("destination"), destination },
        { QStringLiteral("max_tokens"), maxTokens } };
    // Without an adapter the key is left out altogether instead of being sent as an empty path.
    if (!adapter.isEmpty())
        params.insert(QStringLiteral("adapter"), adapter);
    return params;
}

QJsonObject JourneyProject::resumeParams(const QString &runPath) const
{
    // Carries no manifest, dataset revision or model identity, unlike the training parameters; the
    // run is identified by its folder.
    return QJsonObject { { QStringLiteral("run_path"), runPath },
        { QStringLiteral("model_cache"), m_modelCache } };
}

QJsonObject JourneyProject::compareParams(
    const Evaluation &baseline, const Evaluation &candidate) const
{
    // The two files come from evaluate(), so both evaluations must have succeeded, as a failed one
    // has an empty path.
    return QJsonObject { { QStringLiteral("manifest"), manifest() },
        { QStringLiteral("baseline"), baseline.evaluationFile },
        { QStringLiteral("candidate"), candidate.evaluationFile },
        { QStringLiteral("model_identity"), defaultIdentity() },
        { QStringLiteral("dataset_revision"), m_revision } };
}

QJsonObject JourneyProject::packageParams(const QString &adapter, const QString &evaluation) const
{
    return QJsonObject { { QStringLiteral("adapter"), adapter },
        { QStringLiteral("destination"), QString(m_project + QStringLiteral("/exports")) },
        { QStringLiteral("experiment"), manifest() }, { QStringLiteral("evaluation"), evaluation },
        { QStringLiteral("model_identity"), defaultIdentity() },
        { QStringLiteral("dataset_revision"), m_revision },
        { QStringLiteral("license"), QStringLiteral("Apache-2.0") },
        { QStringLiteral("base_model_license"), QStringLiteral("Apache-2.0") } };
}

// Chains three requests: set the token limits, write predictions, then score that file. failure
// must point to a string. It is written when a step fails, together with an empty Evaluation, and
// left untouched on success, so callers should pass it in empty.
Evaluation JourneyProject::evaluate(
    const QString &label, const QString &adapter, QString *failure, int generationTokens)
{
    // The same generation limit goes into the manifest here and into the prediction request below,
    // so the two agree. The default QJsonValue sends an explicit null for the input limit, which
    // differs from leaving the key out.
    EngineReply reply = m_engine->request(QStringLiteral("project.configure"),
        { { QStringLiteral("manifest"), manifest() },
            { QStringLiteral("generation_max_tokens"), generationTokens },
            { QStringLiteral("input_max_tokens"), QJsonValue() } });
    if (!reply.isResult()) {
        *failure = describe(QStringLiteral("project.configure"), reply);
        return {};
    }
    // The random part keeps repeated evaluations with one label from sharing a file, for example
    // baseline- followed by a new id each time.
    const QString destination = m_project + QStringLiteral("/.quorvane/predictions/") + label
        + QLatin1Char('-') + lowerUuid() + QStringLiteral(".jsonl");
    reply = m_engine->request(QStringLiteral("predict.run"),
        predictParams(destination, generationTokens, adapter), {}, kStepTimeoutMs);
    const QString predictions = reply.result().value(QStringLiteral("path")).toString();
    if (!reply.isResult() || predictions.isEmpty()) {
        *failure = describe(QStringLiteral("predict.run"), reply);
        return {};
    }
    reply = m_engine->request(QStringLiteral("eval.run"),
        { { QStringLiteral("input"), predictions },
            { QStringLiteral("destination"),
                QString(m_project + QStringLiteral("/.quorvane/evaluations")) } },
        {}, kStepTimeoutMs);
    // This path is a folder, whereas predict.run answers with a file, so the name of the
    // evaluation file is added below.
    const QString folder = reply.result().value(QStringLiteral("path")).toString();
    if (!reply.isResult() || folder.isEmpty()) {
        *failure = describe(QStringLiteral("eval.run"), reply);
        return {};
    }
    return Evaluation { predictions, folder + QStringLiteral("/evaluation.json"),
        reply.result().value(QStringLiteral("metrics")).toObject() };
}

} // namespace parvel::test
