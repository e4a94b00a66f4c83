// Generating and scoring answers: "predict.run", "eval.run", "compare" and
// "compare.examples".

#include "EngineCore.h"
#include "EvaluationChecks.h"
#include "ModelFolder.h"
#include "ProjectFiles.h"
#include "RunStore.h"
#include "Staging.h"
#include "TextModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace qv {

namespace {

// Stands in when the model folder declares no context. With max_tokens 256 and no input budget in
// the request, predictRun then allows a prompt of 768 tokens.
constexpr qint64 kFallbackContext = 1024;

OperationError evaluationFailed(const QString &message)
{
    return OperationError { QStringLiteral("evaluation.failed"), message };
}

OperationError examplesMismatch(const QString &message)
{
    return OperationError { QStringLiteral("compare.examples.mismatch"), message };
}

// One record of a predictions file. `index` is the key under which evalRun stores the verdict and
// recordedMatch finds it again. `line` is the dataset line that predictRun copied from the
// example, not the record's place in the predictions file.
struct Prediction {
    qint64 index = 0;
    qint64 line = 0;
    QString reference;
    QString expected;
    QString response;
    QString answer;
    bool inputTruncated = false;
};

// The non-empty lines of a predictions file with their physical line numbers.
QList<std::pair<QByteArray, qint64>> predictionLines(const QByteArray &bytes)
{
    QList<std::pair<QByteArray, qint64>> lines;
    qint64 physical = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        ++physical;
        if (!line.trimmed().isEmpty())
            lines.append({ line, physical });
    }
    return lines;
}

// `physical` serves the error message only. `position` counts the non-empty lines from 0 and
// becomes the index of a record that carries none. Both ways in, readPredictions and
// compareExamples, count it alike, so such a record gets the same index when it is scored and when
// it is shown.
Expected<Prediction> parsePrediction(const QByteArray &line, qint64 physical, qint64 position)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject o = document.object();
    if (!document.isObject() || !o.value(QStringLiteral("expected")).isString()
        || !o.value(QStringLiteral("response")).isString()
        || !o.value(QStringLiteral("reference")).isString())
        return std::unexpected(evaluationFailed(
            QStringLiteral("Line %1 of the predictions file is not a prediction record.")
                .arg(physical)));
    Prediction p;
    p.index = qint64(o.value(QStringLiteral("index")).toDouble(double(position)));
    p.line = qint64(o.value(QStringLiteral("line")).toDouble(0));
    p.reference = o.value(QStringLiteral("reference")).toString();
    p.expected = o.value(QStringLiteral("expected")).toString();
    p.response = o.value(QStringLiteral("response")).toString();
    // A record without an answer gets one from its response through the same normalizeAnswer that
    // predictRun uses when writing, so it scores as if the answer had been stored. An answer that
    // is present is kept as it stands, even when empty.
    p.answer = o.value(QStringLiteral("answer")).isString()
        ? o.value(QStringLiteral("answer")).toString()
        : normalizeAnswer(p.response);
    p.inputTruncated = o.value(QStringLiteral("input_truncated")).toBool();
    return p;
}

// Reads a predictions file whole; every line must be a prediction record.
Expected<QList<Prediction>> readPredictions(const QByteArray &bytes)
{
    QList<Prediction> out;
    for (const auto &[line, physical] : predictionLines(bytes)) {
        // The size before the append is the record's position. One bad line refuses the whole
        // file, so the averages in evalRun never rest on part of the records. A file with no
        // records gives an empty list, not an error.
        auto prediction = parsePrediction(line, physical, out.size());
        if (!prediction)
            return std::unexpected(prediction.error());
        out.append(*prediction);
    }
    return out;
}

bool isMatch(const QString &answer, const QString &expected)
{
    // Both sides are normalised here, so a stored answer that was not written in normalised form
    // can still match.
    return normalizeAnswer(answer) == normalizeAnswer(expected);
}

// Cuts a display text to the example limit in Unicode scalar values, never inside a
// surrogate pair.
QJsonObject displayText(const QString &text)
{
    bool truncated = false;
    // The flag travels with the text so that a client can tell a text that was cut from one that
    // simply ends there.
    const QString shown = cutToScalars(text, kMaxExampleTextScalars, truncated);
    return QJsonObject { { QStringLiteral("text"), shown },
        { QStringLiteral("truncated"), truncated } };
}

