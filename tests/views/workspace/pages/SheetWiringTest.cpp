/*
 * Drives dialogs and pages as real widgets and checks what their clicks and keys leave behind:
 * sessions in the registry, requests to the file picker and the engines, text on the clipboard.
 * Project tests build on a RegistryFixture; its picker answers are queued before the click or key
 * press that asks for them. In the welcome tests the page and the new-project dialog share one
 * registry, so a refusal met by the dialog shows in the page's banner once flushRefresh() has run.
 * The package tests write small folders to disk and point the view at them. The last two tests
 * cover how sheets close and open again.
 */
#include "support/PageStoreFixtures.h"

#include "design/ParvelDisclosure.h"
#include "views/workspace/WorkspaceSettingsEditor.h"
#include "views/workspace/pages/BaselineView.h"
#include "views/workspace/pages/DatasetFormatHelp.h"
#include "views/workspace/pages/ModelSelectionView.h"
#include "views/workspace/pages/NewProjectView.h"
#include "views/workspace/pages/PackageUsageView.h"
#include "views/workspace/pages/ProjectWelcomeView.h"
#include "views/workspace/NoticeView.h"
#include "views/workspace/WorkspaceView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {
namespace {

class NewProjectSheet : public ::testing::Test {
protected:
    // Must stay above the sheet: members are built in this order and destroyed in reverse, so the
    // registry the sheet refers to exists before it and outlives it.
    RegistryFixture fixture;
    NewProjectView sheet { *fixture.registry };
};

TEST_F(NewProjectSheet, CancelledPickerClosesTheSheetAndCreatesNothing)
{
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.open();
    // An empty optional plays the user cancelling the picker. The name field is left untouched, so
    // Return acts on the name the sheet opens with.
    fixture.picker->queueAnswer(std::nullopt);

    QTest::keyClick(sheet.nameField(), Qt::Key_Return);

    ASSERT_EQ(fixture.picker->requests().size(), 1U);
    EXPECT_EQ(fixture.picker->requests().front().prompt, u"Create Here"_s);
    EXPECT_TRUE(fixture.registry->sessions().empty());
    // Exactly one signal: cancelling must neither leave the sheet open nor close it twice.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(NewProjectSheet, ChosenFolderCreatesTheProjectWithTheNameAsTyped)
{
    // The session id is compared as plain text, and a temporary folder can sit behind a symbolic
    // link, so the expected path starts from the canonical one.
    const QString parent = QDir(fixture.folder.path()).canonicalPath();
    sheet.open();
    // The typed text and the folder name part ways here. The folder drops the outer space and the
    // "!", turns the inner double space into one hyphen and goes to lower case, giving "my-model",
    // while the engine must still receive every character as typed.
    sheet.nameField()->setText(u" My  Model! "_s);
    fixture.picker->queueAnswer(QUrl::fromLocalFile(parent));

    sheet.chooseLocationButton()->click();

    ASSERT_EQ(fixture.registry->sessions().size(), 1U);
    EXPECT_EQ(fixture.registry->sessions().front().id, parent + u"/my-model"_s);
    // The request leaves some time after the click, and the test does not fix which engine gets
    // it, so it waits until one of them has seen project.init.
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::any_of(fixture.engines, [](const auto &engine) {
            return engine->lastRequest(u"project.init"_s) != nullptr;
        });
    }));
    // Engines without a project.init are skipped. The wait above has already shown that at least
    // one has it, so this loop cannot pass without checking a name.
    for (const auto &engine : fixture.engines) {
        if (const auto *init = engine->lastRequest(u"project.init"_s)) {
            EXPECT_EQ(*init->params.at(u"name"_s).asString(), u" My  Model! "_s);
        }
    }
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(fixture.settle());
}

