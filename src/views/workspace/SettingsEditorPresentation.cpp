/*
 * Decides what the settings editor shows and when it can apply, as free functions that keep no
 * state. initialTexts() writes a draft into field texts, the SettingsParsing functions read typed
 * text back, and parsingIssue() reports the first text that fails. settingsEditor() combines that
 * result with the draft's own validation into one model. Field texts use C-locale number forms in
 * both directions; the caller's locale is used only in the notes.
 */
#include "views/workspace/SettingsEditorPresentation.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace parvel {

namespace SettingsParsing {

std::optional<qint64> wholeNumber(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars takes no "+".
    if (*begin == '+')
        ++begin;
    qint64 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Overflow sets the error: 9223372036854775808 is one above the largest qint64 and is refused.
    // The stop check catches a trailing line break, which "$" in the pattern lets through.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<double> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Blanks and commas are refused before the conversion, so "1,000" or "0.1 " fails whatever the
    // conversion would accept.
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char(','))
            return std::nullopt;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString shortestText(double value)
{
    // The shortest digits that read back as the same double, written as the standard
    // conversion writes them: exponent form below 0.0001 and from 2^53 on, plain otherwise.
    const double magnitude = std::fabs(value);
    // Zero is excluded so that it stays "0". The lower bound is strict: 0.0001 stays plain, while
    // 0.00001 becomes "1e-05".
    const bool exponent = std::isfinite(value) && value != 0
        && (magnitude < 0.0001 || magnitude >= 9007199254740992.0);
    return QString::number(value, exponent ? 'e' : 'f', QLocale::FloatingPointShortest);
}

} // namespace SettingsParsing

SettingsTexts initialTexts(const WorkspaceSettingsDraft &draft)
{
    // The values follow the field order of SettingsTexts: training, response, input, learning
    // rate. QString::number() adds no grouping, so wholeNumber() can read the budgets back.
    return { QString::number(draft.trainingTokens), QString::number(draft.responseTokens),
        QString::number(draft.inputTokens), SettingsParsing::shortestText(draft.learningRate) };
}

std::optional<QString> parsingIssue(
    SettingsScope scope, const SettingsTexts &texts, bool limitsInput)
{
    using namespace SettingsParsing;
    if (scope == SettingsScope::training) {
        if (!wholeNumber(texts.training))
            return QStringLiteral("Enter a whole number for the training token budget.");
        if (!decimal(texts.learningRate))
            return QStringLiteral("Enter a number for the learning rate, such as 0.00001.");
        return std::nullopt;
    }
    // With limitsInput false, a response of "512" and an empty input text pass.
    if (!wholeNumber(texts.response) || (limitsInput && !wholeNumber(texts.input)))
        return QStringLiteral("Enter whole numbers for token budgets.");
    return std::nullopt;
}

SettingsEditorModel settingsEditor(SettingsScope scope, const WorkspaceSettingsDraft &draft,
    const WorkspaceSettingsDraft &original, const SettingsTexts &texts,
    const std::optional<QString> &applyError, bool idle, std::optional<qint64> context,
    const QLocale &locale)
{
    SettingsEditorModel model;
    model.title = scope == SettingsScope::training ? QStringLiteral("Training recipe")
                                                   : QStringLiteral("Evaluation settings");
    model.impact = draft.impact(original, scope);
    const std::optional<QString> parsing = parsingIssue(scope, texts, draft.limitsInput);
    const std::optional<QString> validation = draft.validationIssue(scope, context);
    // Only one message is shown: unreadable text comes first, then an invalid draft, then the last
    // apply error.
    model.message = parsing ? parsing : validation ? validation : applyError;
    // applyError does not count here, so a failed apply can be tried again without changing the
    // draft.
    model.applyEnabled = idle && !(draft == original) && !parsing && !validation;
    if (context)
        model.contextNote = QStringLiteral("Declared model context: ") + locale.toString(*context)
            + QStringLiteral(" tokens. This is not a measured memory guarantee.");
    model.guidedNote = QStringLiteral("Current recipe: ") + QString::number(draft.iterations)
        + QStringLiteral(" iterations · learning rate ") + locale.toString(draft.learningRate)
        + QStringLiteral(". Switch to Expert to adjust these values.");
    return model;
}

} // namespace parvel
