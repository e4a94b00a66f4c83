#include "views/model_chooser/OpenModelSelectionView.h"

#include "ChooserTestSupport.h"
#include "catalog/ModelCatalogStore.h"
#include "platform/DefaultsStore.h"
#include "views/model_chooser/ChooserConfirmation.h"
#include "views/model_chooser/DisclosureSection.h"
#include "views/model_chooser/LimitStepper.h"
#include "views/workspace/ElidedLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace parvel {
namespace {

using namespace chooser_test;
using testing::FakeEngineGate;
using testing::FakeEngineServing;

OpenModelSelectionView *openChooser(const ChooserStore &made)
{
    auto *view = new OpenModelSelectionView(made.store, libraryStore(), {});
    view->show();
    QCoreApplication::processEvents();
    return view;
}

template<class T> T *visibleChild(QWidget *root, const QString &name)
{
    for (T *child : root->findChildren<T *>(name)) {
        if (child->isVisibleTo(root))
            return child;
    }
    return nullptr;
}

// Scripts an apply whose re-inspection waits at `gate` and then succeeds.
void scriptApply(FakeEngineServing &engine, const std::shared_ptr<FakeEngineGate> &gate)
{
    FakeEngineServing::Reply inspect = FakeEngineServing::success(
        json(R"({"local_identity": )" + localIdentity().raw.toJsonBytes() + R"(, "source_identity": )"
            + hubIdentity().raw.toJsonBytes() + "}"));
    inspect.gate = gate;
    engine.script(u"model.inspect"_s, inspect);
    engine.scriptResult(u"project.select-model"_s,
        json(R"({"model_identity": )" + hubIdentity().raw.toJsonBytes() + "}"));
}

TEST(ChooserApply, AChooserDestroyedWhileTheEngineAnswersIsNeverTouched)
{
    ChooserStore made = makeStore();
    made.store->setModelCandidate(testedCandidate());
    auto gate = std::make_shared<FakeEngineGate>();
    scriptApply(*made.engine, gate);

    QPointer<OpenModelSelectionView> view = openChooser(made);
    QPushButton *use = visibleChild<QPushButton>(view, u"model-accept"_s);
    ASSERT_NE(use, nullptr);
    use->click();
    ASSERT_TRUE(waitUntil([&] { return gate->isWaiting(); }));

    delete view;
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return made.store->execution().isIdle(); }));
    EXPECT_FALSE(made.store->modelCandidate());
    EXPECT_EQ(made.store->state().modelCachePath, u"/models/owner-model"_s);
}

TEST(ChooserApply, ClosesAChooserStillOnScreenOnlyWhenTheModelWasTaken)
{
    ChooserStore made = makeStore();
    made.store->setModelCandidate(testedCandidate());
    auto gate = std::make_shared<FakeEngineGate>();
    scriptApply(*made.engine, gate);
    std::unique_ptr<OpenModelSelectionView> view(openChooser(made));
    visibleChild<QPushButton>(view.get(), u"model-accept"_s)->click();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return made.store->execution().isIdle(); }));
    EXPECT_TRUE(waitUntil([&] { return !view->isVisible(); }));

    // A refused selection keeps the sheet open with the store's sentence.
    ChooserStore refused = makeStore();
    refused.store->setModelCandidate(testedCandidate());
    refused.engine->scriptResult(u"model.inspect"_s,
        json(R"({"local_identity": )" + localIdentity().raw.toJsonBytes() + R"(, "source_identity": )"
            + hubIdentity().raw.toJsonBytes() + "}"));
    refused.engine->scriptFailure(
        u"project.select-model"_s, EngineClientError::protocolFailure(
            ProtocolFailure { u"model.selection.stale"_s, u"Stale."_s, std::nullopt }));
    std::unique_ptr<OpenModelSelectionView> kept(openChooser(refused));
    visibleChild<QPushButton>(kept.get(), u"model-accept"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return refused.store->modelSelectionError().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(kept->isVisible());
    auto *error = kept->findChild<ElidedLabel *>(u"model-selection-error"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(waitUntil([&] { return error->isVisibleTo(kept.get()); }));
    EXPECT_EQ(error->fullText(), u"The project changed. Reopen it before applying this selection."_s);
}

TEST(ChooserLimits, SteppersShowTheStoreValueAndWriteOnlyOnAnEdit)
{
    // 8 GiB: this machine allows at most 6553 MiB, below the store's 8192.
    ChooserStore made = makeStore(openProjectState(), 8 * kGiB);
    made.store->setModelCandidate(downloadedCandidate());
    ASSERT_EQ(made.store->modelProbeMemoryMiB(), 8192);
    std::unique_ptr<OpenModelSelectionView> view(openChooser(made));
    QCoreApplication::processEvents();

    auto *memory = view->findChild<LimitStepper *>(u"model-memory-limit"_s);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->value(), 8192);
    EXPECT_EQ(made.store->modelProbeMemoryMiB(), 8192);
    EXPECT_FALSE(memory->findChild<QToolButton *>(u"increment"_s)->isEnabled());

    // The limit the store holds is out of range here, so no test can start with it.
    EXPECT_FALSE(visibleChild<QPushButton>(view.get(), u"model-probe"_s)->isEnabled());

    memory->findChild<QToolButton *>(u"decrement"_s)->click();
    EXPECT_EQ(made.store->modelProbeMemoryMiB(), 6553);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleChild<QPushButton>(view.get(), u"model-probe"_s)->isEnabled());
    memory->findChild<QToolButton *>(u"decrement"_s)->click();
    EXPECT_EQ(made.store->modelProbeMemoryMiB(), 6041);

    // A value changed elsewhere shows as it is, and stays the store's.
    made.store->setModelProbeTimeout(300);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(made.store->modelProbeTimeout(), 300);
    LimitStepper *time = nullptr;
    for (LimitStepper *stepper : view->findChildren<LimitStepper *>()) {
        if (stepper != memory)
            time = stepper;
    }
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->value(), 300);
    EXPECT_FALSE(time->findChild<QToolButton *>(u"increment"_s)->isEnabled());
}

