/*
 * Translates engine event frames into the phase, counts and rates of an OperationProgress, and
 * words that record for the user. apply() is the writer; the description functions only read. They
 * are tied together by the unit: "bytes" selects file-size wording and "iterations" allows a time
 * estimate, so these words have to change on both sides at once. The functions that take a
 * WorkspaceOperation depend on the operation alone and need no frame.
 */
#include "workspace/OperationProgressMapper.h"

#include "model/ModelSelectionDetails.h"

#include <QLocale>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace parvel {

namespace {

std::optional<qint64> integerAt(const std::optional<JSONValue> &data, const QString &key)
{
    if (!data)
        return std::nullopt;
    return data->integerMember(key);
}

// Accepts a null object, so a metrics frame without "values" yields empty rates without a separate
// test.
std::optional<double> numberAt(const JSONValue *object, const QString &key)
{
    if (!object)
        return std::nullopt;
    return object->numberMember(key);
}


// Byte counts read the same everywhere in the application.
QString fileSize(qint64 bytes)
{
    return ModelSelectionDetails::bytes(double(bytes));
}

} // namespace

// Only whitespace starts a new word, and the rest of each word is lowered: "run-created NOW"
// becomes "Run-created Now". Spaces are copied unchanged.
QString capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size();) {
        // Reads a whole code point, so a character stored as a surrogate pair is changed as one
        // piece. The bounds test keeps a high surrogate at the very end from reading past the
        // text.
        const char32_t scalar = text.at(i).isHighSurrogate() && i + 1 < text.size()
            ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
            : char32_t(text.at(i).unicode());
        const qsizetype width = scalar > 0xFFFF ? 2 : 1;
        const QString piece = text.mid(i, width);
        if (QChar::isSpace(scalar)) {
            result += piece;
            wordStart = true;
        } else {
            result += wordStart ? piece.toUpper() : piece.toLower();
            wordStart = false;
        }
        i += width;
    }
    return result;
}

void OperationProgressMapper::apply(
    const ProtocolFrame &frame, OperationProgress &progress, const QDateTime &now)
{
    // A frame without an event leaves the record untouched, its time of last update included.
    if (!frame.event)
        return;
    const QString &event = *frame.event;
    const std::optional<JSONValue> &data = frame.data;

    if (event == u"prediction.progress"_s) {
        progress.phase = u"Generating evaluation answers"_s;
        progress.completed = integerAt(data, u"completed"_s);
        progress.total = integerAt(data, u"total"_s);
        progress.unit = u"records"_s;
    } else if (event == u"evaluation.started"_s) {
        // This event brings no counts, so the old ones are cleared; otherwise a finished "50 of 50
        // records" from generating answers would stand beside the scoring phase.
        progress.phase = u"Scoring generated answers"_s;
        progress.completed.reset();
        progress.total.reset();
        progress.unit.reset();
    } else if (event == u"model.download.progress"_s) {
        // A phase named by the engine is shown as it came, without capitalisation.
        std::optional<QString> phase = data ? data->stringMember(u"phase"_s) : std::nullopt;
        progress.phase = phase ? std::move(*phase) : u"Downloading model files"_s;
        progress.completed = integerAt(data, u"downloaded_bytes"_s);
        progress.total = integerAt(data, u"total_bytes"_s);
        // The unit is set only along with a byte count, the pair that indeterminateDescription()
        // looks for.
        if (progress.completed)
            progress.unit = u"bytes"_s;
        else
            progress.unit.reset();
    } else if (event == u"training.run-created"_s) {
        // Only the phase changes; counts and unit stay as earlier frames left them.
        progress.phase = u"Training run created"_s;
    } else if (event == u"training.metrics"_s) {
        progress.phase = u"Training adapter"_s;
        // Unlike the total, the step is replaced even when the frame lacks it. After a frame with
        // total 600, one with step 20 and no total reads as 20 of 600.
        progress.completed = integerAt(data, u"step"_s);
        // A metrics frame without a total keeps the one an earlier frame reported.
        if (const std::optional<qint64> total = integerAt(data, u"total"_s))
            progress.total = total;
        progress.unit = u"iterations"_s;
        const JSONValue *values = data ? data->member(u"values"_s) : nullptr;
        // The rates belong to the latest metrics frame alone: a value it does not carry is
        // cleared. Without iterations_per_second there is also no time estimate until a later
        // frame brings one.
        progress.latestLoss = numberAt(values, u"train_loss"_s);
        progress.iterationsPerSecond = numberAt(values, u"iterations_per_second"_s);
        progress.peakMemoryGB = numberAt(values, u"peak_memory_gb"_s);
    } else if (event == u"run.transition"_s) {
        progress.phase = phase(data ? data->stringMember(u"to"_s) : std::nullopt);
    } else {
        // An event without a branch of its own still gets a readable phase: "some.new.event"
        // becomes "Some New Event". Counts are left alone.
        QString words = event;
        words.replace(u'.', u' ');
        progress.phase = capitalizedWords(words);
    }
    // Reached by every frame with an event, recognised or not, so an unfamiliar event also counts
    // as a sign of activity.
    progress.lastUpdatedAt = now;
}

// The match is exact and case-sensitive; a missing or unfamiliar state falls through to the
// general text at the end.
QString OperationProgressMapper::phase(const std::optional<QString> &runState)
{
    if (runState) {
        const QString &state = *runState;
        if (state == u"preparing"_s)
            return u"Preparing training"_s;
        if (state == u"running"_s)
            return u"Training"_s;
        if (state == u"checkpointing"_s)
            return u"Saving checkpoint"_s;
        if (state == u"completed"_s)
            return u"Training completed"_s;
        if (state == u"cancelled"_s)
            return u"Training cancelled"_s;
        if (state == u"interrupted"_s)
            return u"Training interrupted"_s;
        if (state == u"failed"_s)
            return u"Training failed"_s;
    }
    return u"Updating run state"_s;
}