// ----------------------------------------------------------------------------- predict.run

OperationResult predictRun(OperationContext &context)
{
    const QJsonObject &params = context.params();
    ParamReader read(params);
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    const QString revision = read.string(QStringLiteral("dataset_revision"));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    const QString modelCache = read.path(QStringLiteral("model_cache"));
    const QString destination = read.path(QStringLiteral("destination"));
    const qint64 maxTokens = read.integer(QStringLiteral("max_tokens"));
    const std::optional<qint64> maxInputTokens
        = read.optionalInteger(QStringLiteral("max_input_tokens"));
    const std::optional<QString> adapterPath = read.optionalPath(QStringLiteral("adapter"));
    // The reader keeps a problem instead of returning it, so the values read above may only be
    // used once this check has passed.
    if (read.error())
        return std::unexpected(*read.error());
    if (maxTokens < 1)
        return std::unexpected(OperationError { QStringLiteral("config.invalid"),
            QStringLiteral("The response budget must be at least 1 token."),
            QJsonObject { { QStringLiteral("key"), QStringLiteral("max_tokens") } } });
    if (maxInputTokens && *maxInputTokens < 1)
        return std::unexpected(OperationError { QStringLiteral("config.invalid"),
            QStringLiteral("The input budget must be at least 1 token."),
            QJsonObject { { QStringLiteral("key"), QStringLiteral("max_input_tokens") } } });

    // Manifest, revision, model folder, destination and adapter are checked before the first
    // answer is generated, so a request that fails on one of them costs no generation work.
    auto manifest = readManifestPinning(manifestPath, identity);
    if (!manifest)
        return std::unexpected(manifest.error());
    // The result is kept because readRevisionSplit below takes it along with the name of the
    // split.
    const auto verified = verifyRevision(manifestPath, revision, { QStringLiteral("test") });
    if (!verified)
        return std::unexpected(verified.error());
    if (auto ok = checkModelFolder(modelCache, identity, stopCheck(context)); !ok)
        return std::unexpected(ok.error());
    // Predictions are evidence: never written over an existing file.
    if (auto free = checkNameFree(destination); !free)
        return std::unexpected(free.error());

    std::optional<RetrievalAdapter> adapter;
    if (adapterPath) {
        QJsonObject config;
        auto loaded = loadAdapterFolder(*adapterPath, &config);
        if (!loaded)
            return std::unexpected(loaded.error());
        // An adapter only makes sense on the base model it was trained on.
        if (!jsonEquals(config.value(QStringLiteral("base_model_identity")), identity))
            return std::unexpected(OperationError { QStringLiteral("model.identity.mismatch"),
                QStringLiteral("The adapter was trained on another base model.") });
        adapter = std::move(*loaded);
    }

    auto test = readRevisionSplit(manifestPath, revision, QStringLiteral("test"), *verified);
    if (!test)
        return std::unexpected(test.error());

    // Without an explicit input budget the prompt may use what the context leaves after the
    // response.
    const qint64 modelContext = declaredContext(modelCache).value_or(kFallbackContext);
    // A context of 4096 with max_tokens 512 leaves 3584 tokens for the prompt. When max_tokens is
    // as large as the context or larger, the difference is zero or negative, and the lower bound
    // lifts it to 1. An input budget given in the request is taken as it is.
    const GenerationBudget budget { maxTokens,
        maxInputTokens.value_or(std::max<qint64>(1, modelContext - maxTokens)) };
    // The model receives a pointer into `adapter`, or null for the base model alone. `adapter` is
    // declared earlier in this scope, so it outlives the model; it must not be moved or reset
    // while the model is in use.
    const TextModel model(adapter ? &*adapter : nullptr);

    const qint64 total = test->size();
    // Announces the total before any work. A test split without examples still goes through to the
    // end: it sends 0 of 0, skips the loop and publishes an empty predictions file.
    context.sendEvent(QStringLiteral("prediction.progress"),
        QJsonObject {
            { QStringLiteral("completed"), 0 }, { QStringLiteral("total"), double(total) } });
    EventThrottle throttle;
    throttle.ready(true); // the next progress event comes an interval after this one
    QByteArray lines;
    qint64 truncatedInputs = 0;
    for (qint64 i = 0; i < total; ++i) {
        // Looked at between examples, so an answer under way is finished first. The records are
        // still only in memory here, so stopping leaves no partial predictions file behind.
        if (context.terminating())
            return std::unexpected(OperationError { QStringLiteral("execution.interrupted"),
                QStringLiteral("The engine is shutting down.") });
        const DatasetExample &example = test->at(i);
        const Generation generation = model.generate(example.prompt, budget);
        truncatedInputs += generation.inputTruncated ? 1 : 0;
        // Both the raw response and its normalised answer are stored: evalRun scores the answer,
        // and compareExamples shows the response as well when the two differ.
        const QJsonObject record { { QStringLiteral("index"), double(i) },
            { QStringLiteral("line"), example.line },
            { QStringLiteral("reference"), example.prompt },
            { QStringLiteral("expected"), example.answer },
            { QStringLiteral("response"), generation.response },
            { QStringLiteral("answer"), normalizeAnswer(generation.response) },
            { QStringLiteral("input_truncated"), generation.inputTruncated } };
        lines += QJsonDocument(record).toJson(QJsonDocument::Compact);
        lines += '\n';
        // The last example sends no event here. With 3 examples the loop can report 1 and 2, and 3
        // of 3 follows only after the file has been published.
        if (i + 1 < total && throttle.ready()) {
            context.sendEvent(QStringLiteral("prediction.progress"),
                QJsonObject { { QStringLiteral("completed"), double(i + 1) },
                    { QStringLiteral("total"), double(total) } });
        }
    }

    // evalRun copies the dataset revision, model identity and adapter from this description into
    // the evaluation, and checkEvaluationOfAdapter reads the adapter here again. A null adapter
    // marks answers of the base model alone. The input budget is the one in effect, even when the
    // request gave none.
    const QJsonObject meta { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("dataset_revision"), revision },
        { QStringLiteral("model_identity"), identity },
        { QStringLiteral("adapter"), adapterPath ? QJsonValue(*adapterPath) : QJsonValue() },
        { QStringLiteral("max_tokens"), double(maxTokens) },
        { QStringLiteral("max_input_tokens"), double(budget.maxInputTokens) },
        { QStringLiteral("records"), double(total) },
        { QStringLiteral("created_at"), nowRfc3339() } };
    // The file is complete under a temporary name before anything else; then the sidecar, so a
    // predictions file never exists without its description; then one rename that never
    // replaces a file that appeared meanwhile.
    auto staging = StagingFolder::create(QFileInfo(destination).path());
    // Staging is asked for with the destination's own folder, since a rename can only publish a
    // file within one file system.
    if (!staging)
        return std::unexpected(staging.error());
    const QString temporary = staging->path() + QStringLiteral("/predictions.jsonl");
    if (auto written = writeFileAtomically(temporary, lines); !written)
        return std::unexpected(written.error());
    // Generation may have taken long, so the name is checked again. Without this, the description
    // written next could replace the one belonging to a predictions file that appeared meanwhile.
    if (auto free = checkNameFree(destination); !free)
        return std::unexpected(free.error());
    if (auto written = writeJsonAtomically(predictionsMetaPath(destination), meta); !written)
        return std::unexpected(written.error());
    if (auto published = publishByRename(temporary, destination); !published)
        return std::unexpected(published.error());
    context.sendEvent(QStringLiteral("prediction.progress"),
        QJsonObject { { QStringLiteral("completed"), double(total) },
            { QStringLiteral("total"), double(total) } });
    return QJsonObject { { QStringLiteral("path"), destination },
        { QStringLiteral("records"), double(total) },
        { QStringLiteral("input_truncated"), double(truncatedInputs) } };
}

