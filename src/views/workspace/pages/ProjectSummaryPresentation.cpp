/*
 * Reduces the state of a workspace store to plain values for a view to draw. The stage walk and
 * the answer cards see the stages through a status lookup, so they can run without a store.
 * ProjectSummaryPresentation::of builds that lookup from the store's readiness, runs the walk
 * first and picks the next step from its result.
 */
#include "views/workspace/pages/ProjectSummaryPresentation.h"

#include "views/workspace/StagePresentation.h"
#include "workspace/WorkspaceStore.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace parvel {

std::optional<WorkspaceSection> nextSection(const StageStatusLookup &status)
{
    const bool trainComplete = status(WorkspaceSection::train) == WorkflowStageStatus::complete;
    // Starting one past begin() needs supportedJourney to hold at least one entry. The order of
    // that list decides which of several unfinished stages is named.
    for (auto it = std::next(supportedJourney.begin()); it != supportedJourney.end(); ++it) {
        const WorkspaceSection section = *it;
        // With train complete and compare still open, an unfinished configure does not stop the
        // walk; while train is open, configure is tested like the others.
        if (section == WorkspaceSection::configure && trainComplete)
            continue;
        if (status(section) != WorkflowStageStatus::complete)
            return section;
    }
    return std::nullopt;
}

std::optional<NextStepTexts> nextStepTexts(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::dataHealth:
        return NextStepTexts { u"Make the data trustworthy"_s,
            u"Inspect the examples and freeze an immutable dataset revision."_s, u"Data"_s };
    case WorkspaceSection::baseline:
        return NextStepTexts { u"Measure before changing anything"_s,
            u"Create the reference score that makes later improvement meaningful."_s,
            u"Baseline"_s };
    case WorkspaceSection::configure:
        return NextStepTexts { u"Choose how the model should learn"_s,
            u"Start guided or open the bounded expert controls."_s, u"Recipe"_s };
    case WorkspaceSection::train:
        return NextStepTexts { u"Run the local experiment"_s,
            u"Fine-tune the pinned model while Parvel preserves recovery state."_s, u"Train"_s };
    case WorkspaceSection::compare:
        return NextStepTexts { u"Find out what actually changed"_s,
            u"Put baseline and candidate evidence side by side."_s, u"Compare"_s };
    case WorkspaceSection::export_:
        return NextStepTexts { u"Package the result and its proof"_s,
            u"Carry the adapter, evaluation, provenance, and license together."_s, u"Export"_s };
    case WorkspaceSection::project:
    case WorkspaceSection::documents:
        break;
    }
    return std::nullopt;
}

std::array<std::optional<ProjectAnswerCard>, 3> answerCards(const StageStatusLookup &status)
{
    struct Slot {
        WorkspaceSection section;
        ProjectAnswerCard card;
    };
    // A card's position here is its index in the result. An unfinished stage leaves its position
    // empty rather than moving later cards up, and ProjectSummaryView pairs its card widgets by
    // the same index.
    static const std::array<Slot, 3> slots { {
        { WorkspaceSection::dataHealth,
            { u"Is my data usable?"_s, u"Dataset revision ready"_s, u"checkmark.shield"_s } },
        { WorkspaceSection::compare,
            { u"Did the model improve?"_s, u"Comparison available"_s,
                u"chart.line.uptrend.xyaxis"_s } },
        { WorkspaceSection::export_,
            { u"Can I take it with me?"_s, u"Portable package ready"_s, u"shippingbox"_s } },
    } };
    std::array<std::optional<ProjectAnswerCard>, 3> cards;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (status(slots[i].section) == WorkflowStageStatus::complete)
            cards[i] = slots[i].card;
    }
    return cards;
}

ProjectSummaryPresentation ProjectSummaryPresentation::of(const WorkspaceStore &store)
{
    const StageStatusLookup status
        = [&store](WorkspaceSection section) { return store.readiness(section).status; };
    ProjectSummaryPresentation result;
    // The qualifier is needed: inside this class the plain name finds the member nextSection, not
    // the free function.
    result.nextSection = parvel::nextSection(status);
    // A finished journey is tested before the model, so the completion card appears even when no
    // model is prepared.
    if (!result.nextSection) {
        result.nextStep = NextStep::completionCard;
    } else if (hasPreparedModel(store)) {
        result.nextStep = NextStep::strip;
        result.strip = nextStepTexts(*result.nextSection);
    } else {
        // nextSection keeps its value here, so a reader must check nextStep before acting on it.
        result.nextStep = NextStep::none;
    }
    result.showsResults = store.state().datasetRevision.has_value();
    result.answerCards = parvel::answerCards(status);
    result.projectPath = store.state().projectPath;
    result.modelTitle = store.selectedModel().title;
    return result;
}

} // namespace parvel