TEST_F(NewProjectSheet, OpensOnMyModelWithFocusAndANameWithoutLetterOrNumberDisablesReturn)
{
    sheet.open();
    // QApplication::focusWidget() is null while no window of the application has the focus, so the
    // sheet has to be active before the focus check means anything.
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    EXPECT_EQ(QApplication::focusWidget(), sheet.nameField()) << "typing goes straight into the name";
    EXPECT_EQ(sheet.nameField()->text(), u"My Model"_s);
    EXPECT_TRUE(sheet.chooseLocationButton()->isEnabled());

    // Not empty, yet without a letter or number. Return is pressed as well, because a disabled
    // button alone would not prove that the keyboard path is shut.
    sheet.nameField()->setText(u" ?! "_s);
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);

    EXPECT_FALSE(sheet.chooseLocationButton()->isEnabled());
    EXPECT_TRUE(fixture.picker->requests().empty());
    EXPECT_TRUE(sheet.isVisible());

    // A refused name must not trap the user: Escape still closes the sheet.
    QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(NewProjectSheet, ANameWhoseFolderNameWouldPassTheFileSystemLimitIsRefusedWithASentence)
{
    sheet.open();
    QLabel *refusal = sheet.nameRefusal();
    // isVisibleTo() asks whether the label would show whenever the sheet does, so the answer does
    // not depend on the window being on screen.
    EXPECT_FALSE(refusal->isVisibleTo(&sheet));
    // Folder names are counted in UTF-8 bytes: "é" takes two, "𝐀" four.
    struct Case {
        QString name;
        // Read twice for each case: a refused name disables the button and shows the sentence, an
        // accepted one does the opposite.
        bool refused;
    };
    // The cases sit on both sides of 255 bytes. 127 "é" make 254 bytes and fit, 128 make 256 and
    // do not. 63 "a" plus 48 four-byte characters make 63 + 192 = 255 and fit; one more "a" gives
    // 256. A check that counted characters would accept the refused cases among these.
    const Case cases[] = {
        { QString(255, u'a'), false },
        { QString(256, u'a'), true },
        { QString(300, u'x'), true },
        { QString(127, QChar(0xE9)), false },
        { QString(128, QChar(0xE9)), true },
        { QString(63, u'a') + QString(u"\U0001D400"_s).repeated(48), false },
        { QString(64, u'a') + QString(u"\U0001D400"_s).repeated(48), true },
        // Runs of other characters become one hyphen, so a long name can still fit.
        { u"Support Bot "_s + QString(400, u'!'), false },
        { u"Support Bot"_s, false },
    };
    // One sheet takes all the names in turn, so an accepted name after a refused one also proves
    // that the sentence goes away and the button comes back.
    for (const Case &item : cases) {
        sheet.nameField()->setText(item.name);
        // The size printed on failure is in UTF-16 units, not bytes: the 255-byte mixed name
        // prints 63 + 96 = 159.
        EXPECT_EQ(sheet.chooseLocationButton()->isEnabled(), !item.refused) << item.name.size();
        EXPECT_EQ(refusal->isVisibleTo(&sheet), item.refused) << item.name.size();
    }
    // The table ends on an accepted name, so a long one is set again before the sentence is read.
    sheet.nameField()->setText(QString(300, u'x'));
    EXPECT_EQ(refusal->text(),
        u"This name is too long: its folder name would take more than 255 bytes, the most a "
        u"file system allows. Use a shorter name."_s);
    // Assistive technology reads the description with the field, so the reason has to be there as
    // well as in the label.
    EXPECT_EQ(sheet.nameField()->accessibleDescription(), refusal->text());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(fixture.picker->requests().empty());
    EXPECT_TRUE(sheet.isVisible());
    // The sentence fits in the sheet.
    EXPECT_GE(sheet.height(), sheet.layout()->totalHeightForWidth(sheet.width()));
}