// -------------------------------------------------------------------------------- eval.run

OperationResult evalRun(OperationContext &context)
{
    ParamReader read(context.params());
    const QString input = read.path(QStringLiteral("input"));
    const QString destination = read.path(QStringLiteral("destination"));
    if (read.error())
        return std::unexpected(*read.error());

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(
            evaluationFailed(QStringLiteral("The predictions file is not readable.")));
    // The file is read once, and the same bytes are parsed here and hashed below, so the recorded
    // digest belongs to exactly what was scored, even if the file changes in between.
    const QByteArray bytes = file.readAll();
    auto predictions = readPredictions(bytes);
    if (!predictions)
        return std::unexpected(predictions.error());
    // The records do not say which revision, model or adapter produced them. Only this description
    // does, so scoring stops without it.
    auto meta = readJsonObjectFile(predictionsMetaPath(input));
    if (!meta)
        return std::unexpected(evaluationFailed(QStringLiteral(
            "The predictions file has lost its description; generate the predictions again.")));
    // The revision the predictions were made on must still hold what was inspected.
    QString project = enclosingProject(withoutTrailingSlashes(destination));
    // The project around the destination comes first, then the one around the predictions file.
    // When neither lies in a project there is no manifest to check against, and scoring goes on
    // without this step.
    if (project.isEmpty())
        project = enclosingProject(input);
    if (!project.isEmpty()) {
        if (auto verified = verifyRevision(project + QStringLiteral("/quorvane.yaml"),
                meta->value(QStringLiteral("dataset_revision")).toString());
            !verified)
            return std::unexpected(verified.error());
    }

    QJsonArray records;
    qint64 matches = 0;
    double f1Sum = 0.0;
    for (const Prediction &p : *predictions) {
        const bool match = isMatch(p.answer, p.expected);
        const double f1 = tokenF1(p.answer, p.expected);
        matches += match ? 1 : 0;
        f1Sum += f1;
        // The verdict is stored under the record's own index, which is how recordedMatch looks it
        // up when examples are compared.
        records.append(QJsonObject { { QStringLiteral("index"), double(p.index) },
            { QStringLiteral("match"), match }, { QStringLiteral("token_f1"), f1 } });
    }
    const qint64 count = predictions->size();
    // Both rates are plain averages over the records. One exact answer with F1 1 and one miss with
    // F1 0.5 give exact_match 0.5 and token_f1 0.75. Without records both are 0, because 0/0 would
    // be NaN, which JSON cannot hold.
    const QJsonObject metrics { { QStringLiteral("exact_match"),
                                    count ? double(matches) / double(count) : 0.0 },
        { QStringLiteral("records"), double(count) },
        { QStringLiteral("token_f1"), count ? f1Sum / double(count) : 0.0 } };

    // A fresh id gives every scoring its own folder, so scoring the same predictions twice keeps
    // both results.
    const QString evaluationId = QStringLiteral("eval_") + newUuid();
    const QString parent = withoutTrailingSlashes(destination);
    const QString folder = parent + QLatin1Char('/') + evaluationId;
    // The path and digest of the predictions let later steps prove what was scored:
    // checkEvaluationOfAdapter hashes the file at that path again, and compareExamples compares
    // the digest with the file it is given.
    const QJsonObject evaluation { { QStringLiteral("schema_version"), 1 },
        { QStringLiteral("evaluation_id"), evaluationId },
        { QStringLiteral("created_at"), nowRfc3339() },
        { QStringLiteral("predictions"),
            QJsonObject { { QStringLiteral("path"), input },
                { QStringLiteral("sha256"), sha256Hex(bytes) } } },
        { QStringLiteral("dataset_revision"), meta->value(QStringLiteral("dataset_revision")) },
        { QStringLiteral("model_identity"), meta->value(QStringLiteral("model_identity")) },
        { QStringLiteral("adapter"), meta->value(QStringLiteral("adapter")) },
        { QStringLiteral("metrics"), metrics }, { QStringLiteral("records"), records } };
    auto staging = StagingFolder::create(parent);
    if (!staging)
        return std::unexpected(stagingFailure(staging.error(),
            evaluationFailed(QStringLiteral("The evaluation could not be saved."))));
    // The rename runs only if the file was written. Because the whole folder is renamed, it never
    // shows up under its final name without its evaluation.json.
    const bool saved
        = writeJsonAtomically(staging->path() + QStringLiteral("/evaluation.json"), evaluation)
        && publishByRename(staging->path(), folder);
    if (!saved)
        return std::unexpected(
            evaluationFailed(QStringLiteral("The evaluation could not be saved.")));
    // The staging folder itself has become the published one, so the staging object must let go of
    // it. predictRun moves only a file out of its staging folder and therefore has no such call.
    staging->release();
    return QJsonObject { { QStringLiteral("path"), folder },
        { QStringLiteral("evaluation_id"), evaluationId }, { QStringLiteral("metrics"), metrics } };
}

