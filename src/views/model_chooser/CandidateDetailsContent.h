#pragma once

#include "catalog/ModelCatalogConfiguration.h"
#include "model/ModelSelectionDetails.h"
#include "model_selection/ModelProbeBudget.h"
#include "views/model_chooser/ModelHubLinks.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <vector>

namespace parvel {

class WorkspaceStore;

// What the candidate details read of the store beside the candidate itself.
struct CandidateDetailsInputs {
    ModelSelectionStage stage = ModelSelectionStage::download;
    qint64 memoryLimitMiB = 8192;
    qint64 timeoutSeconds = 120;
    ModelProbeBudget budget;
    bool changeRequiresConfirmation = false;
    bool idle = true;

    static CandidateDetailsInputs of(const WorkspaceStore &store, const QString &source);
};

enum class CandidateStatusTone { success, muted };

// A stepper over [minimum, maximum] by `step`, labelled with the value it shows.
struct LimitStepperContent {
    QString label;
    qint64 value = 0;
    qint64 minimum = 0;
    qint64 maximum = 0;
    qint64 step = 1;

    friend bool operator==(const LimitStepperContent &, const LimitStepperContent &) = default;
};

struct TestLimitsContent {
    // The suggestion row, only with a suggestion.
    std::optional<QString> limitText;
    // "Use Suggested (…)" while the limit differs from the suggestion.
    std::optional<QString> suggestionButtonTitle;
    bool suggestedForThisMac = false;
    // The suggestion button and the whole "Test limits" section.
    bool enabled = true;
    std::optional<LimitStepperContent> memoryStepper;
    LimitStepperContent timeStepper;
    QString note;
    std::optional<QString> warning;

    friend bool operator==(const TestLimitsContent &, const TestLimitsContent &) = default;
};

struct CandidateDetailsContent {
    QString title;
    QString status;
    CandidateStatusTone statusTone = CandidateStatusTone::muted;
    std::vector<std::pair<QString, QString>> facts;
    QString architectureLine;
    QString revisionLine;
    std::optional<QString> folderLine;
    std::optional<QUrl> modelCardAddress;
    // Only for a model that is not local, and only where the hub's pages are configured.
    std::optional<QUrl> providerTermsAddress;
    std::optional<QUrl> providerPrivacyAddress;
    std::optional<QString> licenseNotice;
    std::optional<TestLimitsContent> testLimits;
    std::optional<QString> technicalNote;
    std::optional<QString> changeNote;

    friend bool operator==(const CandidateDetailsContent &, const CandidateDetailsContent &)
        = default;
};

CandidateDetailsContent candidateDetailsContent(const ModelSelectionDetails &candidate,
    const CandidateDetailsInputs &inputs, const ModelHubPages &hub);

} // namespace parvel
