/*
 * Answers prompts from a table of learned examples instead of a neural network. Training steps
 * copy examples into a RetrievalAdapter and raise their weights; a recall compares the prompt with
 * the learned prompts by TF-IDF cosine similarity, scales that by the weight, and adapts the best
 * answer to the new prompt. When nothing scores high enough, generate falls back to an echo of the
 * prompt's end. Budgets count white-space tokens, while matching and scoring use lower-case words
 * of letters and digits. The word index is derived from the entries, so a change to the set of
 * entries must mark it dirty before the next recall.
 */
#include "TextModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace qv {

namespace {

// The gain per visit is the learning rate divided by this and by kVisitsToLearn, so at 1e-5 a
// visit adds 0.5 to an example's weight.
constexpr double kReferenceLearningRate = 1e-5;
// At the reference learning rate an example is fully learned after this many visits.
constexpr double kVisitsToLearn = 2.0;
// Examples visited by one training iteration.
constexpr qint64 kBatchSize = 4;
// Below this weighted cosine similarity the adapter leaves the prompt to the base model.
constexpr double kRecallThreshold = 0.35;
// Counted in white-space tokens, because keepLastTokens does the cutting.
constexpr int kBaseAnswerWords = 12;
// Written by toJson and required by fromJson, so changing it makes adapters that are already saved
// unreadable.
constexpr auto kAdapterFormat = "qv-retrieval-adapter";

// A half-open range of positions in the source text: end is one past the last character.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Splits at white space alone, so punctuation stays with its word: "Hello, world!" has two tokens.
// The budgets are measured in these tokens.
QList<Span> tokenSpans(const QString &text)
{
    QList<Span> spans;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype begin = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        spans.append({ begin, i });
    }
    return spans;
}

// Keeps the first n tokens with the white space between them as it was.
QString keepFirstTokens(const QString &text, qint64 n, bool *cut)
{
    const QList<Span> spans = tokenSpans(text);
    // Text within the limit still loses its outer white space, so both outcomes begin and end on a
    // token. This test comes before the one for n <= 0, so empty text with a limit of 0 counts as
    // uncut.
    if (spans.size() <= n) {
        *cut = false;
        return text.trimmed();
    }
    *cut = true;
    // Also keeps n - 1 below from being a negative index.
    if (n <= 0)
        return {};
    return text.mid(spans.first().begin, spans.at(n - 1).end - spans.first().begin);
}

// The counterpart of keepFirstTokens that drops the beginning: with n = 2, "a b  c" becomes "b
// c", inner spaces kept.
QString keepLastTokens(const QString &text, qint64 n, bool *cut)
{
    const QList<Span> spans = tokenSpans(text);
    if (spans.size() <= n) {
        *cut = false;
        return text.trimmed();
    }
    *cut = true;
    if (n <= 0)
        return {};
    const Span first = spans.at(spans.size() - n);
    return text.mid(first.begin, spans.last().end - first.begin);
}

// The positions point into the original text, so a caller can cut out or replace a word in its
// original case while comparing by the lower-case form.
struct WordSpan {
    qsizetype begin = 0;
    qsizetype end = 0;
    QString lower;
};

// Anything but a letter or digit separates words, so "don't" gives "don" and "t", and punctuation
// never affects a match.
QList<WordSpan> wordSpans(const QString &text)
{
    QList<WordSpan> words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && !text.at(i).isLetterOrNumber())
            ++i;
        if (i >= n)
            break;
        const qsizetype begin = i;
        while (i < n && text.at(i).isLetterOrNumber())
            ++i;
        words.append({ begin, i, text.mid(begin, i - begin).toLower() });
    }
    return words;
}

// Rebuilds objects and arrays recursively, so that two answers differing only in key order or
// spacing serialize to the same text. Array order carries meaning in JSON and is kept.
QJsonValue canonicalJson(const QJsonValue &value)
{
    // QJsonObject keeps its keys sorted, so rebuilding is enough for a canonical order.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), canonicalJson(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &element : value.toArray())
            out.append(canonicalJson(element));
        return out;
    }
    return value;
}