TEST(WelcomeNotices, RefusedOpenAndCreateShowInTheBannerUntilAProjectTakesOver)
{
    RegistryFixture fixture;
    ProjectWelcomeView welcome(*fixture.registry);
    welcome.resize(900, 700);
    welcome.show();
    welcome.flushRefresh();
    NoticeView *banner = welcome.noticeBanner();
    // The banner on show, with this title and message in their labels.
    const auto showsBanner = [&](const QString &title, const QString &message) {
        // A failed ASSERT in here leaves only the lambda, and the test then carries on with its
        // next step. The refresh comes first so that the labels are read after the latest refusal
        // has reached the page.
        welcome.flushRefresh();
        ASSERT_TRUE(banner->isVisibleTo(&welcome));
        EXPECT_EQ(banner->findChild<QLabel *>(u"notice-title"_s)->text(), title);
        EXPECT_EQ(banner->findChild<QLabel *>(u"notice-message"_s)->text(), message);
        EXPECT_EQ(banner->accessibleName(), title + u". "_s + message);
    };
    EXPECT_FALSE(banner->isVisibleTo(&welcome));

    // "Open Existing…" on a folder without the manifest.
    const QString parent = QDir(fixture.folder.path()).canonicalPath();
    // This empty folder serves twice: it has no manifest, so opening it is refused, and later its
    // name clashes with the project the sheet tries to create.
    ASSERT_TRUE(QDir(parent).mkdir(u"plain"_s));
    fixture.picker->queueAnswer(QUrl::fromLocalFile(parent + u"/plain"_s));
    welcome.findChild<QPushButton *>(u"welcome-open-project"_s)->click();
    showsBanner(u"Project not opened"_s,
        u"That folder does not contain quorvane.yaml. Choose the project folder that contains "
        u"the manifest."_s);

    // The sheet, for a name whose folder is already there.
    {
        // The sheet lives in its own block and is gone before the banner is read, so the refusal
        // has to be held outside the sheet.
        NewProjectView sheet(*fixture.registry);
        sheet.open();
        // Becomes the folder name "plain" in lower case, which is the folder made above.
        sheet.nameField()->setText(u"Plain"_s);
        fixture.picker->queueAnswer(QUrl::fromLocalFile(parent));
        sheet.chooseLocationButton()->click();
    }
    showsBanner(u"Project not created"_s,
        u"A folder named plain already exists. Open it if it is a Quorvane project, or choose "
        u"another name."_s);
    EXPECT_TRUE(fixture.registry->sessions().empty());

    // A page made later shows what the store already holds.
    {
        // Nothing is refused between building this page and reading its banner, so what it shows
        // can only come from the shared registry.
        ProjectWelcomeView later(*fixture.registry);
        later.resize(900, 700);
        later.show();
        later.flushRefresh();
        EXPECT_TRUE(later.noticeBanner()->isVisibleTo(&later));
    }

    // Once a project has been open, closing it does not bring the old refusal back.
    const std::optional<ProjectSession> session = fixture.openProject(u"support"_s);
    ASSERT_TRUE(session);
    // Closing returns the window to the state in which the banner showed before; it must stay
    // hidden now, because the open project has taken the refusal's place.
    fixture.registry->close(*session);
    ASSERT_TRUE(fixture.settle());
    welcome.flushRefresh();
    EXPECT_FALSE(banner->isVisibleTo(&welcome));
}

