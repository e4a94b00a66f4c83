#pragma once

#include "model/ModelSelectionDetails.h"

#include <QString>
#include <optional>

namespace parvel {

enum class CandidateAction { download, probe, accept };

struct CandidateActionButton {
    QString title;
    bool prominent = true;
    QString accessibilityIdentifier;
    bool enabled = true;
    CandidateAction action = CandidateAction::download;

    friend bool operator==(const CandidateActionButton &, const CandidateActionButton &) = default;
};

// The foot of the chooser: what the stage offers on the left and on the right.
struct CandidateActionRow {
    std::optional<CandidateActionButton> left;
    std::optional<CandidateActionButton> right;

    friend bool operator==(const CandidateActionRow &, const CandidateActionRow &) = default;
};

// `testBlocked`: the budget gives a reason against the current memory limit.
CandidateActionRow candidateActionRow(ModelSelectionStage stage, bool testBlocked);

struct ConfirmationContent {
    QString title;
    QString message;
    QString actionTitle;
    bool actionEnabled = true;

    friend bool operator==(const ConfirmationContent &, const ConfirmationContent &) = default;
};

ConfirmationContent downloadConfirmation(const std::optional<ModelSelectionDetails> &candidate);
ConfirmationContent probeConfirmation(
    qint64 memoryLimitMiB, qint64 timeoutSeconds, bool idle, bool testBlocked);

// The model-change confirmation asked for before results of the current model are cleared.
ConfirmationContent modelChangeConfirmation();
QString keepCurrentModelTitle();

// After the apply step: close only a chooser still on screen whose candidate the store took
// without an error.
bool dismissAfterApply(bool isPresented, bool candidateRemains, bool errorRecorded);

} // namespace parvel