// --------------------------------------------------------------------------------- compare

struct EvaluationFile {
    // The whole file as parsed, from which the revision, model identity and evaluation id are
    // taken.
    QJsonObject object;
    // The numeric metrics, filled by readEvaluation for compare. compareExamples leaves it empty,
    // as checkBelongTogether reads only `object`.
    QJsonObject metrics;
};

// `which` is "baseline" or "candidate" and serves only to tell the user which of the two files
// could not be read.
Expected<EvaluationFile> readEvaluation(const QString &path, const QString &which)
{
    auto object = readJsonObjectFile(path);
    if (!object)
        return std::unexpected(OperationError { QStringLiteral("compare.unreadable"),
            QStringLiteral("The %1 evaluation file is not readable.").arg(which) });
    // A difference of values outside their range means nothing.
    if (auto ok = checkMetricsInRange(*object, path); !ok)
        return std::unexpected(ok.error());
    EvaluationFile file { *object, {} };
    const QJsonObject metrics = object->value(QStringLiteral("metrics")).toObject();
    for (auto it = metrics.begin(); it != metrics.end(); ++it) {
        // checkMetricsInRange has already refused any metric that is not a number, so this copy
        // drops none.
        if (it.value().isDouble())
            file.metrics.insert(it.key(), it.value());
    }
    return file;
}