// The words a prompt has that the other has not, each once, in order of appearance.
QList<WordSpan> exclusiveWords(const QList<WordSpan> &words, const QSet<QString> &other)
{
    // Only the first appearance of a word is kept, so the sizes compared in carryOver are counts
    // of distinct words.
    QList<WordSpan> out;
    QSet<QString> seen;
    for (const WordSpan &word : words) {
        if (other.contains(word.lower) || seen.contains(word.lower))
            continue;
        seen.insert(word.lower);
        out.append(word);
    }
    return out;
}

QSet<QString> wordSet(const QList<WordSpan> &words)
{
    QSet<QString> set;
    for (const WordSpan &word : words)
        set.insert(word.lower);
    return set;
}

// When the query differs from the learned prompt by the same number of distinct words, the
// learned answer's copies of the learned prompt's words are replaced by the query's words,
// pairwise in order. This carries a learned answer's shape over to a new subject.
QString carryOver(const QString &learnedPrompt, const QString &learnedAnswer, const QString &query)
{
    // Example: the learned prompt "Write a greeting for Anna" with the answer "Hello Anna!" and
    // the query "Write a greeting for Ben" give removed = [Anna] and added = [Ben], so the result
    // is "Hello Ben!".
    const QList<WordSpan> learnedWords = wordSpans(learnedPrompt);
    const QList<WordSpan> queryWords = wordSpans(query);
    const QList<WordSpan> removed = exclusiveWords(learnedWords, wordSet(queryWords));
    const QList<WordSpan> added = exclusiveWords(queryWords, wordSet(learnedWords));
    // Without equal counts there is no pairing to follow, and with nothing removed there is
    // nothing to replace; the learned answer is then returned as it is.
    if (removed.isEmpty() || removed.size() != added.size())
        return learnedAnswer;
    // Keyed by the lower-case learned word, so any casing in the answer matches; the value is
    // taken from the query with its own casing.
    QHash<QString, QString> replacement;
    for (qsizetype i = 0; i < removed.size(); ++i) {
        const WordSpan &word = added.at(i);
        replacement.insert(removed.at(i).lower, query.mid(word.begin, word.end - word.begin));
    }
    // One pass over the learned answer's own words: inserted text is not scanned again, so
    // swapping two words cannot replace one of them twice. The text between replaced words is
    // copied unchanged.
    QString out;
    qsizetype last = 0;
    for (const WordSpan &word : wordSpans(learnedAnswer)) {
        const auto it = replacement.constFind(word.lower);
        if (it == replacement.constEnd())
            continue;
        out += QStringView(learnedAnswer).mid(last, word.begin - last);
        out += it.value();
        last = word.end;
    }
    out += QStringView(learnedAnswer).mid(last);
    return out;
}

} // namespace

// The same split that the cutting functions use, so a count of these tokens agrees with what
// keepFirstTokens keeps.
QStringList budgetTokens(const QString &text)
{
    QStringList tokens;
    for (const Span &span : tokenSpans(text))
        tokens.append(text.mid(span.begin, span.end - span.begin));
    return tokens;
}

QStringList wordTokens(const QString &text)
{
    QStringList words;
    for (const WordSpan &word : wordSpans(text))
        words.append(word.lower);
    return words;
}

