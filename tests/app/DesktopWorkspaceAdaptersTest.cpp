/*
 * Covers the desktop file picker and the system actions, from pure filter checks to a real Qt
 * dialog. Most dialog tests replace the dialog with a function that records each request and
 * answers from a queue, so they can inspect the title, parent and start folder without showing
 * one. Remembered folders pass through a defaults store in a temporary directory. One test runs
 * the real dialog and closes it from a timer.
 */
#include "app/DesktopWorkspaceFilePicker.h"
#include "app/DesktopWorkspaceSystemActions.h"
#include "platform/DefaultsStore.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

TEST(DesktopWorkspaceFilePickerFilters, AllowOnlyTheNamedExtensions)
{
    const QStringList json { u"json"_s };
    EXPECT_TRUE(DesktopWorkspaceFilePicker::hasAllowedExtension(u"/e/candidate.json"_s, json));
    EXPECT_TRUE(DesktopWorkspaceFilePicker::hasAllowedExtension(u"/e/CANDIDATE.JSON"_s, json));
    // Matching ignores case but not length, so `jsonl` does not pass for `json`.
    EXPECT_FALSE(DesktopWorkspaceFilePicker::hasAllowedExtension(u"/e/candidate.jsonl"_s, json));
    EXPECT_FALSE(DesktopWorkspaceFilePicker::hasAllowedExtension(u"/e/json"_s, json));
    EXPECT_EQ(DesktopWorkspaceFilePicker::nameFilters(json), QStringList { u"Files (*.json)"_s });
}

TEST(DesktopWorkspaceFilePickerFilters, AnEmptyListAcceptsEveryFile)
{
    EXPECT_TRUE(DesktopWorkspaceFilePicker::hasAllowedExtension(u"/e/anything.bin"_s, {}));
    // A null string in the list does not shut out a file without a suffix.
    EXPECT_TRUE(DesktopWorkspaceFilePicker::hasAllowedExtension(u"/e/README"_s, { QString() }));
    EXPECT_TRUE(DesktopWorkspaceFilePicker::nameFilters({}).isEmpty());
}

// A picker whose dialogs are recorded and answered from a queue, over one window.
struct PickerHarness {
    // Declared before `defaults`, whose initializer needs the path. Members are destroyed in
    // reverse order, so the harness lets go of the store before the directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<DefaultsStore> defaults
        = *DefaultsStore::open(dir.filePath(u"defaults.sqlite3"_s));
    QWidget window;
    std::vector<FileDialogRequest> requests;
    // Used up from the front, one for each dialog. An empty queue answers `nullopt`, which stands
    // for a cancelled dialog.
    std::deque<std::optional<QUrl>> answers;

