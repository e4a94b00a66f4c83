#pragma once

// The engine's stand-in "model". It is not a language model: the base behaviour is a fixed,
// deterministic heuristic, and the trainable part is a retrieval adapter that answers a
// prompt with the answer of the most similar training prompt it has learned.
//
// Token rule, used for every budget: a token is a run of non-white-space characters.

#include "EngineCore.h"
#include "ProjectFiles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// Whitespace-separated tokens: the unit of every token budget.
QStringList budgetTokens(const QString &text);
// Lower-case letter/digit words: the unit of similarity and of token F1.
QStringList wordTokens(const QString &text);

// Scoring normalisation: trims, drops a leading <think>…</think> block and a surrounding
// code fence, and puts JSON into its canonical compact form.
QString normalizeAnswer(const QString &text);
// Token-level F1 of two texts, over wordTokens of their normalised forms (1 when both are
// empty).
double tokenF1(const QString &answer, const QString &expected);

struct GenerationBudget {
    qint64 maxTokens = 512; // most tokens the response may hold
    qint64 maxInputTokens = 512; // most tokens of the prompt that are read
};

struct Generation {
    QString response;
    bool inputTruncated = false;
};

// The trainable part. Each learning step visits a batch of training examples and
// strengthens them; an example answers prompts once its weight makes its similarity clear
// the threshold.
class RetrievalAdapter {
public:
    struct Entry {
        int index = 0; // position in the train split
        QString prompt;
        QString answer;
        double weight = 0.0; // 0..1
        bool cut = false; // the example was longer than the sequence budget
    };

    RetrievalAdapter() = default;
    RetrievalAdapter(double learningRate, qint64 maxSequenceLength);

    // One training iteration: a batch of the train split, visited in order, cyclically.
    // Returns true when a visited example had to be cut to the sequence budget.
    bool learnStep(const QList<DatasetExample> &train, qint64 step);

    // The best answer for a prompt, or nothing when no learned prompt is close enough.
    std::optional<QString> recall(const QString &prompt) const;

    const QList<Entry> &entries() const { return m_entries; }
    double learningRate() const { return m_learningRate; }
    qint64 maxSequenceLength() const { return m_maxSequenceLength; }

    QJsonObject toJson() const;
    static Expected<RetrievalAdapter> fromJson(const QJsonObject &object);

private:
    void rebuildIndex();
    void ensureIndex() const;
    double idf(const QString &word) const;

    struct Posting {
        int entry = 0; // position in m_entries
        double weight = 0.0; // the word's share of the entry's unit TF-IDF vector
    };

    double m_learningRate = 1e-5;
    qint64 m_maxSequenceLength = 512;
    QList<Entry> m_entries; // ordered by index
    // Derived from the entries, rebuilt on the first recall after a change.
    mutable bool m_indexDirty = true;
    mutable QHash<QString, QList<Posting>> m_postings;
    mutable QHash<QString, int> m_documentFrequency;
};

// Generates one response within the budgets. Without an adapter it is the base model.
class TextModel {
public:
    explicit TextModel(const RetrievalAdapter *adapter = nullptr)
        : m_adapter(adapter)
    {
    }
    Generation generate(const QString &prompt, const GenerationBudget &budget) const;

    // The base behaviour alone, on an already budgeted prompt.
    static QString baseAnswer(const QString &prompt);

private:
    const RetrievalAdapter *m_adapter;
};

// Mean (1 − token F1) of the model's answers over the scorable examples; 1 when none.
double validationLoss(
    const TextModel &model, const QList<DatasetExample> &examples, const GenerationBudget &budget);

// The adapter folder: "adapter.json" (the learned examples and weights) and
// "adapter_config.json" (format, recipe and base model).
inline constexpr const char *kAdapterWeightsFile = "adapter.json";
inline constexpr const char *kAdapterConfigFile = "adapter_config.json";
Expected<RetrievalAdapter> loadAdapterFolder(const QString &folder, QJsonObject *config = nullptr);

// The declared context of a model folder ("max_position_embeddings" of its config.json).
std::optional<qint64> declaredContext(const QString &modelFolder);

} // namespace qv
