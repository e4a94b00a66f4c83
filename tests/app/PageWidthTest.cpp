// Every page and sheet laid out at the window's smallest size, the evidence rail shown, with
// names as long as the engine really writes them: nothing may stand wider than the area that
// shows it, since the pages do not scroll sideways and whatever passes the edge is cut.

#include "app/ParvelMainWindow.h"
#include "app/WorkspaceContentSlot.h"
#include "projects/RunHistory.h"
#include "support/PageStoreFixtures.h"
#include "views/workspace/RecentProjectsView.h"
#include "views/workspace/RunHistoryView.h"
#include "views/workspace/SectionView.h"
#include "views/workspace/StagePageSlots.h"
#include "views/workspace/WorkspaceView.h"
#include "views/workspace/pages/DatasetFormatHelp.h"
#include "views/workspace/pages/SettingsEditorSheet.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

using pagetest::Stage;

// Laying out one widget can post layout requests for others, so the queue is worked through
// several times rather than once. Each of the six turns handles events for up to about 10 ms,
// which bounds the delay.
void settle()
{
    for (int turn = 0; turn < 6; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The visible widgets below `root` that reach past the right edge of the area showing them:
// the viewport of the nearest scroll area, else `root` itself.
QStringList overflowing(QWidget *root)
{
    QStringList found;
    for (QWidget *child : root->findChildren<QWidget *>()) {
        // A child that is a window has its own edge and is measured separately, as `root`.
        // isVisibleTo() asks whether the child would show if `root` did; a hidden one can hold a
        // stale geometry.
        if (child->isWindow() || !child->isVisibleTo(root))
            continue;
        QWidget *area = root;
        // A viewport is a child of its scroll area, so each step asks the parent whether `up` is
        // its viewport. The walk starts next to the child and stops at the first match, so an
        // inner scroll area wins over an outer one.
        for (QWidget *up = child->parentWidget(); up && up != root; up = up->parentWidget()) {
            auto *scroll = qobject_cast<QAbstractScrollArea *>(up->parentWidget());
            if (scroll && scroll->viewport() == up) {
                area = up;
                break;
            }
        }
        // The point at x = width() lies one past the last pixel, so an exact fit passes: in an
        // area 900 wide, a child at 880 that is 20 wide ends at 900, while one that is 21 wide
        // ends at 901 and is listed. mapTo() needs `area` to be an ancestor, which the walk
        // ensures.
        const int right = child->mapTo(area, QPoint(child->width(), 0)).x();
        if (right > area->width()) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(child))
                text = label->text().left(40);
            // The label's text goes in last, so that a percent sign and digit inside it cannot be
            // taken for a later placeholder.
            found << QStringLiteral("%1 \"%2\" ends at %3 of %4 (at least %5 wide) %6")
                         .arg(QString::fromLatin1(child->metaObject()->className()),
                             child->objectName())
                         .arg(right)
                         .arg(area->width())
                         .arg(child->minimumSizeHint().width())
                         .arg(text);
        }
    }
    return found;
}

// Each test opens one project with a long name and shows it at the minimum content size. stage()
// then puts a whole saved state into the project's store, and overflowing() measures what the
// views made of it.
class PageWidth : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture.restoresDefaultModel();
        session = fixture.openProject(u"customer-support-ticket-triage-for-the-helpdesk"_s);
        // A fatal failure here skips the test's body, but TearDown() still runs; it may then find
        // `content` empty, and resetting an empty pointer does nothing.
        ASSERT_TRUE(session);
        // The pages are measured with their real content, not behind a failed restoration.
        ASSERT_NE(session->store->notice().kind, WorkspaceNoticeKind::error)
            << session->store->notice().title.toStdString();
        project = session->id;
        content.reset(makeWorkspaceContent(fixture.registry.get(), false, nullptr));
        // `view` points at the object `content` owns and must not be used once that is reset.
        view = qobject_cast<WorkspaceView *>(content.get());
        ASSERT_NE(view, nullptr);
        // Sized before it is shown, so that the first layout already happens in the smallest
        // space.
        content->resize(ParvelMainWindow::minimumContentSize);
        content->show();
        settle();
        // The rail takes width from the page; without it the tests would measure an easier layout
        // than the one they promise.
        ASSERT_TRUE(view->evidenceRailVisible());
    }

    void TearDown() override
    {
        content.reset();
        settle();
        EXPECT_TRUE(fixture.settle());
    }

    void stage(Stage reached, WorkspaceSection section)
    {
        // The state is replaced whole, with the section already in it, so saved values of one
        // combination do not carry over to the next.
        PersistedWorkspace state = pagetest::withRealNames(pagetest::journeyState(reached), project);
        state.selectedSection = section;
        session->store->setState(std::move(state));
        settle();
    }

    pagetest::RegistryFixture fixture;
    std::optional<ProjectSession> session;
    QString project;
    std::unique_ptr<QWidget> content;
    WorkspaceView *view = nullptr;
};