    // Each call makes a new picker over the same defaults. The callbacks capture `this`, so the
    // harness has to outlive the pickers it hands out.
    std::shared_ptr<DesktopWorkspaceFilePicker> picker()
    {
        return std::make_shared<DesktopWorkspaceFilePicker>(
            defaults, [this]() -> QWidget * { return &window; },
            [this](const FileDialogRequest &request) -> std::optional<QUrl> {
                // Recorded before the answer is chosen, so cancelled dialogs are counted as well.
                requests.push_back(request);
                if (answers.empty())
                    return std::nullopt;
                std::optional<QUrl> answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    // `mkpath` also creates the parents, so a nested name such as `datasets/support` works.
    QString makeFolder(const QString &name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }
};

TEST(DesktopWorkspaceFilePickerDialogs, AreTitledByPurposeOverTheWindowFromTheHomeFolder)
{
    const struct {
        FilePickerPurpose purpose;
        QString title;
    } cases[] = {
        { FilePickerPurpose::openProject, u"Open Project"_s },
        { FilePickerPurpose::projectLocation, u"Choose Project Location"_s },
        { FilePickerPurpose::dataset, u"Choose Dataset Folder"_s },
        { FilePickerPurpose::model, u"Choose Model Folder"_s },
        { FilePickerPurpose::candidateEvaluation, u"Choose Candidate Evaluation"_s },
    };
    PickerHarness harness;
    const auto picker = harness.picker();
    for (const auto &c : cases) {
        // Cleared for each case, so the count of 1 below refers to this call alone.
        harness.requests.clear();
        // The candidate evaluation is the one purpose here that picks a file; the others pick
        // folders, which the `folder` check below mirrors.
        if (c.purpose == FilePickerPurpose::candidateEvaluation)
            (void)picker->chooseFile(c.purpose, u"Choose"_s, { u"json"_s });
        else
            (void)picker->chooseFolder(c.purpose, u"Choose"_s);
        ASSERT_EQ(harness.requests.size(), 1u);
        const FileDialogRequest &request = harness.requests.front();
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.parent, &harness.window) << c.title.toStdString();
        // No answer was queued, so nothing has been remembered and each purpose starts at home.
        EXPECT_EQ(request.startFolder, QDir::homePath()) << c.title.toStdString();
        EXPECT_EQ(request.acceptLabel, u"Choose"_s);
        EXPECT_EQ(request.folder, c.purpose != FilePickerPurpose::candidateEvaluation);
    }
}

TEST(DesktopWorkspaceFilePickerDialogs, OpenOverTheSheetTheUserIsIn)
{
    PickerHarness harness;
    harness.window.show();
    // The window owns the sheet and deletes it.
    auto *sheet = new QDialog(&harness.window);
    // Set before `show()`, because Qt does not apply a new modality to a window that is already
    // visible.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    (void)harness.picker()->chooseFolder(FilePickerPurpose::projectLocation, u"Create Here"_s);
    ASSERT_EQ(harness.requests.size(), 1u);
    // The picker was given the main window, yet the sheet open over it becomes the parent.
    EXPECT_EQ(harness.requests.front().parent, sheet);
}

TEST(DesktopWorkspaceFilePickerDialogs, OpenWhereTheLastChoiceForTheSamePurposeWas)
{
    PickerHarness harness;
    const QString data = harness.makeFolder(u"datasets/support"_s);
    const QString evaluations = harness.makeFolder(u"evaluations"_s);
    QFile file(evaluations + u"/candidate.json"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    {
        // The scope ends the first picker, so whatever it kept in memory cannot reach the second
        // one.
        const auto picker = harness.picker();
        // The order matters: the folder answers `chooseFolder` and the file answers `chooseFile`.
        harness.answers = { QUrl::fromLocalFile(data), QUrl::fromLocalFile(file.fileName()) };
        ASSERT_TRUE(picker->chooseFolder(FilePickerPurpose::dataset, u"Choose Data Folder"_s));
        ASSERT_TRUE(picker->chooseFile(
            FilePickerPurpose::candidateEvaluation, u"Choose"_s, { u"json"_s }));
    }
    // A new picker (the next launch) remembers through the defaults.
    const auto picker = harness.picker();
    // Drops the two requests of the first picker, so indices 0 to 2 below belong to the new one.
    harness.requests.clear();
    (void)picker->chooseFolder(FilePickerPurpose::dataset, u"Choose Data Folder"_s);
    (void)picker->chooseFolder(FilePickerPurpose::projectLocation, u"Create Here"_s);
    (void)picker->chooseFile(FilePickerPurpose::candidateEvaluation, u"Choose"_s, { u"json"_s });
    ASSERT_EQ(harness.requests.size(), 3u);
    EXPECT_EQ(harness.requests[0].startFolder, data);
    // No project location was ever chosen, so the dataset folder must not leak into it: memory is
    // kept for each purpose.
    EXPECT_EQ(harness.requests[1].startFolder, QDir::homePath());
    // For a file it is the folder holding it that is remembered, here the parent of
    // `candidate.json`.
    EXPECT_EQ(harness.requests[2].startFolder, evaluations);

    // A cancelled dialog keeps the folder; a folder that has gone since is no start.
    ASSERT_TRUE(QDir(data).removeRecursively());
    harness.requests.clear();
    (void)picker->chooseFolder(FilePickerPurpose::dataset, u"Choose Data Folder"_s);
    EXPECT_EQ(harness.requests.front().startFolder, QDir::homePath());
}

TEST(DesktopWorkspaceFilePickerDialogs, TheRealDialogIsWindowModalTitledAndInTheStartFolder)
{
    QWidget window;
    window.show();
    QTemporaryDir start;
    QString title;
    QString directory;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // Queued before `runDialog`, which blocks until the dialog closes; the timer fires inside the
    // dialog's own event loop. The locals captured by reference are still alive then.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        // Rejecting ends the wait and makes `runDialog` return no URL. The properties are copied
        // first, while the dialog still exists.
        dialog->reject();
    });
    const std::optional<QUrl> answer = DesktopWorkspaceFilePicker::runDialog({ .parent = &window,
        .title = u"Choose Dataset Folder"_s,
        .acceptLabel = u"Choose Data Folder"_s,
        .startFolder = start.path(),
        .folder = true,
        .nameFilters = {} });
    EXPECT_FALSE(answer);
    EXPECT_EQ(title, u"Choose Dataset Folder"_s);
    EXPECT_EQ(directory, QDir(start.path()).absolutePath());
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(modality, Qt::WindowModal);
}

TEST(DesktopWorkspaceSystemActionsFallback, OpensTheFolderHoldingTheItem)
{
    EXPECT_EQ(DesktopWorkspaceSystemActions::containingFolder(
                  QUrl::fromLocalFile(u"/p/.quorvane/evaluations/a.json"_s)),
        QUrl::fromLocalFile(u"/p/.quorvane/evaluations"_s));
    // A folder with a trailing slash yields its parent, just as it would without the slash.
    EXPECT_EQ(DesktopWorkspaceSystemActions::containingFolder(QUrl::fromLocalFile(u"/p/exports/pkg/"_s)),
        QUrl::fromLocalFile(u"/p/exports"_s));
}

TEST(DesktopWorkspaceSystemActionsFallback, NeverRevealsSomethingThatIsNotAFile)
{
    DesktopWorkspaceSystemActions actions;
    // A web address is no local file, so the call has to report that nothing was shown.
    EXPECT_FALSE(actions.revealInFinder(QUrl(u"https://example.com/x"_s)));
}

} // namespace
} // namespace parvel