TEST(WelcomeNotices, ACreationTheEngineRefusesLeavesTheWelcomePageWithItsError)
{
    RegistryFixture fixture;
    // Set before the project is created, so that the engine serving it already fails project.init
    // when the request arrives.
    fixture.prepare = [](testing::FakeEngineServing &engine) {
        engine.scriptFailure(u"project.init"_s,
            EngineClientError::protocolFailure(ProtocolFailure { u"project.unwritable"_s,
                u"Check that the location is writable."_s, std::nullopt }));
    };
    // A whole window rather than the page alone, since the test also checks that no project
    // section is shown after the failure.
    WorkspaceView window(*fixture.registry, false, StagePageSlots());
    window.resize(1072, 760);
    window.show();
    auto *welcome = window.findChild<ProjectWelcomeView *>();
    ASSERT_NE(welcome, nullptr);
    {
        NewProjectView sheet(*fixture.registry, &window);
        sheet.open();
        sheet.nameField()->setText(u"Support Bot"_s);
        fixture.picker->queueAnswer(QUrl::fromLocalFile(fixture.folder.path() + u"/gone"_s));
        sheet.chooseLocationButton()->click();
    }
    // The session is there although the engine will refuse: it is added without waiting for the
    // reply. It is then copied, because it is needed for the wait and again for the close at the
    // end.
    ASSERT_EQ(fixture.registry->sessions().size(), 1U);
    const ProjectSession created = fixture.registry->sessions().front();
    // The refusal comes back asynchronously, so the banner is only read once the store has nothing
    // running.
    ASSERT_TRUE(waitUntil([&] { return created.store->execution().isIdle(); }));
    ASSERT_TRUE(fixture.settle());
    welcome->flushRefresh();
    // No folder was made: the tab stays with its error, and the window shows no project.
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(window.currentSection(), nullptr);
    NoticeView *banner = welcome->noticeBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->notice().kind, WorkspaceNoticeKind::error);
    EXPECT_EQ(banner->findChild<QLabel *>(u"notice-title"_s)->text(), u"Project creation failed"_s);
    EXPECT_TRUE(banner->findChild<QLabel *>(u"notice-message"_s)->text().contains(
        u"Check that the location is writable."_s));
    fixture.registry->close(created);
    // A project that was never created must not be offered again: closing it leaves the closed
    // list empty and the recent projects button hidden.
    EXPECT_TRUE(fixture.registry->closedProjectPaths().isEmpty());
    EXPECT_TRUE(welcome->recentProjectsButton()->isHidden());
}

// Gives false when the file cannot be opened or is written only in part, so callers can stop at
// once instead of blaming the view for a missing file. Old content is replaced, and the file is
// closed on return, ready for the view to read.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(PackageUsage, ShowsThePackagesOwnNotesAndCopiesThemAsWritten)
{
    QTemporaryDir package;
    // Holds what a careless copy would change: a Markdown heading, a fenced block, a line
    // continued with a backslash and doubled quotes.
    const QByteArray notes = "# Using this adapter package\n\n```sh\nrun-model \\\n"
                             "  --adapter-path '/p/exports/it''s/adapter'\n```\n";
    ASSERT_TRUE(writeFile(package.filePath(u"USAGE.md"_s), notes));
    PackageUsageView usage;
    usage.show();
    usage.setPackagePath(package.path());
    ASSERT_TRUE(usage.commandGroup()->isVisible());
    // The notes start folded. The group is opened before the label is given the focus, because Qt
    // gives none to a hidden widget.
    EXPECT_FALSE(usage.commandGroup()->isExpanded());
    usage.commandGroup()->setExpanded(true);

    QLabel *command = usage.commandLabel();
    // Plain text keeps QLabel from reading anything in the notes as markup.
    EXPECT_EQ(command->textFormat(), Qt::PlainText);
    command->setFocus();
    command->setSelection(0, int(command->text().size()));
    // Emptied first, so the text compared below can only come from this key press. Only the white
    // space around the notes may be lost, here the final line break.
    QApplication::clipboard()->clear();
    QTest::keyClick(command, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(notes).trimmed());
}