// Both evaluations must measure the requested base model on the requested dataset
// revision, or their difference means nothing.
Expected<void> checkBelongTogether(const EvaluationFile &baseline, const EvaluationFile &candidate,
    const QJsonObject &identity, const QString &revision, const QString &code)
{
    // Both files are held against the request, not against each other, so two evaluations that
    // agree on some other revision or model are refused too. `code` lets compare and
    // compareExamples each report the failure under their own error code.
    for (const EvaluationFile *file : { &baseline, &candidate }) {
        if (file->object.value(QStringLiteral("dataset_revision")).toString() != revision)
            return std::unexpected(OperationError { code,
                QStringLiteral("The evaluations were made on different dataset revisions.") });
        if (!jsonEquals(file->object.value(QStringLiteral("model_identity")), identity))
            return std::unexpected(OperationError {
                code, QStringLiteral("The evaluations were made with different base models.") });
    }
    return {};
}

// Reads and checks the two evaluations, makes sure they belong together, then subtracts their
// metrics and sums the differences up in one outcome. The scores are taken from the files; nothing
// is scored again here.
OperationResult compare(OperationContext &context)
{
    ParamReader read(context.params());
    const QString baselinePath = read.path(QStringLiteral("baseline"));
    const QString candidatePath = read.path(QStringLiteral("candidate"));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    const QString revision = read.string(QStringLiteral("dataset_revision"));
    const QString manifestPath = read.path(QStringLiteral("manifest"));
    if (read.error())
        return std::unexpected(*read.error());

    auto baseline = readEvaluation(baselinePath, QStringLiteral("baseline"));
    if (!baseline)
        return std::unexpected(baseline.error());
    auto candidate = readEvaluation(candidatePath, QStringLiteral("candidate"));
    if (!candidate)
        return std::unexpected(candidate.error());
    if (auto ok = checkBelongTogether(
            *baseline, *candidate, identity, revision, QStringLiteral("compare.mismatch"));
        !ok)
        return std::unexpected(ok.error());
    // One check is enough for both evaluations, since checkBelongTogether has just established
    // that both name this revision.
    if (auto verified = verifyRevision(manifestPath, revision); !verified)
        return std::unexpected(verified.error());

    QJsonObject delta;
    bool regression = false;
    bool improvement = false;
    for (auto it = baseline->metrics.begin(); it != baseline->metrics.end(); ++it) {
        // Only metrics present in both files are compared. One that a single file holds still
        // appears in that file's own list, but has no delta and no say in the outcome.
        if (!candidate->metrics.contains(it.key()))
            continue;
        // Candidate minus baseline, so a positive value means the candidate scored higher: 0.50
        // against 0.75 gives 0.25.
        const double d = candidate->metrics.value(it.key()).toDouble() - it.value().toDouble();
        delta.insert(it.key(), d);
        // The record count is shown but never decides the outcome.
        if (it.key() == QLatin1String("records"))
            continue;
        regression = regression || d < 0;
        improvement = improvement || d > 0;
    }
    // A single fall outweighs every gain: exact_match up from 0.50 to 0.60 with token_f1 down from
    // 0.75 to 0.70 is a "regression". There is no tolerance, so the smallest difference counts. If
    // the files share no rate, the outcome is "unchanged".
    const QString outcome = regression ? QStringLiteral("regression")
        : improvement                  ? QStringLiteral("improved")
                                       : QStringLiteral("unchanged");
    return QJsonObject { { QStringLiteral("baseline"), baseline->metrics },
        { QStringLiteral("candidate"), candidate->metrics }, { QStringLiteral("delta"), delta },
        { QStringLiteral("outcome"), outcome }, { QStringLiteral("model_identity"), identity },
        { QStringLiteral("dataset_revision"), revision },
        { QStringLiteral("baseline_evaluation_id"),
            baseline->object.value(QStringLiteral("evaluation_id")) },
        { QStringLiteral("candidate_evaluation_id"),
            candidate->object.value(QStringLiteral("evaluation_id")) } };
}

