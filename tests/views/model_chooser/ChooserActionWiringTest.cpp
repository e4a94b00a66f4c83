/*
 * Clicks the real controls of the chooser sheet and checks which store and engine steps follow. A
 * bench builds a store with a scripted engine, opens the sheet over it and starts a step recorder
 * just before the click under test. Engine replies can be held at a gate, which freezes an
 * operation midway so that its first step or its running state can be examined. A table covers the
 * plain and the confirmed actions; the remaining tests follow typed text, saved models, limits and
 * cancellation through to the request or the store.
 */
#include "views/model_chooser/OpenModelSelectionView.h"

#include "ChooserTestSupport.h"
#include "catalog/ModelCatalogStore.h"
#include "support/ClickedSteps.h"
#include "views/model_chooser/ChooserConfirmation.h"
#include "views/model_chooser/DisclosureSection.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;
using test::ClickedSteps;
using test::shownChild;
using testing::FakeEngineGate;
using testing::FakeEngineServing;

// A chooser sheet over a staged store, as the window opens it.
struct ChooserBench {
    ChooserStore made;
    // Shared with every reply that is held, so opening it once releases them all.
    std::shared_ptr<FakeEngineGate> gate = std::make_shared<FakeEngineGate>();
    // Declared after the store, so it is destroyed first and the sheet goes away while its store
    // still exists.
    std::unique_ptr<OpenModelSelectionView> view;

    explicit ChooserBench(PersistedWorkspace state = openProjectState())
        : made(makeStore(std::move(state)))
    {
    }

    // Winds down in order: an open confirmation is declined, held replies are let go, and the
    // engine is given time to finish its requests. Members are destroyed after that, so replies
    // can still reach a live store and sheet.
    ~ChooserBench()
    {
        if (view && view->openConfirmation())
            view->openConfirmation()->reject();
        gate->open();
        waitUntil([&] { return made.engine->requestsInFlight() == 0; });
    }

    void open(std::optional<QByteArray> list = std::nullopt)
    {
        openWith(libraryStore(std::move(list)));
    }

    // Whatever the sheet should find at the start, such as the candidate, has to be in the store
    // or the library before this call.
    void openWith(std::shared_ptr<ModelCatalogStore> library)
    {
        view = std::make_unique<OpenModelSelectionView>(made.store, std::move(library),
            ModelCatalogConfiguration {});
        view->show();
        settle();
    }

