#pragma once

// The settings editor's decisions without widgets: strict, locale-independent parsing of what
// is typed, the texts the fields start with, the message line and when "Apply" is possible.

#include "model_selection/WorkspaceSettingsDraft.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace parvel {

namespace SettingsParsing {

// The whole text as an optional sign and ASCII digits, within 64 bits; nothing else.
std::optional<qint64> wholeNumber(const QString &text);
// The whole text as a decimal in the C locale ("0.00001", "1e-05"); no blank, no grouping.
std::optional<double> decimal(const QString &text);
// A learning rate in its shortest round-trip digits ("1e-05", "0.0002"), never rounded to 0.
QString shortestText(double value);

} // namespace SettingsParsing

// What the four fields hold.
struct SettingsTexts {
    QString training;
    QString response;
    QString input;
    QString learningRate;
};
SettingsTexts initialTexts(const WorkspaceSettingsDraft &draft);

// The first text that cannot be read for `scope`; the hidden learning-rate field counts too,
// the hidden input field only while the input is limited.
std::optional<QString> parsingIssue(
    SettingsScope scope, const SettingsTexts &texts, bool limitsInput);

struct SettingsEditorModel {
    QString title;
    QString impact;
    std::optional<QString> message;
    bool applyEnabled = false;
    std::optional<QString> contextNote;
    QString guidedNote;
};

SettingsEditorModel settingsEditor(SettingsScope scope, const WorkspaceSettingsDraft &draft,
    const WorkspaceSettingsDraft &original, const SettingsTexts &texts,
    const std::optional<QString> &applyError, bool idle, std::optional<qint64> context,
    const QLocale &locale = QLocale());

} // namespace parvel