// ------------------------------------------------------------------------ compare.examples

Expected<QByteArray> readBounded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(
            examplesMismatch(QStringLiteral("An example file is not readable.")));
    // Asking for the size first turns a large file away without reading it. A file of exactly the
    // limit is accepted.
    if (file.size() > kMaxExampleFileBytes)
        return std::unexpected(OperationError { QStringLiteral("compare.examples.too_large"),
            QStringLiteral("Preview supports files up to 64 MiB each.") });
    // Reads at most one byte past the limit. That extra byte reveals a file that has grown since
    // its size was asked or that reported too small a size, and memory use stays bounded either
    // way.
    QByteArray bytes = file.read(kMaxExampleFileBytes + 1);
    if (bytes.size() > kMaxExampleFileBytes)
        return std::unexpected(OperationError { QStringLiteral("compare.examples.too_large"),
            QStringLiteral("Preview supports files up to 64 MiB each.") });
    return bytes;
}

// The verdict evalRun stored for this index, found by going through the records in order; the
// first usable one wins. No value means the evaluation holds no such verdict, and the caller then
// compares the texts itself.
std::optional<bool> recordedMatch(const QJsonObject &evaluation, qint64 index)
{
    for (const QJsonValue &value : evaluation.value(QStringLiteral("records")).toArray()) {
        const QJsonObject record = value.toObject();
        if (record.value(QStringLiteral("index")).toDouble(-1) == double(index)
            && record.value(QStringLiteral("match")).isBool())
            return record.value(QStringLiteral("match")).toBool();
    }
    return std::nullopt;
}