TEST_F(PageWidth, EveryStagePageFitsTheSmallestWindowWithTheRailShown)
{
    const Stage stages[] = { Stage::opened, Stage::folderChosen, Stage::inspected,
        Stage::modelReady, Stage::baselined, Stage::trained, Stage::compared, Stage::exported };
    for (const Stage reached : stages) {
        for (const WorkspaceSection section : supportedJourney) {
            stage(reached, section);
            SectionView *frame = view->currentSection();
            ASSERT_NE(frame, nullptr);
            // Without this check, a section that failed to switch would be measured again under
            // another section's name.
            ASSERT_EQ(frame->section(), section);
            const QStringList wide = overflowing(content.get());
            EXPECT_TRUE(wide.isEmpty()) << "stage " << int(reached) << ", " << id(section).toStdString()
                                        << ":\n  " << wide.join(u"\n  "_s).toStdString();
        }
    }
}

TEST_F(PageWidth, TheWelcomePageFitsTheSmallestWindow)
{
    // SetUp() opened just this project, so closing it leaves the view without a section.
    fixture.registry->close(*session);
    settle();
    ASSERT_EQ(view->currentSection(), nullptr);
    const QStringList wide = overflowing(content.get());
    EXPECT_TRUE(wide.isEmpty()) << wide.join(u"\n"_s).toStdString();
}

TEST_F(PageWidth, EverySheetFitsAtItsSmallestSize)
{
    stage(Stage::exported, WorkspaceSection::export_);
    // Recent projects with long folder names.
    for (const QString &name : { u"a-project-whose-folder-name-runs-on-well-past-any-sheet-width"_s,
             u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s }) {
        if (const std::optional<ProjectSession> other = fixture.openProject(name))
            fixture.registry->close(*other);
    }
    // Opening other projects can move the selection, so the measured project is selected again
    // before the sheets are built.
    fixture.registry->select(*session);
    settle();

    QWidget *window = content.get();
    QPointer<QWidget> settings;
    // This sheet comes back through the pointer passed in, not as a result, so it is opened before
    // the table below copies that pointer.
    SettingsEditorSheet::open(settings, session->store, SettingsScope::training, window);
    const std::vector<std::pair<const char *, QPointer<QWidget>>> sheets {
        { "new project", StagePageSlots().newProjectSheet(*fixture.registry, window) },
        { "recent projects", new RecentProjectsView(*fixture.registry, window) },
        { "run history", new RunHistoryView(RunHistoryModel::create(session->store), window) },
        { "model chooser", StagePageSlots().modelChooser(session->store, window) },
        { "dataset format", new DatasetFormatHelp(window) },
        { "settings", settings },
    };
    for (const auto &[name, sheet] : sheets) {
        ASSERT_TRUE(sheet) << name;
        sheet->show();
        settle();
        // Both sizes are worked out before the first resize. The second takes the larger of the
        // set minimum and the layout's own in each direction: a minimum of 600 × 300 with a hint
        // of 520 × 400 gives 600 × 400.
        for (const QSize size : { sheet->size(), sheet->minimumSize().expandedTo(sheet->minimumSizeHint()) }) {
            sheet->resize(size);
            settle();
            const QStringList wide = overflowing(sheet);
            EXPECT_TRUE(wide.isEmpty()) << name << " at " << sheet->width() << " px:\n  "
                                        << wide.join(u"\n  "_s).toStdString();
        }
        // Deleted at once, so that it does not stay open beside the next sheet.
        delete sheet.data();
    }
}

} // namespace
} // namespace parvel