    static void settle()
    {
        // Handling one event can post another, such as a layout or a queued update, so a single
        // pass may leave the sheet half updated.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // Settles first so that a control revealed by the previous click is found. The result is null
    // when no single shown control has the name, which includes a name shared by several rows.
    QAbstractButton *control(const QString &name)
    {
        settle();
        return shownChild<QAbstractButton>(view.get(), name);
    }

    std::shared_ptr<ScriptedWorkspaceFilePicker> picker() const
    {
        // Gives null if the store's picker is of another type.
        return std::dynamic_pointer_cast<ScriptedWorkspaceFilePicker>(made.store->filePicker());
    }

    // The recorder reports what happens after it is made, so tests create it when their
    // preparation is done.
    ClickedSteps steps() const
    {
        return ClickedSteps({ made.store, { made.engine }, picker(), nullptr, nullptr });
    }

    // Holds every reply of `operation` until the test ends.
    void hold(const QString &operation, JSONValue result = JSONValue(JSONValue::Object {}))
    {
        // Has to be scripted before the click that sends the request.
        made.engine->script(operation, FakeEngineServing::held(gate, std::move(result)));
    }
};

// The texts a request carries, whatever their names.
QStringList textParams(const FakeEngineServing::Request &request)
{
    QStringList texts;
    // Only top-level string values are gathered; numbers, objects and strings inside them are
    // passed over.
    for (const auto &[key, value] : request.params) {
        if (value.asString())
            texts << *value.asString();
    }
    return texts;
}

// With none, the test does not look for a confirmation; with the other two, the action must open
// one.
enum class Answer { none, confirm, decline };

// The two hooks differ in time: staged changes the saved workspace before the store is built from
// it, while before acts on the open sheet, ahead of the recording.
struct ChooserCase {
    std::string name;
    std::optional<ModelSelectionDetails> candidate;
    QString control;
    Answer answer;
    QStringList steps;
    std::function<void(PersistedWorkspace &)> staged = {};
    std::function<void(ChooserBench &)> before = {};
};

// Lets a failing case be reported by its name instead of a dump of the struct's bytes.
void PrintTo(const ChooserCase &c, std::ostream *os) { *os << c.name; }

class ChooserActions : public ::testing::TestWithParam<ChooserCase> { };

// Each action of the sheet starts its store step; one behind a confirmation starts nothing
// until confirmed, and nothing at all when the confirmation is declined.
TEST_P(ChooserActions, ControlStartsItsStep)
{
    const ChooserCase &c = GetParam();
    PersistedWorkspace state = openProjectState();
    // The state is moved into the bench below, so this is the last point at which it can be
    // changed.
    if (c.staged)
        c.staged(state);
    ChooserBench bench(std::move(state));
    bench.made.store->setModelCandidate(c.candidate);
    bench.open();
    if (c.before)
        c.before(bench);
    // Made after the preparation, so its steps do not count: CancelTest starts a model test first,
    // yet expects only "cancel".
    ClickedSteps steps = bench.steps();

    QAbstractButton *control = bench.control(c.control);
    ASSERT_NE(control, nullptr) << "no single shown control " << c.control.toStdString();
    // A click on a disabled button does nothing, and a case that expects no steps would then pass
    // for the wrong reason.
    ASSERT_TRUE(control->isEnabled());
    control->click();

    if (c.answer != Answer::none) {
        ASSERT_TRUE(waitUntil([&] { return bench.view->openConfirmation() != nullptr; }))
            << "the action asked for no confirmation";
        ChooserConfirmation *confirmation = bench.view->openConfirmation();
        ChooserBench::settle();
        QStringList started = steps.steps();
        // Opening the confirmation is itself recorded as a "sheet:" step, which is not work
        // started by the action.
        started.removeIf([](const QString &step) { return step.startsWith(u"sheet:"); });
        EXPECT_EQ(started, QStringList {}) << "started before it was confirmed";
        auto *answer = confirmation->findChild<QAbstractButton *>(
            c.answer == Answer::confirm ? u"confirmation-action"_s : u"confirmation-cancel"_s);
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(answer->isEnabled());
        answer->click();
        // The answer must also close the confirmation, whichever button was used.
        EXPECT_TRUE(waitUntil([&] { return bench.view->openConfirmation() == nullptr; }));
    }

    // For a declined action the expected list is empty, so any engine step fails the case.
    EXPECT_EQ(steps.awaitSteps(c.steps), c.steps);
}

// A recorded baseline evaluation makes accepting a model ask first. UseThisModel runs without it
// and gets no confirmation.
void withEvidence(PersistedWorkspace &state) { state.baselineEvaluationPath = u"/p/b.json"_s; }

// The model test runs, its engine request held open.
void testUnderWay(ChooserBench &bench)
{
    // The held reply keeps the test running, so the cancel button is still there when the case
    // looks for it.
    bench.hold(u"model.probe"_s);
    bench.control(u"model-probe"_s)->click();
    waitUntil([&] { return bench.view->openConfirmation() != nullptr; });
    bench.view->openConfirmation()->actionButton()->click();
    // The confirmed test starts asynchronously; a request id shows that there is a request to
    // cancel.
    waitUntil([&] { return bench.made.store->execution().requestID().has_value(); });
}

void repositoryTyped(ChooserBench &bench)
{
    // The source field is looked up as a shown child, so the remote form is opened first.
    bench.control(u"model-add-remote"_s)->click();
    ChooserBench::settle();
    auto *source = shownChild<QLineEdit>(bench.view.get(), u"model-source"_s);
    if (source)
        QTest::keyClicks(source, u"owner/model"_s);
}

// The re-inspection and the selection of an apply that succeeds.
void scriptApply(ChooserBench &bench)
{
    // Accepting a model inspects its folder again before selecting it. This reply ties the local
    // identity to the hub identity, and the selection reply below names that same hub identity.
    bench.made.engine->scriptResult(u"model.inspect"_s,
        json(R"({"local_identity": )" + localIdentity().raw.toJsonBytes() + R"(, "source_identity": )"
            + hubIdentity().raw.toJsonBytes() + "}"));
    bench.made.engine->scriptResult(u"project.select-model"_s,
        json(R"({"model_identity": )" + hubIdentity().raw.toJsonBytes() + "}"));
}

// Order counts: inspect, then select, and the candidate is cleared only after both have been
// answered.
const QStringList applied { u"engine:model.inspect"_s, u"engine:project.select-model"_s,
    u"candidate-cleared"_s };

// Confirmed and declined cases share candidate and control, so the answer alone explains the
// difference. Holding the reply keeps the list at the first engine step: ModelChangeConfirmed
// stops at the inspection, whereas UseThisModel has both replies scripted and runs through to the
// cleared candidate.
INSTANTIATE_TEST_SUITE_P(Sheet, ChooserActions,
    ::testing::Values(
        ChooserCase { "ChooseLocalFolder", std::nullopt, u"model-local"_s, Answer::none,
            { u"picker:Choose MLX Model"_s } },
        ChooserCase { "InspectRepository", std::nullopt, u"model-resolve"_s, Answer::none,
            { u"engine:model.resolve"_s }, {}, repositoryTyped },
        ChooserCase { "ChooseAnotherModel", resolvedCandidate(), u"model-choose-another"_s,
            Answer::none, { u"candidate-cleared"_s } },
        ChooserCase { "DownloadConfirmed", resolvedCandidate(), u"model-download-candidate"_s,
            Answer::confirm, { u"engine:model.fetch"_s }, {},
            [](ChooserBench &bench) { bench.hold(u"model.fetch"_s); } },
        ChooserCase { "DownloadDeclined", resolvedCandidate(), u"model-download-candidate"_s,
            Answer::decline, {} },
        ChooserCase { "TestConfirmed", downloadedCandidate(), u"model-probe"_s, Answer::confirm,
            { u"engine:model.probe"_s }, {},
            [](ChooserBench &bench) { bench.hold(u"model.probe"_s); } },
        ChooserCase { "TestDeclined", downloadedCandidate(), u"model-probe"_s, Answer::decline,
            {} },
        ChooserCase { "TestAgainConfirmed", testedCandidate(), u"model-probe"_s, Answer::confirm,
            { u"engine:model.probe"_s }, {},
            [](ChooserBench &bench) { bench.hold(u"model.probe"_s); } },
        ChooserCase { "CancelTest", downloadedCandidate(), u"model-cancel-probe"_s, Answer::none,
            { u"cancel"_s }, {}, testUnderWay },
        ChooserCase { "UseThisModel", testedCandidate(), u"model-accept"_s, Answer::none, applied,
            {}, scriptApply },
        ChooserCase { "ModelChangeConfirmed", testedCandidate(), u"model-accept"_s,
            Answer::confirm, { u"engine:model.inspect"_s }, withEvidence,
            [](ChooserBench &bench) { bench.hold(u"model.inspect"_s); } },
        ChooserCase { "ModelChangeDeclined", testedCandidate(), u"model-accept"_s,
            Answer::decline, {}, withEvidence }),
    test::CaseName {});

TEST(ChooserLibrary, ARowFillsTheFormAndInspectAsksForThatRepository)
{
    ChooserBench bench;
    bench.open(shippedModelList());
    QAbstractButton *choose = bench.control(u"model-recommendation"_s);
    // Several recommendations share one name, which the lookup answers with null; any of them will
    // do, so the first is taken.
    if (!choose) {
        const auto rows = bench.view->findChildren<QAbstractButton *>(u"model-recommendation"_s);
        ASSERT_FALSE(rows.isEmpty());
        choose = rows.front();
    }
    ClickedSteps steps = bench.steps();
    choose->click();
    ChooserBench::settle();
    // Choosing a row only fills in the form; the engine is not asked until Inspect is clicked.
    EXPECT_EQ(steps.steps(), QStringList {});
    auto *source = shownChild<QLineEdit>(bench.view.get(), u"model-source"_s);
    ASSERT_NE(source, nullptr);
    const QString repository = source->text();
    EXPECT_FALSE(repository.isEmpty());
    // Rows are named after their repository, so this ties the text in the field to an entry of the
    // list.
    EXPECT_TRUE(bench.view->findChild<QWidget *>(u"catalog-row-"_s + repository));

    bench.hold(u"model.resolve"_s);
    bench.control(u"model-resolve"_s)->click();
    ASSERT_EQ(steps.awaitSteps({ u"engine:model.resolve"_s }), QStringList { u"engine:model.resolve"_s });
    const auto *resolve = bench.made.engine->lastRequest(u"model.resolve"_s);
    ASSERT_NE(resolve, nullptr);
    // Looks for the repository among the values, so the test does not depend on the parameter's
    // name.
    const QStringList texts = textParams(*resolve);
    EXPECT_TRUE(texts.contains(repository)) << texts.join(u", "_s).toStdString();
}

// A library of one tested model, shown on its "My Models" side.
struct SavedModelBench : ChooserBench {
    // Kept here as well as in the sheet, so that tests can read what the sheet changed.
    std::shared_ptr<ModelCatalogStore> library = libraryStore();