// Returns one example, the one at `offset`, with the answers of both sides. Nothing is kept
// between calls: each one reads the four files and checks their digests again, so a file that
// changed between two pages is noticed.
OperationResult compareExamples(OperationContext &context)
{
    ParamReader read(context.params());
    // The order of the keys fixes the positions used below: 0 and 1 are the evaluations, 2 and 3
    // the predictions, so the predictions of side i are at i + 2.
    QStringList paths;
    for (const char *key :
        { "baseline", "candidate", "baseline_predictions", "candidate_predictions" })
        paths.append(read.path(QString::fromLatin1(key)));
    const QJsonObject identity = read.identity(QStringLiteral("model_identity"));
    const QString revision = read.string(QStringLiteral("dataset_revision"));
    const qint64 offset = read.integer(QStringLiteral("offset"));
    if (read.error())
        return std::unexpected(*read.error());

    QList<QByteArray> bytes;
    for (const QString &path : paths) {
        auto content = readBounded(path);
        if (!content)
            return std::unexpected(content.error());
        bytes.append(*content);
    }
    QList<QJsonObject> evaluations;
    for (int i = 0; i < 2; ++i) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes.at(i));
        if (!document.isObject())
            return std::unexpected(
                examplesMismatch(QStringLiteral("An evaluation file is not readable.")));
        evaluations.append(document.object());
    }
    if (auto ok = checkBelongTogether(EvaluationFile { evaluations.at(0), {} },
            EvaluationFile { evaluations.at(1), {} }, identity, revision,
            QStringLiteral("compare.examples.mismatch"));
        !ok)
        return std::unexpected(ok.error());
    // Each evaluation must have been made from exactly the predictions file given with it.
    for (int i = 0; i < 2; ++i) {
        const QString recorded = evaluations.at(i)
                                     .value(QStringLiteral("predictions"))
                                     .toObject()
                                     .value(QStringLiteral("sha256"))
                                     .toString();
        // The digest is taken from the bytes already in memory, the same ones the example is cut
        // from below, so what is shown is what was scored.
        if (recorded.isEmpty() || recorded != sha256Hex(bytes.at(i + 2)))
            return std::unexpected(examplesMismatch(
                QStringLiteral("A predictions file does not match the evaluation made from it.")));
    }
    // A page needs the counts of both files but only its own two records.
    const auto baselineLines = predictionLines(bytes.at(2));
    const auto candidateLines = predictionLines(bytes.at(3));
    // `offset` pairs the records of the two files by position, which only makes sense when both
    // hold the same number.
    if (baselineLines.size() != candidateLines.size())
        return std::unexpected(examplesMismatch(
            QStringLiteral("The two predictions files hold different numbers of examples.")));
    const qint64 total = baselineLines.size();
    // With 5 examples the offsets 0 to 4 are accepted; with none, every offset is refused. The
    // total goes along with the error so that the client can pick a valid position.
    if (offset < 0 || offset >= total)
        return std::unexpected(OperationError { QStringLiteral("compare.examples.offset"),
            QStringLiteral("There is no example at this position."),
            QJsonObject { { QStringLiteral("total"), double(total) } } });
    // Only the requested line of each file is parsed, so a broken record elsewhere does not stop
    // this page. `offset` counts non-empty lines, just as readPredictions does when evalRun scores
    // the file.
    auto baselineRecord
        = parsePrediction(baselineLines.at(offset).first, baselineLines.at(offset).second, offset);
    auto candidateRecord = parsePrediction(
        candidateLines.at(offset).first, candidateLines.at(offset).second, offset);
    if (!baselineRecord || !candidateRecord)
        return std::unexpected(
            examplesMismatch(QStringLiteral("A predictions file is not readable.")));

    const Prediction &b = *baselineRecord;
    const Prediction &c = *candidateRecord;
    // Equal counts do not prove equal order, so the prompt and the expected answer of this pair
    // must agree before the answers are set side by side. Other pairs are checked when their own
    // page is requested.
    if (b.reference != c.reference || b.expected != c.expected)
        return std::unexpected(examplesMismatch(
            QStringLiteral("The two predictions files describe different examples.")));

    // The index shown is the position in the file, while each verdict is looked up by the record's
    // own index, which may differ. A verdict stored in the evaluation takes precedence over
    // comparing the texts again, so the page agrees with the metrics.
    QJsonObject record { { QStringLiteral("index"), double(offset) },
        { QStringLiteral("line"), double(b.line) },
        { QStringLiteral("reference"), displayText(b.reference) },
        { QStringLiteral("expected"), displayText(b.expected) },
        { QStringLiteral("baseline"), displayText(b.answer) },
        { QStringLiteral("candidate"), displayText(c.answer) },
        { QStringLiteral("baseline_match"),
            recordedMatch(evaluations.at(0), b.index).value_or(isMatch(b.answer, b.expected)) },
        { QStringLiteral("candidate_match"),
            recordedMatch(evaluations.at(1), c.index).value_or(isMatch(c.answer, c.expected)) } };
    // The original responses only when scoring normalised them.
    if (b.response != b.answer)
        record.insert(QStringLiteral("baseline_raw"), displayText(b.response));
    if (c.response != c.answer)
        record.insert(QStringLiteral("candidate_raw"), displayText(c.response));
    return QJsonObject { { QStringLiteral("records"), QJsonArray { record } },
        { QStringLiteral("offset"), double(offset) }, { QStringLiteral("total"), double(total) } };
}

} // namespace

// A request selects a handler by the name given here in its "operation" member, so changing a name
// breaks the clients that send it.
QV_ENGINE_OPERATION("predict.run", predictRun);
QV_ENGINE_OPERATION("eval.run", evalRun);
QV_ENGINE_OPERATION("compare", compare);
QV_ENGINE_OPERATION("compare.examples", compareExamples);

} // namespace qv