TEST(ChooserConfirmations, ReturnStartsNothingAndEscapeCancels)
{
    ChooserStore made = makeStore();
    made.store->setModelCandidate(resolvedCandidate());
    std::unique_ptr<OpenModelSelectionView> view(openChooser(made));
    visibleChild<QPushButton>(view.get(), u"model-download-candidate"_s)->click();
    QPointer<ChooserConfirmation> confirmation = view->openConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_TRUE(view->confirmDownload());
    QCoreApplication::processEvents();

    confirmation->actionButton()->setFocus();
    QTest::keyClick(confirmation, Qt::Key_Return);
    QTest::keyClick(confirmation, Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(confirmation && confirmation->isVisible());
    EXPECT_TRUE(made.engine->requests().empty());

    QTest::keyClick(confirmation, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !confirmation || !confirmation->isVisible(); }));
    EXPECT_FALSE(view->confirmDownload());
    EXPECT_FALSE(view->confirmProbe());
    EXPECT_TRUE(made.engine->requests().empty());
    EXPECT_TRUE(view->isVisible());
}

TEST(ChooserPresentation, EveryShowAttachesTheLibraryAndAFreshSheetStartsEmpty)
{
    ChooserStore made = makeStore();
    made.store->setModelCandidate(resolvedCandidate());
    std::unique_ptr<OpenModelSelectionView> first(openChooser(made));
    EXPECT_TRUE(made.store->modelLibrary());
    EXPECT_TRUE(first->viewState().isPresented);
    first->close();
    EXPECT_FALSE(first->viewState().isPresented);

    made.store->setModelLibrary(nullptr);
    std::unique_ptr<OpenModelSelectionView> second(openChooser(made));
    EXPECT_TRUE(made.store->modelLibrary());
    EXPECT_EQ(second->viewState().source, QString());
    EXPECT_FALSE(second->viewState().showAddModel);
    // The store's candidate is still there to review.
    EXPECT_NE(visibleChild<QPushButton>(second.get(), u"model-download-candidate"_s), nullptr);
}

// What the sheet shows of its stage: the dismiss title, the marked stage in the strip (none
// while the strip is hidden), and the foot's shown buttons, each with "(off)" when disabled.
struct StageView {
    QString dismiss;
    QString marked;
    QStringList actions;

    friend bool operator==(const StageView &, const StageView &) = default;
    friend void PrintTo(const StageView &shown, std::ostream *os)
    {
        *os << shown.dismiss.toStdString() << " | " << shown.marked.toStdString() << " | "
            << shown.actions.join(u", "_s).toStdString();
    }
};

StageView stageView(OpenModelSelectionView *view)
{
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    StageView shown;
    shown.dismiss = visibleChild<QPushButton>(view, u"model-dismiss"_s)->text();
    if (QWidget *strip = visibleChild<QWidget>(view, u"model-setup-stage"_s)) {
        for (QLabel *title : strip->findChildren<QLabel *>()) {
            if (title->font().weight() == QFont::DemiBold)
                shown.marked += title->text();
        }
    }
    for (const QString &name :
        { u"model-probe"_s, u"model-download-candidate"_s, u"model-accept"_s }) {
        for (QPushButton *button : view->findChildren<QPushButton *>(name)) {
            if (button->isVisibleTo(view))
                shown.actions << button->text() + (button->isEnabled() ? u""_s : u" (off)"_s);
        }
    }
    shown.actions.sort();
    return shown;
}

