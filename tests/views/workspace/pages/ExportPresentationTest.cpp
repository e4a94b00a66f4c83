/*
 * Checks the export page's values for a given store, again without widgets. A table walks the
 * stages and running operations to pin down when export is possible and how much of a finished
 * package is shown, and two further tests look at the evidence card's lines. State is prepared in
 * full before the store is made, whereas a running operation is set on the store afterwards.
 */
#include "support/PageStoreFixtures.h"

#include "views/workspace/pages/ExportPresentation.h"

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

using Evidence = ExportPresentation::Evidence;

// The fields are filled by position: package path, model revision, dataset revision, licence,
// contents, identity. The two revisions are neighbouring strings, so swapping them would compile
// and show up only in the revision checks below.
ExportEvidenceSummary packageEvidence(std::optional<ModelIdentity> identity)
{
    return ExportEvidenceSummary { u"/projects/demo/exports/p"_s, u"0123abc"_s, u"rev-1"_s,
        u"apache-2.0"_s,
        { u"Adapter weights"_s, u"Experiment card"_s, u"Evaluation summary"_s, u"Provenance"_s },
        std::move(identity) };
}

// The first four fields set up the store and the last four are what the page must then report.
struct ExportCase {
    const char *name;
    Stage stage;
    bool evidence;
    std::optional<WorkspaceOperation> running;
    bool packageCreated;
    bool exportEnabled;
    Evidence shown;
    bool usage;
};

class ExportPageStates : public ::testing::TestWithParam<ExportCase> { };

TEST_P(ExportPageStates, ShowsButtonEvidenceAndUsage)
{
    const ExportCase &c = GetParam();
    PersistedWorkspace state = journeyState(c.stage);
    // Evidence is added separately from the stage, so a package can exist with or without it.
    if (c.evidence)
        state.exportEvidence = packageEvidence(defaultModelIdentity());
    PageStoreFixture fixture;
    const auto store = fixture.make(state);
    if (c.running)
        store->setExecution(WorkspaceExecution::running(*c.running));

    const ExportPresentation page = ExportPresentation::of(*store);

    EXPECT_EQ(page.packageCreated, c.packageCreated);
    EXPECT_EQ(page.exportEnabled, c.exportEnabled);
    EXPECT_EQ(page.evidence, c.shown);
    EXPECT_EQ(page.showsUsage, c.usage);
    // The hint is compared with the store's own readiness message, so the page cannot drift into a
    // wording of its own.
    EXPECT_EQ(page.exportHint, store->readiness(WorkspaceSection::export_).message);
}

// A compared project cannot export until its run is recorded: "comparedWithoutRun" is disabled and
// "ready" is enabled, with both idle. Any running operation tried here disables it again. Once the
// package exists the button stays off, usage appears, and the evidence goes from pathOnly to card
// when a summary is present.
INSTANTIATE_TEST_SUITE_P(States, ExportPageStates,
    ::testing::Values(
        ExportCase { "beforeComparison", Stage::trained, false, std::nullopt, false, false,
            Evidence::empty, false },
        ExportCase { "comparedWithoutRun", Stage::compared, false, std::nullopt, false, false,
            Evidence::empty, false },
        ExportCase { "ready", Stage::runRecorded, false, std::nullopt, false, true,
            Evidence::empty, false },
        ExportCase { "readyButBusy", Stage::runRecorded, false, WorkspaceOperation::comparison,
            false, false, Evidence::empty, false },
        ExportCase { "exporting", Stage::runRecorded, false, WorkspaceOperation::export_, false,
            false, Evidence::empty, false },
        ExportCase { "packageWithoutEvidence", Stage::exported, false, std::nullopt, true, false,
            Evidence::pathOnly, true },
        ExportCase { "packageWithEvidence", Stage::exported, true, std::nullopt, true, false,
            Evidence::card, true }),
    CaseName());

TEST(ExportPage, EvidenceCardListsContentsLicenceAndRevisions)
{
    PersistedWorkspace state = journeyState(Stage::exported);
    state.exportEvidence = packageEvidence(defaultModelIdentity());
    PageStoreFixture fixture;
    const auto store = fixture.make(state);

    const ExportPresentation page = ExportPresentation::of(*store);

    EXPECT_EQ(page.contents,
        (std::vector { u"Adapter weights"_s, u"Experiment card"_s, u"Evaluation summary"_s,
            u"Provenance"_s }));
    EXPECT_EQ(page.baseModel, defaultModelIdentity().repository());
    EXPECT_EQ(page.license, u"apache-2.0"_s);
    EXPECT_EQ(page.datasetRevision, u"rev-1"_s);
    EXPECT_EQ(page.modelRevision, u"0123abc"_s);
    EXPECT_EQ(page.packagePath, u"/projects/demo/exports/p"_s);
}

TEST(ExportPage, BaseModelLineFollowsTheIdentity)
{
    PageStoreFixture fixture;
    // A repository name without a slash gives no line, just as a missing identity does, while a
    // local model gets a fixed label in place of a repository.
    const std::vector<std::pair<std::optional<ModelIdentity>, std::optional<QString>>> cases {
        { std::nullopt, std::nullopt },
        { ModelIdentity::huggingFace(u"no slash"_s, u"short"_s), std::nullopt },
        { localModelIdentity(), u"Local model"_s },
    };
    for (const auto &[identity, line] : cases) {
        PersistedWorkspace state = journeyState(Stage::exported);
        state.exportEvidence = packageEvidence(identity);
        const auto store = fixture.make(state);
        EXPECT_EQ(ExportPresentation::of(*store).baseModel, line);
    }
}

} // namespace
} // namespace parvel::pagetest
