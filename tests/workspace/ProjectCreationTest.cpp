/*
 * Checks how a store turns a typed project name into a folder, creates the project through the
 * engine and shows items in the file manager. The folder cases call a static function and need no
 * store. The remaining tests get a new fixture and store each, act on the store, and then read
 * back its notice, its state and what the fixture's engine or file-manager actions recorded.
 * Creation finishes asynchronously, so the tests that follow it to its end wait for the store to
 * become idle before checking.
 */
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel::test {
namespace {

const QUrl parent = QUrl::fromLocalFile(u"/home/ada/Projects"_s);

struct FolderNameCase {
    const char *name;
    QString typed;
    // Empty when the name must be refused, which is different from an empty folder name.
    std::optional<QString> folder;
};

class ProjectFolderName : public testing::TestWithParam<FolderNameCase> { };

TEST_P(ProjectFolderName, KeepsLettersAndNumbersOfEveryScript)
{
    const std::optional<QUrl> directory
        = WorkspaceStore::projectDirectory(parent, GetParam().typed);
    // A refused name has no directory to compare, so the case ends here. For the others, the
    // ASSERT below stops the test before an empty optional could be dereferenced.
    if (!GetParam().folder) {
        EXPECT_FALSE(directory);
        return;
    }
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->toLocalFile(), u"/home/ada/Projects/"_s % *GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Names, ProjectFolderName,
    testing::Values(FolderNameCase { "Spaces", u"  My Project!! 2 "_s, u"my-project-2"_s },
        FolderNameCase { "Punctuation", u"Plan 1.2_final"_s, u"plan-1-2-final"_s },
        FolderNameCase { "Umlaut", u"Übung 3"_s, u"übung-3"_s },
        FolderNameCase { "Japanese", u"日本語 テスト"_s, u"日本語-テスト"_s },
        // A decomposed letter stays one character with its mark.
        FolderNameCase { "CombiningMark", u"Cafe\u0301 Notes"_s, u"cafe\u0301-notes"_s },
        FolderNameCase { "OtherNumerals", u"Run ٣ Ⅻ"_s, u"run-٣-ⅻ"_s },
        FolderNameCase { "FullLowercase", u"İstanbul"_s, u"i\u0307stanbul"_s },
        FolderNameCase { "PathSeparators", u"../../etc/passwd"_s, u"etc-passwd"_s },
        // U+0D4E is a letter that joins the next character into its cluster, "/" and "." too.
        FolderNameCase { "PrependedLetterBeforeSeparator", u"Notes \u0D4E/sub \u0D4E.x"_s,
            u"notes-\u0D4Esub-\u0D4Ex"_s },
        FolderNameCase { "Emoji", u"🚀 Launch 🚀"_s, u"launch"_s },
        FolderNameCase { "OnlyHyphens", u"--"_s, std::nullopt },
        FolderNameCase { "OnlyPunctuation", u"!!!"_s, std::nullopt },
        FolderNameCase { "Empty", QString(), std::nullopt }),
    CaseName());

class ProjectCreationTest : public testing::Test {
protected:
    void SetUp() override { store = fixture.make(std::nullopt); }

    // Declared before the store, so it is destroyed after it.
    StoreFixture fixture;
    std::shared_ptr<WorkspaceStore> store;
};

TEST_F(ProjectCreationTest, CreatesTheProjectAndRecordsItBeforeTheOperationEnds)
{
    // Counted after SetUp has built the store, so the check below measures only what this creation
    // saves.
    const std::size_t saves = fixture.repository->saveCount();
    std::optional<QUrl> delivered;
    // Starts as true, the value the test must not see, so a callback that never runs fails the
    // check.
    bool idleAtCompletion = true;
    std::optional<OperationProgressStatus> statusAtCompletion;
    std::size_t savesAtCompletion = 0;

    store->createProject(parent, u"My Project"_s, [&](const QUrl &folder) {
        delivered = folder;
        idleAtCompletion = store->execution().isIdle();
        statusAtCompletion = store->state().operationProgress->status;
        savesAtCompletion = fixture.repository->saveCount();
    });
    // The callback writes to locals by reference, so the test must not go on before the operation
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    // The engine answers a handshake without recording it, so one project creation leaves exactly
    // one request.
    ASSERT_EQ(fixture.engine->requests().size(), 1u);
    const StoreTestEngine::Request &request = fixture.engine->requests().front();
    EXPECT_EQ(request.operation, u"project.init"_s);
    // The directory uses the derived folder name, while the name parameter keeps the text as
    // typed.
    EXPECT_EQ(request.params.at(u"directory"_s), JSONValue(u"/home/ada/Projects/my-project"_s));
    EXPECT_EQ(request.params.at(u"name"_s), JSONValue(u"My Project"_s));
    EXPECT_EQ(request.params.at(u"model_identity"_s), defaultModelIdentity().toJson());
    EXPECT_FALSE(request.requestID);

    EXPECT_EQ(delivered, QUrl::fromLocalFile(u"/home/ada/Projects/my-project"_s));
    // The callback runs inside the operation: the path and section are already saved, but the
    // store is not idle and the progress still reads active. Only after it does the status become
    // complete.
    EXPECT_FALSE(idleAtCompletion);
    EXPECT_EQ(statusAtCompletion, OperationProgressStatus::active);
    EXPECT_EQ(store->state().projectPath, u"/home/ada/Projects/my-project"_s);
    EXPECT_EQ(store->state().selectedSection, WorkspaceSection::project);
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::complete);
    EXPECT_EQ(store->state().operationProgress->phase, u"Project creation completed"_s);
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::success, u"Project created"_s,
            u"Created My Project. Choose a model to fine-tune, or prepare your data first."_s }));
    // The begin, then the path and the section one save each.
    EXPECT_EQ(savesAtCompletion, saves + 3);
    const std::vector<QString> activity { u"Creating project…"_s,
        u"Created My Project. Choose a model to fine-tune, or prepare your data first."_s };
    EXPECT_EQ(store->activity(), activity);
}