// One sheet follows its candidate forwards, through a running operation and back, showing
// each stage as a sheet opened at that stage would.
TEST(ChooserPresentation, OneSheetFollowsTheCandidateThroughEveryStage)
{
    ChooserStore made = makeStore();
    std::unique_ptr<OpenModelSelectionView> view(openChooser(made));
    EXPECT_EQ(stageView(view.get()), (StageView { u"Done"_s, {}, {} }));

    struct Step {
        std::string name;
        std::function<void(WorkspaceStore &)> change;
        StageView shown;
    };
    const auto candidate = [](ModelSelectionDetails details) {
        return [details](WorkspaceStore &store) { store.setModelCandidate(details); };
    };
    const auto running = [](WorkspaceOperation operation) {
        return [operation](WorkspaceStore &store) {
            store.setExecution(WorkspaceExecution::running(operation));
        };
    };
    const Step steps[] = {
        { "resolved", candidate(resolvedCandidate()),
            { u"Done"_s, u"Download"_s, { u"Download…"_s } } },
        { "downloaded", candidate(downloadedCandidate()),
            { u"Done"_s, u"Test"_s, { u"Test Compatibility…"_s } } },
        { "tested", candidate(testedCandidate()),
            { u"Done"_s, u"Use"_s, { u"Test Again…"_s, u"Use This Model"_s } } },
        { "testing again", running(WorkspaceOperation::modelProbe),
            { u"Continue in Background"_s, u"Use"_s,
                { u"Test Again… (off)"_s, u"Use This Model (off)"_s } } },
        { "idle again",
            [](WorkspaceStore &store) { store.setExecution(WorkspaceExecution::idle()); },
            { u"Done"_s, u"Use"_s, { u"Test Again…"_s, u"Use This Model"_s } } },
        { "back to download", candidate(resolvedCandidate()),
            { u"Done"_s, u"Download"_s, { u"Download…"_s } } },
        { "test blocked",
            [](WorkspaceStore &store) {
                store.setModelCandidate(downloadedCandidate());
                store.setModelProbeMemoryMiB(64 * 1024);
            },
            { u"Done"_s, u"Test"_s, { u"Test Compatibility… (off)"_s } } },
        { "test allowed", [](WorkspaceStore &store) { store.useSuggestedModelProbeBudget(); },
            { u"Done"_s, u"Test"_s, { u"Test Compatibility…"_s } } },
    };
    for (const Step &step : steps) {
        step.change(*made.store);
        EXPECT_EQ(stageView(view.get()), step.shown) << step.name;
    }
}

// The form opens each time with its revision folded away, and keeps what the sheet holds.
TEST(ChooserPresentation, TheFormOpensWithTheRevisionFolded)
{
    ChooserStore made = makeStore();
    std::unique_ptr<OpenModelSelectionView> view(openChooser(made));
    visibleChild<QPushButton>(view.get(), u"model-add-remote"_s)->click();
    QCoreApplication::processEvents();
    auto *revision = view->findChild<QLineEdit *>(u"model-revision"_s);
    ASSERT_NE(revision, nullptr);
    EXPECT_FALSE(revision->isVisibleTo(view.get()));
    DisclosureSection *fold = nullptr;
    for (QWidget *up = revision; up && !fold; up = up->parentWidget())
        fold = qobject_cast<DisclosureSection *>(up);
    ASSERT_NE(fold, nullptr);
    fold->toggle()->click();
    EXPECT_TRUE(revision->isVisibleTo(view.get()));
    auto *source = visibleChild<QLineEdit>(view.get(), u"model-source"_s);
    QTest::keyClicks(source, u"owner/model"_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleChild<QPushButton>(view.get(), u"model-resolve"_s)->isEnabled());
    // A refresh while the form stays open keeps it unfolded.
    made.store->setModelSelectionError(u"Not found."_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(revision->isVisibleTo(view.get()));

    visibleChild<QPushButton>(view.get(), u"model-choose-another"_s)->click();
    visibleChild<QPushButton>(view.get(), u"model-add-remote"_s)->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(revision->isVisibleTo(view.get()));
    EXPECT_EQ(source->text(), QString());
    EXPECT_FALSE(visibleChild<QPushButton>(view.get(), u"model-resolve"_s)->isEnabled());
}

} // namespace
} // namespace parvel
