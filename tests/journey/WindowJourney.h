#pragma once

// The user's journey through the application window, step by step, with the real engine and
// the hub that ships with it: each step clicks and types as a user does and checks what the
// window shows afterwards. A step returns an empty text when it went as a user expects, else
// what went wrong. The journey test runs it; the window benchmark times it.

#include "journey/WindowDriver.h"
#include "platform/BundleResources.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace parvel {

class ParvelMainWindow;
class QuorvaneParvelApp;
class ScriptedWorkspaceFilePicker;
class ScriptedWorkspaceSystemActions;
class WorkspaceStore;

namespace test {

class WindowJourney {
public:
    // The application as an installed copy runs it: resources and engine from the share folder
    // beside this program, defaults from the process's own (test-host) store.
    explicit WindowJourney(QString shotsFolder = {});
    ~WindowJourney();

    QString acceptTerms();
    QString createProject();
    QString chooseAndInspectDataset();
    QString downloadTestAndApplyModel();
    QString measureBaseline();
    QString reviewRecipe();
    QString train();
    // Starts training and stops its engine dead past the first checkpoint, as a crash would.
    QString trainUntilTheEngineDies();
    // "Recover", then "Resume": the resumed run ends with its candidate evidence, on Compare.
    QString recoverAndResume();
    QString compareAndPageExamples();
    QString exportPackage();
    // Closes the project's tab, as the tab's "Close Project" does.
    QString closeProject();

    // Every step in order; stops at the first that fails and returns its text.
    QString runAll();

    // Called at the click on "Train", at the first repaint of the progress panel after it, and
    // at the first repaint of its progress bar (once the engine reports a measured step).
    std::function<void()> onTrainClicked;
    std::function<void()> onFirstProgressPanelPaint;
    std::function<void()> onFirstProgressBarPaint;

    // What training showed, in order: the progress bar's distinct values and the tab's
    // distinct descriptions.
    const std::vector<int> &trainingBarValues() const { return m_barValues; }
    const std::vector<QString> &trainingTabTexts() const { return m_tabTexts; }

    QuorvaneParvelApp &app() const { return *m_app; }
    WindowDriver &driver() { return m_driver; }
    std::shared_ptr<WorkspaceStore> store() const { return m_store; }
    const BundleResources &bundle() const { return m_bundle; }

private:
    QString fail(const QString &what) const;

    QTemporaryDir m_work;
    BundleResources m_bundle;
    WindowDriver m_driver;
    std::shared_ptr<ScriptedWorkspaceFilePicker> m_picker;
    std::shared_ptr<ScriptedWorkspaceSystemActions> m_actions;
    std::unique_ptr<QuorvaneParvelApp> m_app;
    ParvelMainWindow *m_window = nullptr;
    std::shared_ptr<WorkspaceStore> m_store;
    std::vector<int> m_barValues;
    std::vector<QString> m_tabTexts;
};

} // namespace test
} // namespace parvel