// Peels an answer in a fixed order, since each layer can hide the next: a leading think block,
// then a code fence, then JSON. A fenced block tagged json that holds {"b":1, "a":2} ends as
// {"a":2,"b":1}. Text that fits none of these forms is only trimmed.
QString normalizeAnswer(const QString &text)
{
    QString out = text.trimmed();
    static const QString thinkOpen = QStringLiteral("<think>");
    static const QString thinkClose = QStringLiteral("</think>");
    if (out.startsWith(thinkOpen)) {
        // A block that was opened but not closed stays in the text, as there is no telling where
        // the answer starts.
        const qsizetype close = out.indexOf(thinkClose);
        if (close >= 0)
            out = out.mid(close + thinkClose.size()).trimmed();
    }
    static const QString fence = QStringLiteral("```");
    // Six characters are the least that hold an opening and a closing fence without the two
    // sharing backticks.
    if (out.size() >= 6 && out.startsWith(fence) && out.endsWith(fence)) {
        // The rest of the opening line, such as a language tag, is dropped with the fence. A fence
        // with no line break is left alone.
        const qsizetype firstBreak = out.indexOf(QLatin1Char('\n'));
        if (firstBreak >= 0 && firstBreak < out.size() - 3)
            out = out.mid(firstBreak + 1, out.size() - 3 - (firstBreak + 1)).trimmed();
    }
    if (out.startsWith(QLatin1Char('{')) || out.startsWith(QLatin1Char('['))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
        // Text that only looks like JSON stays as it was and is compared as plain words.
        if (error.error == QJsonParseError::NoError) {
            const QJsonValue canonical = canonicalJson(
                document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
            const QJsonDocument rebuilt = canonical.isObject() ? QJsonDocument(canonical.toObject())
                                                               : QJsonDocument(canonical.toArray());
            out = QString::fromUtf8(rebuilt.toJson(QJsonDocument::Compact));
        }
    }
    return out;
}

// Word overlap as the harmonic mean of precision and recall, from 0 to 1, ignoring word order.
// "the red car" against "a red car" shares 2 of 3 words on both sides, which gives 2/3.
double tokenF1(const QString &answer, const QString &expected)
{
    const QStringList a = wordTokens(normalizeAnswer(answer));
    const QStringList e = wordTokens(normalizeAnswer(expected));
    // Two answers without words agree fully; one without words against one with words shares
    // nothing. Both cases must leave here, before the divisions by the word counts.
    if (a.isEmpty() && e.isEmpty())
        return 1.0;
    if (a.isEmpty() || e.isEmpty())
        return 0.0;
    // Each expected word can be matched as often as it occurs there and no more: "red red" against
    // "red" has one common word, so precision is 0.5 and recall 1.
    QHash<QString, int> counts;
    for (const QString &word : e)
        ++counts[word];
    int common = 0;
    for (const QString &word : a) {
        auto it = counts.find(word);
        if (it != counts.end() && it.value() > 0) {
            --it.value();
            ++common;
        }
    }
    // Precision and recall would both be 0, and the formula below would divide 0 by 0.
    if (common == 0)
        return 0.0;
    const double precision = double(common) / double(a.size());
    const double recall = double(common) / double(e.size());
    return 2.0 * precision * recall / (precision + recall);
}

// ---------------------------------------------------------------------------------------

RetrievalAdapter::RetrievalAdapter(double learningRate, qint64 maxSequenceLength)
    : m_learningRate(learningRate)
    , m_maxSequenceLength(maxSequenceLength)
{
}

// Visits the next batch of examples and returns whether any of them was cut to fit the sequence
// budget, including those cut at an earlier visit. Which examples a step visits depends only on
// its number and the list, so continuing at the right step with the same list in the same order
// carries on the sequence.
bool RetrievalAdapter::learnStep(const QList<DatasetExample> &train, qint64 step)
{
    // Steps count from 1; a step of 0 would give negative visit numbers, and an empty list would
    // make the modulo below divide by zero.
    if (train.isEmpty() || step < 1)
        return false;
    // A smaller learning rate needs more visits before an example is fully learned.
    const double gain
        = std::clamp(m_learningRate / kReferenceLearningRate / kVisitsToLearn, 0.02, 1.0);
    // The limits on the gain mean one visit is enough from a rate of 2e-5 upwards, while a very
    // small rate still adds 0.02 and needs about fifty visits.
    bool anyCut = false;
    // With 6 examples, step 1 visits 0 to 3 and step 2 visits 4, 5, 0 and 1. With fewer than 4
    // examples, a single step visits some of them more than once.
    for (qint64 visit = (step - 1) * kBatchSize; visit < step * kBatchSize; ++visit) {
        const int index = int(visit % train.size());
        const DatasetExample &example = train.at(index);
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), index,
            [](const Entry &entry, int value) { return entry.index < value; });
        if (it == m_entries.end() || it->index != index) {
            // The sequence budget covers prompt and answer together; the end is what is cut.
            Entry entry;
            // The position in the training list identifies the example; entries stay sorted by it,
            // which the binary search above relies on.
            entry.index = index;
            bool promptCut = false;
            entry.prompt = keepFirstTokens(example.prompt, m_maxSequenceLength, &promptCut);
            // With a limit of 5 and a prompt of 3 tokens, 2 are left for the answer; a prompt that
            // fills the limit leaves an empty answer.
            const qint64 left
                = std::max<qint64>(0, m_maxSequenceLength - budgetTokens(entry.prompt).size());
            bool answerCut = false;
            entry.answer = keepFirstTokens(example.answer, left, &answerCut);
            entry.cut = promptCut || answerCut;
            // Inserting can invalidate the old iterator, so the returned one is used for the
            // weight below. Inserting at the place the search found keeps the order.
            it = m_entries.insert(it, entry);
            // A new prompt changes the word statistics; weights alone never touch the index.
            rebuildIndex();
        }
        // The weight stops at 1, so further visits to a learned example change nothing.
        it->weight = std::min(1.0, it->weight + gain);
        anyCut = anyCut || it->cut;
    }
    return anyCut;
}