TEST(PackageUsage, ShowsNoNotesWhereThePackageHasNoneFitToShow)
{
    QTemporaryDir packages;
    const QString missing = packages.filePath(u"missing"_s);
    const QString notUtf8 = packages.filePath(u"not-utf8"_s);
    const QString huge = packages.filePath(u"huge"_s);
    const QString folder = packages.filePath(u"folder"_s);
    const QString good = packages.filePath(u"good"_s);
    // Each package folder is made, the "missing" one too: what it lacks is USAGE.md, not the
    // folder itself.
    for (const QString &path : { missing, notUtf8, huge, folder, good })
        ASSERT_TRUE(QDir().mkpath(path));
    // Not valid UTF-8: 0xE9 opens a three-byte sequence but a space follows, and 0xFF never occurs
    // in UTF-8.
    ASSERT_TRUE(writeFile(notUtf8 + u"/USAGE.md"_s, "caf\xe9 \xff"));
    ASSERT_TRUE(writeFile(huge + u"/USAGE.md"_s, QByteArray(300 * 1024, 'a')));
    // Here USAGE.md is a folder, so the name exists but there is no file to read.
    ASSERT_TRUE(QDir().mkpath(folder + u"/USAGE.md"_s));
    ASSERT_TRUE(writeFile(good + u"/USAGE.md"_s, "Load the adapter.\n"));

    PackageUsageView usage;
    usage.show();
    for (const QString &path : { missing, notUtf8, huge, folder }) {
        // Each round starts from a package with good notes. Otherwise the group could be hidden
        // just because nothing had been shown yet, and text left over from an earlier package
        // would go unnoticed.
        usage.setPackagePath(good);
        ASSERT_TRUE(usage.commandGroup()->isVisible());
        usage.setPackagePath(path);
        EXPECT_FALSE(usage.commandGroup()->isVisible()) << path.toStdString();
        EXPECT_TRUE(usage.commandLabel()->text().isEmpty()) << path.toStdString();
    }
}

TEST(PackageUsage, SaysTheAdapterHoldsTheTrainingExamples)
{
    PackageUsageView usage;
    usage.show();
    const auto *note = usage.findChild<QLabel *>(u"package-usage-data-note"_s);
    ASSERT_NE(note, nullptr);
    // No package path has been set, so the note does not depend on a package being shown.
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().endsWith(u"The package does not include the dataset files or "
                                      u"the base model, but its adapter stores the training "
                                      u"examples it learned: share the package only where the "
                                      u"training data may go."_s))
        << note->text().toStdString();
}

TEST(DatasetFormatHelpSheet, EscapeClosesLikeDone)
{
    DatasetFormatHelp help;
    QSignalSpy finished(&help, &QDialog::finished);
    help.open();
    QTest::keyClick(&help, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(help.size(), QSize(610, 580));
}

// Each page that edits settings keeps one sheet open at a time, and a new one after it closed.
TEST(SettingsSheets, EditOpensOneSheetHowEverOftenItIsPressed)
{
    PageStoreFixture fixture;
    const auto store = fixture.make(journeyState(Stage::modelReady));
    BaselineView baseline(store, {});
    ModelSelectionView recipe(store);
    // Both pages work on the same store, so the same steps run against each of them in turn.
    const std::pair<RefreshingPage *, QPushButton *> pages[] {
        { &baseline, baseline.editButton() }, { &recipe, recipe.editButton() } };
    for (const auto &[page, edit] : pages) {
        SCOPED_TRACE(page->objectName().toStdString());
        page->show();
        page->flushRefresh();
        // Counts the editors afresh at each call, which lets the wait below see one go away.
        const auto sheets = [&] { return page->findChildren<WorkspaceSettingsEditor *>().size(); };

        edit->click();
        // The second press comes while the first sheet is still open and must not add another.
        edit->click();
        ASSERT_EQ(sheets(), 1);

        page->findChild<WorkspaceSettingsEditor *>()->reject();
        // A closed sheet can remain a child of the page until events have run, so the count has to
        // reach zero before the next press is judged.
        ASSERT_TRUE(waitUntil([&] { return sheets() == 0; }));
        edit->click();
        EXPECT_EQ(sheets(), 1);
        // Closed again so that no sheet stays open while the next page is tested.
        page->findChild<WorkspaceSettingsEditor *>()->reject();
        page->hide();
    }
}

} // namespace
} // namespace parvel::pagetest