QString initialPhase(WorkspaceOperation operation)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // at a new operation here. The empty text after the switch covers a value outside the
    // enumeration.
    switch (operation) {
    case WorkspaceOperation::projectCreation:
        return u"Creating project"_s;
    case WorkspaceOperation::dataInspection:
        return u"Validating dataset"_s;
    case WorkspaceOperation::modelDownload:
        return u"Downloading pinned model"_s;
    case WorkspaceOperation::modelSelection:
        return u"Inspecting model"_s;
    case WorkspaceOperation::modelProbe:
        return u"Testing compatibility on this computer"_s;
    case WorkspaceOperation::documentModelDownload:
        return u"Downloading visual model"_s;
    case WorkspaceOperation::documentExtraction:
        return u"Extracting document fields"_s;
    case WorkspaceOperation::baseline:
        return u"Preparing baseline inference"_s;
    case WorkspaceOperation::training:
        return u"Preparing training"_s;
    case WorkspaceOperation::recovery:
        return u"Recovering run state"_s;
    case WorkspaceOperation::resume:
        return u"Preparing resumed training"_s;
    case WorkspaceOperation::comparison:
        return u"Comparing evidence"_s;
    case WorkspaceOperation::export_:
        return u"Building portable package"_s;
    }
    return {};
}

QString closeSafety(WorkspaceOperation operation)
{
    // Operations that use the general text are listed too instead of falling under a default, so
    // that a new one has to be placed deliberately.
    switch (operation) {
    case WorkspaceOperation::modelDownload:
    case WorkspaceOperation::documentModelDownload:
        return u"Keep the app open. Protocol v1 downloads cannot be cancelled and an incomplete "
               u"cache will not pass preflight."_s;
    case WorkspaceOperation::documentExtraction:
    case WorkspaceOperation::baseline:
        return u"The source files are unchanged. Closing the app may require this operation to "
               u"be run again."_s;
    case WorkspaceOperation::training:
    case WorkspaceOperation::resume:
        return u"Run state and checkpoints are stored in the project. If the app closes, reopen "
               u"it and recover the interrupted run."_s;
    case WorkspaceOperation::projectCreation:
    case WorkspaceOperation::dataInspection:
    case WorkspaceOperation::modelSelection:
    case WorkspaceOperation::modelProbe:
    case WorkspaceOperation::recovery:
    case WorkspaceOperation::comparison:
    case WorkspaceOperation::export_:
        break;
    }
    return u"Project evidence already committed to disk remains safe if the app closes."_s;
}

bool isCancellableFromStart(WorkspaceOperation operation)
{
    // Every other operation gives false, the two downloads included, in line with what
    // closeSafety() tells the user about them.
    return operation == WorkspaceOperation::modelProbe || operation == WorkspaceOperation::training
        || operation == WorkspaceOperation::resume;
}

QString OperationProgressDescriptions::countDescription(const OperationProgress &progress)
{
    // An unset unit does not equal "bytes" and takes the general form below. In this branch an
    // unknown total is left out of the text.
    if (progress.unit == u"bytes"_s) {
        QString text = fileSize(progress.completed.value_or(0));
        if (progress.total)
            text += u" of "_s % fileSize(*progress.total);
        return text;
    }
    // 20 of 600 with the unit "iterations" gives "20 of 600 iterations"; without a unit it ends
    // after the number. A missing count or total is written as 0.
    QString text = QString::number(progress.completed.value_or(0)) % u" of "_s
        % QString::number(progress.total.value_or(0));
    if (progress.unit)
        text += u' ' % *progress.unit;
    return text;
}

QString OperationProgressDescriptions::indeterminateDescription(const OperationProgress &progress)
{
    // Only modelDownload gets download wording; documentModelDownload receives the general
    // sentence like the other operations.
    if (progress.operation != WorkspaceOperation::modelDownload)
        return u"Working… progress will appear when measurable work begins."_s;
    if (progress.unit == u"bytes"_s && progress.completed)
        return fileSize(*progress.completed) % u" downloaded"_s;
    return u"Connecting to the model provider…"_s;
}

// Seconds left at the latest reported speed: 100 of 600 iterations at 2.5 per second leave 500 /
// 2.5 = 200.
std::optional<double> OperationProgressDescriptions::estimatedRemaining(
    const OperationProgress &progress)
{
    // Writing the speed test as !(x > 0) rejects NaN as well as zero and negative speeds, so the
    // division below has a positive divisor. A total at or below the count gives no estimate
    // rather than zero or a negative time.
    if (progress.status != OperationProgressStatus::active || progress.unit != u"iterations"_s
        || !progress.completed || !progress.total || !progress.iterationsPerSecond
        || !(*progress.iterationsPerSecond > 0) || *progress.total <= *progress.completed)
        return std::nullopt;
    // In doubles: the counts come from the engine and their difference may not fit 64 bits.
    return (double(*progress.total) - double(*progress.completed)) / *progress.iterationsPerSecond;
}

std::optional<QDateTime> OperationProgressDescriptions::terminalDate(
    const OperationProgress &progress)
{
    // An active operation has no terminal date, even if endedAt happens to be set.
    if (progress.status == OperationProgressStatus::active)
        return std::nullopt;
    // The most exact time known wins: the recorded end, then the last update from a frame, then
    // the start. An operation that stopped before any frame arrived and has no recorded end is
    // therefore dated by its start.
    if (progress.endedAt)
        return progress.endedAt;
    if (progress.lastUpdatedAt)
        return progress.lastUpdatedAt;
    return progress.startedAt;
}

} // namespace parvel