// Smoothed inverse document frequency: a word found in all of the learned prompts weighs 1, and
// rarer ones weigh more. With 3 entries, an unknown word gets ln(4/1) + 1, about 2.39. The added
// ones avoid a division by zero.
double RetrievalAdapter::idf(const QString &word) const
{
    const double n = double(m_entries.size());
    const double df = double(m_documentFrequency.value(word, 0));
    return std::log((1.0 + n) / (1.0 + df)) + 1.0;
}

void RetrievalAdapter::rebuildIndex()
{
    // Built lazily: training changes the adapter every step but only the loss and the
    // predictions read it.
    m_indexDirty = true;
}

// Rebuilds the document frequencies and postings from the entries if they changed since the last
// build. It is const because it only refreshes cached data that follows from the entries.
void RetrievalAdapter::ensureIndex() const
{
    if (!m_indexDirty)
        return;
    m_indexDirty = false;
    m_documentFrequency.clear();
    m_postings.clear();
    // Ordered maps keep every floating-point sum in one fixed order, so the same adapter
    // always recalls the same answer, in every process.
    std::vector<std::map<QString, double>> vectors(size_t(m_entries.size()));
    // Must finish for all entries before the next loop, because idf reads the completed document
    // frequencies. A word repeated in one prompt raises its count there but its document frequency
    // by just one.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        for (const QString &word : wordTokens(m_entries.at(i).prompt))
            vectors[size_t(i)][word] += 1.0;
        for (const auto &[word, count] : vectors[size_t(i)])
            ++m_documentFrequency[word];
    }
    // Scales each prompt's vector to length 1, so that long prompts gain no advantage and a dot
    // product with a query needs dividing only by the query's length.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        std::map<QString, double> &vector = vectors[size_t(i)];
        double norm = 0.0;
        for (auto &[word, value] : vector) {
            value *= idf(word);
            norm += value * value;
        }
        norm = std::sqrt(norm);
        // The posting holds the entry's position in m_entries, not its training index; a recall
        // uses it to address its score array.
        for (const auto &[word, value] : vector)
            m_postings[word].append({ int(i), norm > 0.0 ? value / norm : 0.0 });
    }
}

// Returns the adapted answer of the best matching entry, or nothing when the base model should
// answer.
std::optional<QString> RetrievalAdapter::recall(const QString &prompt) const
{
    if (m_entries.isEmpty())
        return std::nullopt;
    // Has to come before the idf calls below, which read the document frequencies it builds.
    ensureIndex();
    std::map<QString, double> query;
    for (const QString &word : wordTokens(prompt))
        query[word] += 1.0;
    double norm = 0.0;
    // Words that no learned prompt has still add to the length, so unfamiliar content in a query
    // lowers its score against all entries.
    for (auto &[word, value] : query) {
        value *= idf(word);
        norm += value * value;
    }
    norm = std::sqrt(norm);
    // A prompt without letters or digits has no vector to compare, and dividing by its length
    // would fail.
    if (norm <= 0.0)
        return std::nullopt;

    // Postings let the loop touch only the entries that share a word with the query; the others
    // keep 0.
    std::vector<double> dots(size_t(m_entries.size()), 0.0);
    for (const auto &[word, value] : query) {
        const auto postings = m_postings.constFind(word);
        if (postings == m_postings.constEnd())
            continue;
        for (const Posting &posting : *postings)
            dots[size_t(posting.entry)] += value * posting.weight;
    }
    // Starting from 0 means an entry that shares no word is not chosen, and best stays -1.
    double bestScore = 0.0;
    qsizetype best = -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Similarity times learned weight: an identical prompt after one visit at the reference
        // rate scores 1 x 0.5 and passes the threshold of 0.35, while at a weight of 0.3 even an
        // identical prompt is left to the base model.
        const double score = dots[size_t(i)] / norm * m_entries.at(i).weight;
        // Ties go to the earlier example, so recall is deterministic.
        if (score > bestScore + 1e-12) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0 || bestScore < kRecallThreshold)
        return std::nullopt;
    const Entry &entry = m_entries.at(best);
    return carryOver(entry.prompt, entry.answer, prompt);
}