TEST_F(ProjectCreationTest, ANameWithoutLettersIsRefusedBeforeTheBusyTest)
{
    // Makes the store busy first. The notice below is still about the name, which shows that the
    // name is tested before the busy state.
    store->beginOperation(WorkspaceOperation::dataInspection);
    store->createProject(parent, u"!!!"_s);
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::warning, u"Project not created"_s,
            u"Use at least one letter or number in the project name."_s }));
    // The condition never holds, so the wait runs its full length and gives a wrongly sent request
    // time to reach the engine.
    waitUntil([] { return false; }, 20);
    EXPECT_TRUE(fixture.engine->requests().empty());
}

TEST_F(ProjectCreationTest, ABusyWorkspaceRefuses)
{
    store->beginOperation(WorkspaceOperation::dataInspection);
    store->createProject(parent, u"Demo"_s);
    EXPECT_EQ(store->notice().title, u"Operation in progress"_s);
    // The 1 comes from beginOperation above; a second operation started by the refused call would
    // have raised it.
    EXPECT_EQ(store->operationGeneration(), 1);
}

TEST_F(ProjectCreationTest, AnUnresolvedModelIsRefusedWithItsWarning)
{
    // The name "Demo" is acceptable and the store is idle, so the model is the only reason left to
    // refuse.
    store->setStateField(&PersistedWorkspace::selectedModelID, u"acme/unknown"_s);
    bool called = false;
    store->createProject(parent, u"Demo"_s, [&](const QUrl &) { called = true; });
    EXPECT_EQ(store->notice().title, u"Model selection required"_s);
    waitUntil([] { return false; }, 20);
    EXPECT_TRUE(fixture.engine->requests().empty());
    EXPECT_FALSE(called);
}

TEST_F(ProjectCreationTest, AnEngineFailureChangesNoStateAndSkipsTheCompletion)
{
    StoreTestEngine::Reply reply;
    reply.result
        = std::unexpected(protocolFailure(u"project.exists"_s, u"The folder is not empty."_s));
    // Queued before the call, because the engine picks its reply when it serves the request.
    fixture.engine->queue(u"project.init"_s, reply);
    bool called = false;

    store->createProject(parent, u"Demo"_s, [&](const QUrl &) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return store->execution().isIdle(); }));

    EXPECT_FALSE(called);
    EXPECT_FALSE(store->state().projectPath);
    // The message joins the engine's text, its code in brackets and a closing advice.
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::error, u"Project creation failed"_s,
            u"The folder is not empty. [project.exists] Review the inputs and try again."_s }));
    EXPECT_EQ(store->state().operationProgress->status, OperationProgressStatus::failed);
}

// ---- Reveal -------------------------------------------------------------------------------------

TEST_F(ProjectCreationTest, RevealsAnExistingItemOrTheFolderOfAMissingOne)
{
    // Uses a real directory because the result depends on whether the item exists on disk.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(u"evaluation.json"_s);
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    store->revealInFinder(existing);
    // Nothing has this name, so its folder is shown instead. The next call passes the folder
    // itself, which exists and is shown as it is, not replaced by its parent.
    store->revealInFinder(dir.filePath(u"deleted.json"_s));
    store->revealInFinder(dir.path());

    const std::vector<QUrl> expected { QUrl::fromLocalFile(existing),
        QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.path()) };
    EXPECT_EQ(fixture.actions->revealed(), expected);
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::success, u"Opened Folder"_s,
            u"Showed the evidence location in the file manager."_s }));
}

TEST_F(ProjectCreationTest, AFailedRevealIsNotReportedAsSuccess)
{
    fixture.actions->setRevealSucceeds(false);
    store->revealInFinder(u"/nowhere/at/all.json"_s);
    ASSERT_EQ(fixture.actions->revealed().size(), 1u);
    // The attempt is recorded even though it fails. The fallback is the direct parent of the
    // missing item, and the warning names that folder, not the path that was asked for.
    EXPECT_EQ(fixture.actions->revealed().front(), QUrl::fromLocalFile(u"/nowhere/at"_s));
    EXPECT_EQ(store->notice(),
        (WorkspaceNotice { WorkspaceNoticeKind::warning, u"Reveal failed"_s,
            u"Could not show /nowhere/at in the file manager."_s }));
}

} // namespace
} // namespace parvel::test
