#pragma once

// A temporary project driven through the real engine: created, given the sample dataset and
// the bundled hub's model, and then baseline, training and evaluation as the application
// sends them.

#include "support/BuiltEngineFiles.h"
#include "support/EngineProcessDriver.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace parvel::test {

struct Evaluation {
    QString predictions; // the predictions file
    QString evaluationFile; // "<folder>/evaluation.json"
    QJsonObject metrics;
};

class JourneyProject {
public:
    JourneyProject();

    // Starts the engine, creates the project, inspects the sample dataset and fetches the
    // pinned model. Returns an empty text on success, else what failed.
    QString setUp();
    // A fresh engine process on the same project (after a kill, for example).
    QString restartEngine();
    // Inspects another dataset folder into the project; later requests use its revision.
    QString useDataset(const QString &folder);
    // Renames the project folder, as a user moving it would; paths follow it.
    bool moveProject(const QString &newName);

    EngineProcessDriver &engine() { return *m_engine; }
    QString projectPath() const { return m_project; }
    QString manifest() const { return m_project + QStringLiteral("/quorvane.yaml"); }
    QString runsFolder() const { return m_project + QStringLiteral("/.quorvane/runs"); }
    QString datasetRevision() const { return m_revision; }
    QString modelCache() const { return m_modelCache; }

    // "project.configure" with the training form.
    EngineReply configureTraining(int iterations, double learningRate = 1e-5,
        int sequenceLength = 512, int generationTokens = 64);
    // "project.configure" with the evaluation form, then "predict.run" and "eval.run".
    // Empty evaluation on failure; `failure` then says why.
    Evaluation evaluate(
        const QString &label, const QString &adapter, QString *failure, int generationTokens = 64);

    QJsonObject trainParams() const;
    QJsonObject predictParams(
        const QString &destination, int maxTokens, const QString &adapter = {}) const;
    QJsonObject resumeParams(const QString &runPath) const;
    QJsonObject compareParams(const Evaluation &baseline, const Evaluation &candidate) const;
    QJsonObject packageParams(const QString &adapter, const QString &evaluation) const;

private:
    QTemporaryDir m_root;
    std::unique_ptr<EngineProcessDriver> m_engine;
    QString m_project;
    QString m_revision;
    QString m_modelCache;
};

// A test on a project set up afresh, whose engine never writes a line the application would
// refuse.
class JourneyProjectTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    EngineProcessDriver &engine() { return project.engine(); }

    JourneyProject project;
};

// Long enough for any training of the tests.
inline constexpr int kTrainTimeoutMs = 60000;

// Request ids of the form the application gives trainings and resumed trainings.
QString trainId();
QString resumeId();

// The "training.metrics" data of a reply, in order.
QList<QJsonObject> metricsOf(const EngineReply &reply);
// The run's recorded state by "run.status", or "error <code>".
QString stateOf(EngineProcessDriver &engine, const QString &runPath);
// Reads frames until an event of the request matches; the frames read on the way are dropped.
// Nothing when the request ended first or the time ran out.
std::optional<QJsonObject> waitForEvent(EngineProcessDriver &engine, const QString &id,
    const std::function<bool(const QJsonObject &)> &matches, int timeoutMs = kTrainTimeoutMs);
bool isEvent(const QJsonObject &frame, const char *name);
bool isTransitionTo(const QJsonObject &frame, const char *state);

// The bundled sample dataset (train/valid/test JSON Lines).
QString sampleDatasetFolder();

// A new lower-case UUID text.
QString lowerUuid();

} // namespace parvel::test