// Saves the entries and settings but not the word index, which fromJson has rebuilt from the
// entries.
QJsonObject RetrievalAdapter::toJson() const
{
    QJsonArray entries;
    for (const Entry &entry : m_entries) {
        entries.append(QJsonObject { { QStringLiteral("index"), entry.index },
            { QStringLiteral("prompt"), entry.prompt }, { QStringLiteral("answer"), entry.answer },
            { QStringLiteral("weight"), entry.weight }, { QStringLiteral("cut"), entry.cut } });
    }
    return QJsonObject { { QStringLiteral("format"), QString::fromLatin1(kAdapterFormat) },
        { QStringLiteral("format_version"), 1 },
        { QStringLiteral("learning_rate"), m_learningRate },
        { QStringLiteral("max_sequence_length"), double(m_maxSequenceLength) },
        { QStringLiteral("entries"), entries } };
}

// Rejects the whole adapter at the first bad entry instead of loading a part of it.
Expected<RetrievalAdapter> RetrievalAdapter::fromJson(const QJsonObject &object)
{
    const auto invalid = [] {
        return std::unexpected(OperationError { QStringLiteral("adapter.invalid"),
            QStringLiteral("The adapter files are not readable.") });
    };
    if (object.value(QStringLiteral("format")).toString() != QString::fromLatin1(kAdapterFormat)
        || object.value(QStringLiteral("format_version")).toDouble() != 1.0
        || !object.value(QStringLiteral("learning_rate")).isDouble()
        || !object.value(QStringLiteral("max_sequence_length")).isDouble()
        || !object.value(QStringLiteral("entries")).isArray())
        return invalid();
    RetrievalAdapter adapter(object.value(QStringLiteral("learning_rate")).toDouble(),
        qint64(object.value(QStringLiteral("max_sequence_length")).toDouble()));
    // Starting at -1 makes 0 the lowest index accepted.
    int previous = -1;
    for (const QJsonValue &value : object.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject e = value.toObject();
        if (!value.isObject() || !e.value(QStringLiteral("index")).isDouble()
            || !e.value(QStringLiteral("prompt")).isString()
            || !e.value(QStringLiteral("answer")).isString()
            || !e.value(QStringLiteral("weight")).isDouble())
            return invalid();
        Entry entry;
        // An index that is not a whole number in int range becomes -1, which the order check below
        // rejects.
        entry.index = e.value(QStringLiteral("index")).toInt(-1);
        entry.prompt = e.value(QStringLiteral("prompt")).toString();
        entry.answer = e.value(QStringLiteral("answer")).toString();
        entry.weight = e.value(QStringLiteral("weight")).toDouble();
        entry.cut = e.value(QStringLiteral("cut")).toBool();
        // Strictly rising indexes rule out duplicates and keep the order that learnStep searches
        // by; weights must stay within the 0 to 1 that training produces.
        if (entry.index <= previous || entry.weight < 0.0 || entry.weight > 1.0
            || !std::isfinite(entry.weight))
            return invalid();
        previous = entry.index;
        adapter.m_entries.append(entry);
    }
    // The entries were appended directly, so the index has to be marked for building before the
    // first recall.
    adapter.rebuildIndex();
    return adapter;
}

// ---------------------------------------------------------------------------------------

