#include "views/model_chooser/ModelChooserSheetContent.h"

#include "ChooserTestSupport.h"
#include "catalog/ModelCatalog.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;

enum class Candidate { none, resolved, downloaded, tested };

std::optional<ModelSelectionDetails> candidateOf(Candidate which)
{
    switch (which) {
    case Candidate::none:
        return std::nullopt;
    case Candidate::resolved:
        return resolvedCandidate();
    case Candidate::downloaded:
        return downloadedCandidate();
    case Candidate::tested:
        return testedCandidate();
    }
    return std::nullopt;
}

struct SituationCase {
    const char *name;
    std::optional<WorkspaceOperation> running;
    Candidate candidate;
    bool showAddModel;
    QString source;
    // Expected:
    bool strip;
    ModelSelectionStage stage;
    ModelChooserMiddle middle;
    bool form;
    bool details;
    bool actionRow;
};

class SheetSituation : public ::testing::TestWithParam<SituationCase> { };

TEST_P(SheetSituation, FollowsTheStoreAndTheViewState)
{
    const SituationCase &c = GetParam();
    ModelChooserInputs inputs;
    inputs.runningOperation = c.running;
    inputs.candidate = candidateOf(c.candidate);
    ModelChooserViewState view;
    view.showAddModel = c.showAddModel;
    view.source = c.source;

    const ModelChooserSheetContent content = modelChooserSheetContent(inputs, view);
    EXPECT_EQ(content.stageStripVisible, c.strip);
    EXPECT_EQ(content.stage, c.stage);
    EXPECT_EQ(content.subtitle, modelChooserSubtitle(c.stage));
    EXPECT_EQ(content.middle, c.middle);
    EXPECT_EQ(content.formVisible, c.form);
    EXPECT_EQ(content.detailsVisible, c.details);
    EXPECT_EQ(content.actionRowVisible, c.actionRow);
    EXPECT_EQ(content.controlsEnabled, !c.running.has_value());
    EXPECT_EQ(content.dismissTitle, c.running ? u"Continue in Background"_s : u"Done"_s);
}

using Op = WorkspaceOperation;
using Stage = ModelSelectionStage;
using Middle = ModelChooserMiddle;
const auto kIdle = std::optional<WorkspaceOperation> {};

INSTANTIATE_TEST_SUITE_P(Matrix, SheetSituation,
    ::testing::Values(
        SituationCase { "IdleBrowsing", kIdle, Candidate::none, false, u""_s, false, Stage::choose,
            Middle::library, false, false, false },
        // A source typed earlier does not leave the library while the form is closed.
        SituationCase { "IdleBrowsingWithStaleText", kIdle, Candidate::none, false, u"a/b"_s,
            false, Stage::inspect, Middle::library, false, false, false },
        SituationCase { "IdleEmptyForm", kIdle, Candidate::none, true, u""_s, true, Stage::choose,
            Middle::candidateArea, true, false, false },
        SituationCase { "IdleBlankForm", kIdle, Candidate::none, true, u" \n\t"_s, true,
            Stage::choose, Middle::candidateArea, true, false, false },
        SituationCase { "IdleFilledForm", kIdle, Candidate::none, true, u"owner/model"_s, true,
            Stage::inspect, Middle::candidateArea, true, false, false },
        SituationCase { "IdleResolved", kIdle, Candidate::resolved, false, u""_s, true,
            Stage::download, Middle::candidateArea, false, true, true },
        SituationCase { "IdleResolvedFormFlagSet", kIdle, Candidate::resolved, true,
            u"owner/model"_s, true, Stage::download, Middle::candidateArea, false, true, true },
        SituationCase { "IdleDownloaded", kIdle, Candidate::downloaded, false, u""_s, true,
            Stage::test, Middle::candidateArea, false, true, true },
        SituationCase { "IdleTested", kIdle, Candidate::tested, true, u"x"_s, true, Stage::use,
            Middle::candidateArea, false, true, true },
        SituationCase { "InspectingWithoutCandidate", Op::modelSelection, Candidate::none, false,
            u""_s, false, Stage::choose, Middle::library, false, false, false },
        SituationCase { "InspectingFromForm", Op::modelSelection, Candidate::none, true,
            u"owner/model"_s, true, Stage::inspect, Middle::candidateArea, true, false, false },
        SituationCase { "Downloading", Op::modelDownload, Candidate::resolved, false, u""_s,
            true, Stage::download, Middle::candidateArea, false, true, true },
        SituationCase { "Testing", Op::modelProbe, Candidate::downloaded, false, u""_s, true,
            Stage::test, Middle::candidateArea, false, true, true },
        SituationCase { "Applying", Op::modelSelection, Candidate::tested, false, u""_s, true,
            Stage::use, Middle::candidateArea, false, true, true }),
    chooser_test::CaseName());

struct OperationLineCase {
    const char *name;
    std::optional<WorkspaceOperation> running;
    std::optional<QString> phase;
    ModelChooserOperationLine line;
    QString shownPhase;
    bool cancelTest;
};

class SheetOperationLine : public ::testing::TestWithParam<OperationLineCase> { };

