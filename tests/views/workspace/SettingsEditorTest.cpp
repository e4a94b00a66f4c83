/*
 * Tests the settings editor from text parsing up to the saved project state. The parsing tests fix
 * which texts count as numbers and which message names an unreadable field. The editor tests type
 * into the real widgets and compare three things: the field's text, the draft, which takes over
 * only readable input, and the store, which changes only when Apply succeeds. Widgets are found by
 * object name, and changes made to the store while the editor is open reach it through the event
 * loop.
 */
#include "ViewTestSupport.h"
#include "support/AccessibleActions.h"

#include "views/workspace/SettingsEditorPresentation.h"
#include "views/workspace/WorkspaceSettingsEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace parvel {
namespace {

using namespace viewtest;
using namespace SettingsParsing;

TEST(SettingsParsing, WholeNumbersAreTheEntireTextWithinSixtyFourBits)
{
    // The largest and smallest 64-bit values are accepted, and one more than the largest is
    // refused, not wrapped. Surrounding spaces, a grouping comma, a sign without digits and
    // trailing letters also make the text unreadable. The last row holds Arabic-Indic digits,
    // which are refused although Unicode classes them as digits.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        { QStringLiteral("512"), 512 },
        { QStringLiteral("+512"), 512 },
        { QStringLiteral("-3"), -3 },
        { QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max() },
        { QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min() },
        { QStringLiteral("9223372036854775808"), std::nullopt },
        { QStringLiteral(" 512"), std::nullopt },
        { QStringLiteral("512 "), std::nullopt },
        { QStringLiteral("5a"), std::nullopt },
        { QStringLiteral("1,024"), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QStringLiteral("+"), std::nullopt },
        { QStringLiteral("\u0663\u0664"), std::nullopt },
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(wholeNumber(text), value) << text.toStdString();
}

TEST(SettingsParsing, DecimalsReadTheSameInEveryLocale)
{
    // German writes decimals with a comma, so a parser that followed the default locale would
    // accept "0,1". The expected values show that only the point is read as a decimal mark.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<QString, std::optional<double>> cases[] = {
        { QStringLiteral("0.00001"), 0.00001 },
        { QStringLiteral("1e-05"), 0.00001 },
        { QStringLiteral("2E-4"), 0.0002 },
        { QStringLiteral("0,1"), std::nullopt },
        { QStringLiteral(" 0.1"), std::nullopt },
        { QStringLiteral("0.1 "), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QStringLiteral("abc"), std::nullopt },
        { QStringLiteral("1e-05x"), std::nullopt },
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(decimal(text), value) << text.toStdString();
    // The default locale belongs to the whole process, so it is set back for later tests.
    // EXPECT_EQ does not leave the function, which means this line is reached even after a
    // mismatch.
    QLocale::setDefault(QLocale::c());
}

TEST(SettingsParsing, LearningRatesKeepTheirShortestDigits)
{
    EXPECT_EQ(shortestText(0.00001), QStringLiteral("1e-05"));
    EXPECT_EQ(shortestText(0.0002), QStringLiteral("0.0002"));
    EXPECT_EQ(shortestText(3e-7), QStringLiteral("3e-07"));
    // In binary the sum is 0.30000000000000004. The comparison is exact, so the shortest text must
    // still carry every digit needed to read back the same double.
    EXPECT_EQ(decimal(shortestText(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(SettingsParsing, IssuesNameTheFirstUnreadableField)
{
    // The third text is unreadable on purpose. The training scope ignores it, and the evaluation
    // scope reports it only when the last argument says the input is limited.
    const SettingsTexts good { QStringLiteral("512"), QStringLiteral("256"), QStringLiteral("x"),
        QStringLiteral("1e-05") };
    EXPECT_FALSE(parsingIssue(SettingsScope::training, good, false).has_value());
    SettingsTexts texts = good;
    // Two fields are unreadable at once and only the token budget is named. Repairing it brings
    // the learning rate's message forward.
    texts.training = QStringLiteral("five");
    texts.learningRate = QStringLiteral("?");
    EXPECT_EQ(parsingIssue(SettingsScope::training, texts, false),
        QStringLiteral("Enter a whole number for the training token budget."));
    texts.training = good.training;
    EXPECT_EQ(parsingIssue(SettingsScope::training, texts, false),
        QStringLiteral("Enter a number for the learning rate, such as 0.00001."));
    // The input field counts only while the input is limited.
    EXPECT_FALSE(parsingIssue(SettingsScope::evaluation, good, false).has_value());
    EXPECT_EQ(parsingIssue(SettingsScope::evaluation, good, true),
        QStringLiteral("Enter whole numbers for token budgets."));
}

// An open project in a store, shared by most editor tests. The store is made by the fixture, and
// members are initialised in declaration order, so the fixture has to stay first.
struct EditorFixture {
    StoreFixture fixture;
    std::shared_ptr<WorkspaceStore> store = fixture.make(openProject());

    // Gives a null pointer when the editor has no child with this name and type, so a renamed
    // widget shows up as a null result.
    template<class T> static T *find(const QWidget &editor, const char *name)
    {
        return editor.findChild<T *>(QString::fromLatin1(name));
    }
};

TEST(SettingsEditor, OpensUnchangedAndTypingWhatDoesNotReadLeavesTheDraft)
{
    EditorFixture f;
    WorkspaceSettingsEditor editor(f.store, SettingsScope::training);
    editor.show();
    auto *apply = EditorFixture::find<QPushButton>(editor, "settings-apply");
    auto *impact = EditorFixture::find<QLabel>(editor, "settings-impact");
    auto *field = EditorFixture::find<QLineEdit>(editor, "training-sequence-budget");
    auto *rate = EditorFixture::find<QLineEdit>(editor, "learning-rate");
    // Stops the test before a missing widget is dereferenced.
    ASSERT_TRUE(apply && impact && field && rate);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(impact->text(), QStringLiteral("No result readiness will change."));
    EXPECT_EQ(rate->text(), QStringLiteral("1e-05"));

    const WorkspaceSettingsDraft before = editor.draft();
    // Selecting everything makes the typed text replace the old value. "x", "x1" and "x12" are all
    // unreadable, so the draft keeps its value after each key.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("x12"));
    EXPECT_EQ(editor.draft(), before);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(EditorFixture::find<QLabel>(editor, "settings-message")->text(),
        QStringLiteral("Enter a whole number for the training token budget."));
    // The impact text follows the draft and not the field, so unreadable input does not alter it.
    EXPECT_EQ(impact->text(), QStringLiteral("No result readiness will change."));

    field->selectAll();
    // A lone "+" does not read yet; the digits that follow do, and the draft ends at 256 without
    // Enter or a change of focus.
    QTest::keyClicks(field, QStringLiteral("+256"));
    EXPECT_EQ(editor.draft().trainingTokens, 256);
    EXPECT_TRUE(apply->isEnabled());
}

TEST(SettingsEditor, ModeSegmentsAreRadioButtonsThatAnAssistiveToggleChooses)
{
    EditorFixture f;
    WorkspaceSettingsEditor editor(f.store, SettingsScope::training);
    editor.show();
    auto *guided = EditorFixture::find<QPushButton>(editor, "settings-mode-guided");
    auto *expert = EditorFixture::find<QPushButton>(editor, "settings-mode-expert");
    auto *rate = EditorFixture::find<QLineEdit>(editor, "learning-rate");
    EXPECT_EQ(testing::accessible(expert)->role(), QAccessible::RadioButton);
    EXPECT_EQ(testing::accessible(expert)->text(QAccessible::Name), QStringLiteral("Expert"));
    EXPECT_TRUE(testing::accessible(guided)->state().checked);
    EXPECT_FALSE(rate->isVisible());

    // The expert segment is chosen with the toggle action and the guided one below with the press
    // action, so both ways an assistive tool may use are covered. Each must update the draft and
    // the other segment as a mouse click would.
    ASSERT_TRUE(testing::doAccessibleAction(expert, QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(editor.draft().mode, ConfigurationMode::expert);
    EXPECT_TRUE(testing::accessible(expert)->state().checked);
    EXPECT_FALSE(testing::accessible(guided)->state().checked);
    EXPECT_TRUE(rate->isVisible());

    ASSERT_TRUE(testing::doAccessibleAction(guided, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(editor.draft().mode, ConfigurationMode::guided);
    EXPECT_FALSE(rate->isVisible());
}

TEST(SettingsEditor, ModeRoundTripAndAHiddenBadRateStillBlock)
{
    EditorFixture f;
    WorkspaceSettingsEditor editor(f.store, SettingsScope::training);
    editor.show();
    auto *apply = EditorFixture::find<QPushButton>(editor, "settings-apply");
    EditorFixture::find<QPushButton>(editor, "settings-mode-expert")->click();
    // Changing the mode is an edit by itself, so Apply becomes available before any value is
    // touched.
    EXPECT_TRUE(apply->isEnabled());
    auto *rate = EditorFixture::find<QLineEdit>(editor, "learning-rate");
    ASSERT_TRUE(rate->isVisible());
    rate->selectAll();
    // 0.02 reads as a number but lies above the limit of 0.01, so the message is about the range
    // and not about unreadable text.
    QTest::keyClicks(rate, QStringLiteral("0.02"));
    EXPECT_EQ(EditorFixture::find<QLabel>(editor, "settings-message")->text(),
        QStringLiteral("Use a positive learning rate no greater than 0.01 and 10–2,000 iterations."));
    EXPECT_FALSE(apply->isEnabled());
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("fast"));
    // Guided mode hides the rate field but keeps its text. The unreadable "fast" is still
    // reported, so a maintainer must not limit the parsing check to visible fields.
    EditorFixture::find<QPushButton>(editor, "settings-mode-guided")->click();
    EXPECT_FALSE(rate->isVisible());
    EXPECT_EQ(EditorFixture::find<QLabel>(editor, "settings-message")->text(),
        QStringLiteral("Enter a number for the learning rate, such as 0.00001."));

    // The bounds equal the 10–2,000 range in the message above; change them together.
    auto *iterations = EditorFixture::find<QSpinBox>(editor, "iterations");
    EXPECT_EQ(iterations->minimum(), 10);
    EXPECT_EQ(iterations->maximum(), 2000);
    EXPECT_EQ(iterations->singleStep(), 10);
}

TEST(SettingsEditor, ApplyingClosesTheSheetAndABusyProjectDisablesIt)
{
    EditorFixture f;
    WorkspaceSettingsEditor editor(f.store, SettingsScope::evaluation);
    editor.show();
    auto *apply = EditorFixture::find<QPushButton>(editor, "settings-apply");
    auto *toggle = EditorFixture::find<QCheckBox>(editor, "input-budget-toggle");
    auto *input = EditorFixture::find<QLineEdit>(editor, "input-token-budget");
    EXPECT_FALSE(input->isVisible());
    // Switching the limit on reveals the field already filled with the original number, so the
    // user starts from a valid value. The switch alone counts as a change and enables Apply.
    toggle->setChecked(true);
    EXPECT_TRUE(input->isVisible());
    EXPECT_EQ(input->text(), QString::number(editor.original().inputTokens));
    EXPECT_TRUE(apply->isEnabled());

    // The edit stays valid throughout; Apply goes off only because the project is busy and returns
    // when it is idle. The button follows the store with a possible delay, hence the waits.
    f.store->setExecution(WorkspaceExecution::running(WorkspaceOperation::baseline));
    ASSERT_TRUE(waitUntil([&] { return !apply->isEnabled(); }));
    f.store->setExecution(WorkspaceExecution::idle());
    ASSERT_TRUE(waitUntil([&] { return apply->isEnabled(); }));

    apply->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(f.store->notice().title, QStringLiteral("Settings applied"));
    // The limit had been off, so turning it on stores the prefilled number unchanged.
    EXPECT_EQ(f.store->state().inputTokenLimit, editor.original().inputTokens);
}

TEST(SettingsEditor, CancelAndEscapeWriteNothing)
{
    EditorFixture f;
    // Counted before the editor exists, so a save caused by merely opening it would be noticed
    // too.
    const std::size_t saves = f.fixture.repository->saveCount();
    WorkspaceSettingsEditor editor(f.store, SettingsScope::evaluation);
    editor.show();
    auto *response = EditorFixture::find<QLineEdit>(editor, "generation-token-budget");
    response->selectAll();
    QTest::keyClicks(response, QStringLiteral("64"));
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_EQ(f.fixture.repository->saveCount(), saves);
}

TEST(SettingsEditor, ARefusedApplyKeepsTheSheetOpenWithTheReasonAndTheEdits)
{
    EditorFixture f;
    WorkspaceSettingsEditor editor(f.store, SettingsScope::training);
    editor.show();
    auto *field = EditorFixture::find<QLineEdit>(editor, "training-sequence-budget");
    auto *apply = EditorFixture::find<QPushButton>(editor, "settings-apply");
    auto *message = EditorFixture::find<QLabel>(editor, "settings-message");
    ASSERT_TRUE(field && apply && message);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("384"));
    ASSERT_TRUE(apply->isEnabled());
    // Another part of the window changes the same setting while the sheet is open.
    f.store->setStateField(&PersistedWorkspace::trainingSequenceLength, std::optional<qint64>(1536));
    // Lets queued notifications reach the editor first, so the refusal is tested after it could
    // have learned of the change.
    QCoreApplication::processEvents();

    apply->click();

    EXPECT_TRUE(editor.isVisible());
    EXPECT_NE(editor.result(), QDialog::Accepted);
    EXPECT_TRUE(message->isVisibleTo(&editor));
    EXPECT_EQ(message->text(),
        QStringLiteral("This project's settings changed while the editor was open. Cancel and "
                       "reopen it to review the latest values."));
    // The refusal changes neither side: the field and the draft keep 384, and the store keeps
    // 1536.
    EXPECT_EQ(field->text(), QStringLiteral("384"));
    EXPECT_EQ(editor.draft().trainingTokens, 384);
    EXPECT_EQ(f.store->state().trainingSequenceLength, 1536);
    EXPECT_NE(f.store->notice().title, QStringLiteral("Settings applied"));
}

TEST(SettingsEditor, TheIterationStepperWritesTheDraftAtBothBounds)
{
    StoreFixture fixture;
    PersistedWorkspace state = openProject();
    // Expert mode is stored up front so that the iteration box is visible as soon as the editor
    // opens.
    state.configurationMode = ConfigurationMode::expert;
    // One step of 10 above the minimum, so the first press of Down reaches the bound and the
    // second has to stop there.
    state.iterations = 20;
    auto store = fixture.make(state);
    WorkspaceSettingsEditor editor(store, SettingsScope::training);
    editor.show();
    auto *iterations = EditorFixture::find<QSpinBox>(editor, "iterations");
    auto *apply = EditorFixture::find<QPushButton>(editor, "settings-apply");
    ASSERT_TRUE(iterations && apply);
    ASSERT_TRUE(iterations->isVisible());
    EXPECT_EQ(iterations->value(), 20);

    QTest::keyClick(iterations, Qt::Key_Down);
    EXPECT_EQ(editor.draft().iterations, 10);
    QTest::keyClick(iterations, Qt::Key_Down);
    EXPECT_EQ(iterations->value(), 10);
    EXPECT_EQ(editor.draft().iterations, 10);
    // The draft's 10 differs from the stored 20, so there is something to apply.
    EXPECT_TRUE(apply->isEnabled());

    // One step below the maximum, to repeat the same check at the upper bound: 1990 goes to 2000
    // and then stays.
    iterations->setValue(1990);
    QTest::keyClick(iterations, Qt::Key_Up);
    EXPECT_EQ(editor.draft().iterations, 2000);
    QTest::keyClick(iterations, Qt::Key_Up);
    EXPECT_EQ(iterations->value(), 2000);
    EXPECT_EQ(editor.draft().iterations, 2000);
    ASSERT_TRUE(apply->isEnabled());

    // Applying at the bound shows that 2000 itself is accepted and reaches the store.
    apply->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(store->state().iterations, 2000);
}

} // namespace
} // namespace parvel