    SavedModelBench()
    {
        // Remembered before the sheet opens, so the saved side has its entry from the start.
        library->remember(testedCandidate());
        openWith(library);
        if (QAbstractButton *saved = control(u"catalog-source-saved"_s))
            saved->click();
    }
};

TEST(ChooserMyModels, InspectAsksTheEngineAboutTheSavedFolder)
{
    SavedModelBench bench;
    ASSERT_EQ(bench.library->saved().size(), 1U);
    bench.hold(u"model.inspect"_s);
    ClickedSteps steps = bench.steps();
    QAbstractButton *inspect = bench.control(u"saved-inspect"_s);
    ASSERT_NE(inspect, nullptr);
    inspect->click();
    ASSERT_EQ(steps.awaitSteps({ u"engine:model.inspect"_s }), QStringList { u"engine:model.inspect"_s });
    const auto *request = bench.made.engine->lastRequest(u"model.inspect"_s);
    ASSERT_NE(request, nullptr);
    const QStringList texts = textParams(*request);
    // The request must carry the folder of the saved entry, as a saved model is inspected on disk
    // and not resolved at the hub.
    EXPECT_TRUE(texts.contains(bench.library->saved().front().folder)) << texts.join(u", "_s).toStdString();
}

TEST(ChooserMyModels, RemoveForgetsTheShortcutAndAsksNothing)
{
    SavedModelBench bench;
    ClickedSteps steps = bench.steps();
    QAbstractButton *remove = bench.control(u"saved-remove"_s);
    ASSERT_NE(remove, nullptr);
    remove->click();
    // The library is empty straight after the click, with no confirmation in between, and no step
    // follows.
    EXPECT_TRUE(bench.library->saved().empty());
    EXPECT_EQ(steps.awaitSteps({}), QStringList {});
}

// 8 GiB: the store's 8192 MiB is above what this machine allows, so a suggestion stands.
TEST(ChooserLimits, UseSuggestedWritesTheSuggestionIntoTheStore)
{
    ChooserBench bench;
    // The store is replaced before the sheet is opened, since the sheet keeps the store it was
    // given.
    bench.made = makeStore(openProjectState(), 8 * kGiB);
    bench.made.store->setModelCandidate(downloadedCandidate());
    bench.open();
    const std::optional<qint64> suggested = bench.made.store->modelProbeBudget().suggestedMiB();
    ASSERT_TRUE(suggested);
    // If the two were already equal, the click could do nothing and the last check would still
    // hold.
    ASSERT_NE(bench.made.store->modelProbeMemoryMiB(), *suggested);
    QAbstractButton *use = bench.control(u"model-suggest-memory"_s);
    ASSERT_NE(use, nullptr);
    use->click();
    EXPECT_EQ(bench.made.store->modelProbeMemoryMiB(), *suggested);
}

// The form's two fields reach the inspection: the repository, and the revision the user
// unfolded and typed.
TEST(ChooserForm, InspectAsksForTheTypedRepositoryAtTheTypedRevision)
{
    ChooserBench bench;
    bench.open();
    repositoryTyped(bench);
    // Searched with findChild because the field is still folded away, and a search for shown
    // children would miss it.
    auto *revision = bench.view->findChild<QLineEdit *>(u"model-revision"_s);
    ASSERT_NE(revision, nullptr);
    DisclosureSection *fold = nullptr;
    // Climbs from the field to the section around it, whose toggle unfolds it.
    for (QWidget *up = revision; up && !fold; up = up->parentWidget())
        fold = qobject_cast<DisclosureSection *>(up);
    ASSERT_NE(fold, nullptr);
    fold->toggle()->click();
    // Checked against the sheet before typing, as a user could not type into a folded field.
    ASSERT_TRUE(revision->isVisibleTo(bench.view.get()));
    QTest::keyClicks(revision, u"v2-branch"_s);

    bench.hold(u"model.resolve"_s);
    ClickedSteps steps = bench.steps();
    bench.control(u"model-resolve"_s)->click();
    ASSERT_EQ(steps.awaitSteps({ u"engine:model.resolve"_s }), QStringList { u"engine:model.resolve"_s });
    const auto *resolve = bench.made.engine->lastRequest(u"model.resolve"_s);
    ASSERT_NE(resolve, nullptr);
    const QStringList texts = textParams(*resolve);
    // Both texts must travel in the same request; a revision left out would have the hub's default
    // inspected instead.
    EXPECT_TRUE(texts.contains(u"owner/model"_s)) << texts.join(u", "_s).toStdString();
    EXPECT_TRUE(texts.contains(u"v2-branch"_s)) << texts.join(u", "_s).toStdString();
}

// "Cancel Test" asks once: it is off from the click until the test ends.
TEST(ChooserCancelTest, IsOffOnceTheStopWasAskedFor)
{
    ChooserBench bench;
    bench.made.store->setModelCandidate(downloadedCandidate());
    // The engine takes its time to stop: the test goes on after the cancellation arrives.
    FakeEngineServing::Reply slowToStop = FakeEngineServing::held(bench.gate);
    // Otherwise the cancellation would end the held reply, and the time between asking and
    // stopping could not be observed.
    slowToStop.endsOnCancel = false;
    bench.made.engine->script(u"model.probe"_s, slowToStop);
    bench.open();
    bench.control(u"model-probe"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return bench.view->openConfirmation() != nullptr; }));
    bench.view->openConfirmation()->actionButton()->click();
    // Cancelling is tried only once the store reports a request for the test.
    ASSERT_TRUE(waitUntil([&] { return bench.made.store->execution().requestID().has_value(); }));
    QAbstractButton *cancel = bench.control(u"model-cancel-probe"_s);
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isEnabled());

    cancel->click();
    // The count shows that the engine was told, while the checks below show that the test has not
    // ended yet.
    ASSERT_TRUE(waitUntil([&] { return bench.made.engine->cancellations().size() == 1; }));
    ChooserBench::settle();
    EXPECT_TRUE(bench.made.store->execution().isRunning());
    // The button stays in place but is off, so the sheet does not jump while the engine is
    // stopping.
    EXPECT_TRUE(cancel->isVisibleTo(bench.view.get()));
    EXPECT_FALSE(cancel->isEnabled());
    cancel->click();
    // The condition never holds, so this just lets events run for the whole timeout, giving a
    // second cancellation time to show up before the count is checked.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(bench.made.engine->cancellations().size(), 1);
}

TEST(ChooserDismiss, DoneClosesTheSheetAndStartsNothing)
{
    ChooserBench bench;
    bench.made.store->setModelCandidate(resolvedCandidate());
    bench.open();
    // Recording begins with the sheet open, so only what closing it causes is counted.
    ClickedSteps steps = bench.steps();
    bench.control(u"model-dismiss"_s)->click();
    EXPECT_FALSE(bench.view->isVisible());
    EXPECT_EQ(steps.awaitSteps({}), QStringList {});
    EXPECT_TRUE(bench.made.store->modelCandidate()) << "the candidate stays for the next sheet";
}

} // namespace
} // namespace parvel