TEST_P(SheetOperationLine, ShowsTheRunningOperation)
{
    ModelChooserInputs inputs;
    inputs.runningOperation = GetParam().running;
    inputs.progressPhase = GetParam().phase;
    const auto content = modelChooserSheetContent(inputs, {});
    EXPECT_EQ(content.operationLine, GetParam().line);
    EXPECT_EQ(content.operationPhase, GetParam().shownPhase);
    EXPECT_EQ(content.cancelTestVisible, GetParam().cancelTest);
    EXPECT_EQ(content.cancelTestEnabled, GetParam().cancelTest);
    // Once a stop was asked for, the button stays in place but off.
    inputs.stopRequested = true;
    const auto stopping = modelChooserSheetContent(inputs, {});
    EXPECT_EQ(stopping.cancelTestVisible, GetParam().cancelTest);
    EXPECT_FALSE(stopping.cancelTestEnabled);
}

INSTANTIATE_TEST_SUITE_P(Operations, SheetOperationLine,
    ::testing::Values(OperationLineCase { "Idle", kIdle, u"Model download complete"_s,
                          ModelChooserOperationLine::none, u""_s, false },
        OperationLineCase { "Inspection", Op::modelSelection, u"Inspecting model"_s,
            ModelChooserOperationLine::spinner, u"Inspecting model"_s, false },
        OperationLineCase { "Test", Op::modelProbe, u"Testing compatibility on this computer"_s,
            ModelChooserOperationLine::spinner, u"Testing compatibility on this computer"_s, true },
        OperationLineCase { "Download", Op::modelDownload, u"Downloading pinned model"_s,
            ModelChooserOperationLine::downloadProgress, u""_s, false },
        OperationLineCase { "NoProgressRecord", Op::modelSelection, std::nullopt,
            ModelChooserOperationLine::spinner, u"Working…"_s, false }),
    chooser_test::CaseName());

TEST(SheetStageStrip, NamesTheStageAndItsPosition)
{
    ModelChooserInputs inputs;
    inputs.candidate = resolvedCandidate();
    EXPECT_EQ(modelChooserSheetContent(inputs, {}).stageStripAccessibilityLabel,
        u"Model setup: Download, step 3 of 5"_s);
    inputs.candidate = testedCandidate();
    const auto tested = modelChooserSheetContent(inputs, {});
    EXPECT_EQ(tested.stageStripAccessibilityLabel, u"Model setup: Use, step 5 of 5"_s);
    EXPECT_EQ(tested.subtitle,
        u"Compatibility passed. Apply this model to your project when you\u2019re ready."_s);
}

TEST(SheetErrorLine, ShowsTheStoreSentenceVerbatim)
{
    ModelChooserInputs inputs;
    inputs.error = u"<b>Not</b> bold & kept"_s;
    EXPECT_EQ(modelChooserSheetContent(inputs, {}).errorLine, inputs.error);
    EXPECT_FALSE(modelChooserSheetContent({}, {}).errorLine);
}

TEST(SourceEntry, InspectNeedsAnIdleStoreAndANonBlankSource)
{
    EXPECT_FALSE(canInspectRepository(u""_s, true));
    EXPECT_FALSE(canInspectRepository(u"  \n\t "_s, true));
    EXPECT_TRUE(canInspectRepository(u" owner/model "_s, true));
    EXPECT_FALSE(canInspectRepository(u"owner/model"_s, false));
}

TEST(SourceEntry, LibraryChoiceFillsTheFormAndClearsTheErrorWithoutContactingTheEngine)
{
    ChooserStore made = makeStore();
    made.store->setModelSelectionError(u"Earlier failure"_s);
    ModelChooserViewState view;
    ModelCatalogEntry entry;
    entry.repository = u"owner/model"_s;
    entry.revision = QString(40, u'b');

    ModelChooserSteps::chooseLibraryEntry(view, *made.store, entry);
    EXPECT_EQ(view.source, u"owner/model"_s);
    EXPECT_EQ(view.revision, QString(40, u'b'));
    EXPECT_TRUE(view.showAddModel);
    EXPECT_FALSE(made.store->modelSelectionError());
    EXPECT_TRUE(made.engine->requests().empty());
    EXPECT_EQ(modelChooserSheetContent(ModelChooserInputs::of(*made.store), view).subtitle,
        u"Check this repository before downloading any model files."_s);
}

TEST(SourceEntry, ChooseAnotherModelReturnsToAnEmptyLibrary)
{
    ChooserStore made = makeStore();
    made.store->setModelCandidate(downloadedCandidate());
    made.store->setModelSelectionError(u"Failed"_s);
    ModelChooserViewState view { .source = u"a/b"_s, .revision = u"main"_s, .showAddModel = true };

    ModelChooserSteps::reset(view, *made.store);
    EXPECT_FALSE(made.store->modelCandidate());
    EXPECT_FALSE(made.store->modelSelectionError());
    EXPECT_EQ(view, ModelChooserViewState {});
    const auto content = modelChooserSheetContent(ModelChooserInputs::of(*made.store), view);
    EXPECT_EQ(content.middle, ModelChooserMiddle::library);
    EXPECT_FALSE(content.stageStripVisible);
}

TEST(SourceEntry, EditsDropAStaleCandidateOnlyWhileIdle)
{
    ChooserStore made = makeStore();
    made.store->setModelCandidate(resolvedCandidate());
    made.store->setModelSelectionError(u"Failed"_s);
    made.store->setExecution(WorkspaceExecution::running(WorkspaceOperation::modelSelection));
    ModelChooserSteps::typedTextChanged(*made.store);
    EXPECT_TRUE(made.store->modelCandidate());
    EXPECT_TRUE(made.store->modelSelectionError());

    made.store->setExecution(WorkspaceExecution::idle());
    ModelChooserSteps::typedTextChanged(*made.store);
    EXPECT_FALSE(made.store->modelCandidate());
    EXPECT_FALSE(made.store->modelSelectionError());
}

} // namespace
} // namespace parvel
