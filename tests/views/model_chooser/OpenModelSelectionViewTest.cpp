#include "views/model_chooser/OpenModelSelectionView.h"

#include "ChooserTestSupport.h"
#include "catalog/ModelCatalogStore.h"
#include "platform/DefaultsStore.h"
#include "views/model_chooser/ChooserConfirmation.h"
#include "views/model_chooser/LimitStepper.h"
#include "views/workspace/ElidedLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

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

} // namespace
} // namespace parvel
