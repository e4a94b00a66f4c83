#pragma once

// A training run's folder and its saved record.
//
// "<runs>/run_<uuid>/" holds "run.json" (the record, rewritten atomically on every state
// change), "metrics.jsonl", "checkpoints/<step>/" and, once the run completes, "adapter/".
// Every folder is built under a temporary name and renamed into place, so a run killed at
// any moment leaves either the old or the new version of each item, never a torn one.
//
// The engine that trains a run holds the lock of its "run.lock" for as long as it trains, so
// no other engine settles or resumes a run that is alive; the lock goes with the process, so
// a killed run is free to be recovered.

#include "EngineCore.h"
#include "FileLock.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace qv {

inline constexpr const char *kRunPreparing = "preparing";
inline constexpr const char *kRunRunning = "running";
inline constexpr const char *kRunCheckpointing = "checkpointing";
inline constexpr const char *kRunCompleted = "completed";
inline constexpr const char *kRunCancelled = "cancelled";
inline constexpr const char *kRunFailed = "failed";
inline constexpr const char *kRunInterrupted = "interrupted";

bool isKnownRunState(const QString &state);
// "preparing", "running" or "checkpointing": the engine stopped without settling the run.
bool isUnsettledRunState(const QString &state);
// "run_" followed by a UUID in its 8-4-4-4-12 form, either case.
bool isRunId(const QString &name);

// The recipe a run trains with, read from the project manifest.
struct TrainingRecipe {
    double learningRate = 1e-5;
    qint64 maxIterations = 100;
    qint64 maxSequenceLength = 512;
    qint64 generationMaxTokens = 512;

    QJsonObject toJson() const;
    // Out-of-range values fail with "config.invalid".
    static Expected<TrainingRecipe> fromJson(const QJsonObject &object);
    static Expected<TrainingRecipe> fromManifest(const QJsonObject &manifest);
};

struct RunCheckpoint {
    qint64 step = 0;
    QString path;
    QString adapterSha256;

    QJsonObject toJson() const;
};

struct RunRecord {
    QString runId;
    QString state;
    QString createdAt;
    QString updatedAt;
    QString manifest;
    QString datasetRevision;
    QJsonObject modelIdentity;
    TrainingRecipe recipe;
    qint64 step = 0; // iterations done when the record was last written
    std::optional<RunCheckpoint> checkpoint;
    QString failure; // why a run failed, when it did

    QJsonObject toJson() const;
    static Expected<RunRecord> fromJson(const QJsonObject &object);
};

class RunStore {
public:
    explicit RunStore(QString runPath)
        : m_path(std::move(runPath))
    {
    }

    // Creates "<runsFolder>/run_<uuid>" holding the record; the record's id, times and
    // state ("preparing") are filled in. `lock` receives the run's lock, taken before the
    // folder has its name, so the run is never free while its creator trains it.
    static Expected<RunStore> create(const QString &runsFolder, RunRecord &record, FileLock &lock);

    const QString &path() const { return m_path; }
    QString adapterPath() const;
    // The run's lock, tried once; busy while another engine trains the run.
    FileLock tryLock() const;
    // Removes what a write that a kill interrupted left in the run's folder and its checkpoints
    // folder; for the holder of the run's lock.
    void removeUnfinishedWrites() const;

    // "run.not_found" when there is no run folder, "run.unreadable" when its record is bad.
    Expected<RunRecord> load() const;
    // Stamps updatedAt and replaces run.json atomically.
    Expected<void> save(RunRecord &record) const;

    Expected<RunCheckpoint> writeCheckpoint(qint64 step, const QJsonObject &adapterState) const;
    // The highest-step checkpoint whose files are complete and whose digest matches; stale
    // temporary folders are removed on the way.
    std::optional<RunCheckpoint> lastCompleteCheckpoint(qint64 maxStep) const;
    Expected<QJsonObject> readCheckpointAdapter(const RunCheckpoint &checkpoint) const;

    // Publishes "adapter/" with its weights and configuration in one rename.
    Expected<void> publishAdapter(const QJsonObject &weights, const QJsonObject &config) const;

    // Appends one line to metrics.jsonl; a line torn by an earlier kill is closed first.
    void appendMetrics(const QJsonObject &line) const;
    // Drops the metrics lines after `step` (and any torn line), so a run resumed from that
    // step's checkpoint records its steps once, in order.
    Expected<void> cutMetricsAfter(qint64 step) const;

private:
    QString m_path;
};

} // namespace qv