QString TextModel::baseAnswer(const QString &prompt)
{
    // The untrained model restates the end of the prompt: the last sentence, at most a
    // dozen words, without its closing punctuation.
    QString text = prompt.trimmed();
    // Closing marks go first; otherwise the search below would find the final one and leave an
    // empty last sentence.
    while (!text.isEmpty() && QStringLiteral("?!.:;").contains(text.back()))
        text.chop(1);
    // The sentence starts after the last remaining mark or line break. A mark that is absent gives
    // -1 + 1 = 0, the start of the text. "Be brief. What is the capital of France?" yields "What
    // is the capital of France".
    qsizetype start = 0;
    for (const QChar mark :
        { QLatin1Char('.'), QLatin1Char('?'), QLatin1Char('!'), QLatin1Char('\n') })
        start = std::max(start, text.lastIndexOf(mark) + 1);
    bool cut = false;
    return keepLastTokens(text.mid(start), kBaseAnswerWords, &cut);
}

// Cuts the prompt to the input budget, recalls or falls back, then cuts the answer to the output
// budget. Negative budgets count as 0.
Generation TextModel::generate(const QString &prompt, const GenerationBudget &budget) const
{
    Generation generation;
    // An overlong prompt loses its beginning here, whereas learnStep cuts a prompt at its end.
    const QString input = keepLastTokens(
        prompt, std::max<qint64>(0, budget.maxInputTokens), &generation.inputTruncated);
    std::optional<QString> recalled;
    if (m_adapter)
        recalled = m_adapter->recall(input);
    // Without an adapter, or when its recall finds no match, the base answer is used, built from
    // the same shortened input.
    const QString raw = recalled ? *recalled : baseAnswer(input);
    bool outputCut = false;
    generation.response = keepFirstTokens(raw, std::max<qint64>(0, budget.maxTokens), &outputCut);
    return generation;
}

// The mean of 1 - F1 over the scorable examples, so 0 is a perfect match and 1 the worst: F1
// scores of 1 and 0.5 give a loss of 0.25.
double validationLoss(
    const TextModel &model, const QList<DatasetExample> &examples, const GenerationBudget &budget)
{
    double sum = 0.0;
    int count = 0;
    for (const DatasetExample &example : examples) {
        if (!example.scorable)
            continue;
        sum += 1.0 - tokenF1(model.generate(example.prompt, budget).response, example.answer);
        ++count;
    }
    // With nothing to score the loss is the worst value, so an empty validation set does not look
    // like a perfect one.
    return count == 0 ? 1.0 : sum / count;
}

// Reads the weights and, if config is not null, the configuration too. A missing folder is told
// apart from unreadable files by the error code.
Expected<RetrievalAdapter> loadAdapterFolder(const QString &folder, QJsonObject *config)
{
    if (!QFileInfo(folder).isDir())
        return std::unexpected(OperationError { QStringLiteral("adapter.missing"),
            QStringLiteral("The adapter folder does not exist.") });
    auto weights
        = readJsonObjectFile(QDir(folder).filePath(QString::fromLatin1(kAdapterWeightsFile)));
    if (!weights)
        return std::unexpected(OperationError { QStringLiteral("adapter.invalid"),
            QStringLiteral("The adapter files are not readable.") });
    // Filled before the weights are checked by fromJson, so the caller may find config set even
    // though the call returns an error.
    if (config) {
        auto configObject
            = readJsonObjectFile(QDir(folder).filePath(QString::fromLatin1(kAdapterConfigFile)));
        if (!configObject)
            return std::unexpected(OperationError { QStringLiteral("adapter.invalid"),
                QStringLiteral("The adapter files are not readable.") });
        *config = *configObject;
    }
    return RetrievalAdapter::fromJson(*weights);
}

// The context length the model's config.json declares, or nothing when the file or a usable value
// is absent.
std::optional<qint64> declaredContext(const QString &modelFolder)
{
    auto config = readJsonObjectFile(QDir(modelFolder).filePath(QStringLiteral("config.json")));
    if (!config)
        return std::nullopt;
    const QJsonValue value = config->value(QStringLiteral("max_position_embeddings"));
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Accepts whole numbers from 2 up. The upper bound lies below 2^53, where a double still holds
    // whole numbers exactly, so the conversion to qint64 loses nothing; 2048.5 is refused rather
    // than rounded.
    if (d != std::floor(d) || d < 2 || d > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

} // namespace qv
