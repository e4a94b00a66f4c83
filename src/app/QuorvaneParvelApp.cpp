/*
 * Builds the application's long-lived objects on demand, shows its windows and ends it in order.
 * The main window and the commands get the registry as a function, so it is built when one of them
 * first asks. Quitting sets a flag, tells listeners, closes the windows and leaves the event loop
 * after the engines have settled. Update results arrive by signal and become message boxes, and
 * notices about the defaults file are shown once, after the main window.
 */
#include "app/QuorvaneParvelApp.h"

#include "app/AboutPanel.h"
#include "app/DesktopWorkspaceFilePicker.h"
#include "app/DesktopWorkspaceSystemActions.h"
#include "app/ParvelCommands.h"
#include "app/ParvelMainWindow.h"
#include "app/UpdateSettingsView.h"
#include "design/QuorvaneMark.h"
#include "engine/EngineClient.h"
#include "model/ParvelAppContext.h"
#include "projects/ProjectSessionRegistry.h"
#include "shell/LegalAcceptanceStore.h"
#include "shell/ParvelReleaseIdentity.h"
#include "shell/ShellConfiguration.h"
#include "shell/Updater.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace parvel {

QuorvaneParvelApp::QuorvaneParvelApp(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The fallback must be in place first: the updater below, and later the registry and the legal
    // store, are all handed this pointer.
    if (!m_options.defaults)
        m_options.defaults = ParvelAppContext::defaults();
    m_updater = new Updater(m_options.defaults, ShellConfiguration::forBundle(m_options.bundle).updateFeed,
                            BundleResources::shortVersion(), this);
    // Connected before start(), so that no finished check can go unheard.
    connect(m_updater, &Updater::checkFinished, this, &QuorvaneParvelApp::showUpdateOutcome);
    if (!m_options.unitTestHost)
        m_updater->start();
    if (const auto icon = ParvelReleaseIdentity::applicationIconPath(m_options.bundle))
        QApplication::setWindowIcon(QIcon(*icon));
    else
        QApplication::setWindowIcon(QuorvaneMark::applicationIcon());
}

QuorvaneParvelApp::~QuorvaneParvelApp()
{
    // The windows must go before the members. The main window holds the legal store and a function
    // that reads the registry, and both are destroyed before QObject deletes this object's
    // children. Deleting the main window also deletes a settings window parented to it; the
    // QPointer is then null and the second delete does nothing.
    delete m_window;
    delete m_settings.data();
}

ProjectSessionRegistry *QuorvaneParvelApp::registry()
{
    if (!m_registry) {
        // A supplied factory replaces the whole construction, picker and actions included.
        if (m_options.makeRegistry)
            m_registry = m_options.makeRegistry(m_options.defaults);
        else
            m_registry = std::make_unique<ProjectSessionRegistry>(m_options.defaults, nullptr,
                                                                  std::make_shared<DesktopWorkspaceFilePicker>(
                                                                      m_options.defaults,
                                                                      [this]() -> QWidget * { return m_window; }),
                                                                  std::make_shared<DesktopWorkspaceSystemActions>());
    }
    return m_registry.get();
}

LegalAcceptanceStore *QuorvaneParvelApp::legalAcceptance()
{
    if (!m_legal)
        m_legal = std::make_unique<LegalAcceptanceStore>(LegalRelease::load(m_options.bundle), m_options.defaults);
    return m_legal.get();
}

ParvelMainWindow *QuorvaneParvelApp::showMainWindow()
{
    // The commands come first because the window's constructor takes them. Later calls skip this
    // block and only show the same window.
    if (!m_window) {
        m_commands = new ParvelCommands([this] { return registry(); }, legalAcceptance(), m_updater,
                                        { [this] { showAbout(); }, [this] { showSettings(); }, [this] { quit(); } },
                                        this);
        m_window = new ParvelMainWindow(legalAcceptance(), [this] { return registry(); }, m_commands,
                                        [this] { quit(); });
    }
    m_window->show();
    // The exchange empties the option, so the notice appears once although each activate() comes
    // through here. The window is shown first because the box is its child.
    if (const std::optional<DefaultsRecovery> recovery = std::exchange(m_options.defaultsRecovery, std::nullopt))
        showDefaultsNotice(QStringLiteral("defaults-recovery"),
                           QStringLiteral("Settings could not be read: ") + recovery->reason
                               + QStringLiteral(". The damaged file was kept as ") + recovery->keptAs
                               + QStringLiteral("; a new one is in use."));
    if (const std::optional<DefaultsError> busy = std::exchange(m_options.defaultsBusy, std::nullopt))
        showDefaultsNotice(QStringLiteral("defaults-busy"),
                           QStringLiteral("Settings could not be read: another program is using the settings file (")
                               + busy->message
                               + QStringLiteral("). Until it lets go, your settings and open projects are not "
                                                "restored and changes may not be saved. Close that program, then "
                                                "quit and start again."));
    return m_window;
}

void QuorvaneParvelApp::showDefaultsNotice(const QString &name, const QString &text)
{
    // The text carries a reason or a path from outside, so plain text keeps any markup in it from
    // being interpreted. open() returns at once, so two notices can be up together.
    auto *box = new QMessageBox(m_window);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->addButton(QMessageBox::Ok);
    box->open();
}

void QuorvaneParvelApp::activate()
{
    // A window shown again now would vanish when the quit ends.
    if (m_quitting)
        return;
    ParvelMainWindow *window = showMainWindow();
    // raise() does not restore a minimized window, so that is done first.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void QuorvaneParvelApp::quit()
{
    if (m_quitting)
        return;
    // Set before the signal and before any window closes, because either may lead back into
    // quit(); the nested call then returns at once.
    m_quitting = true;
    Q_EMIT quitStarted();
    (void)endAfterEngines();
}

// The task starts running as soon as it is called, which is why quit() can drop the result. If
// settling has to wait, control returns to quit() and the rest runs later from the event loop,
// which must still be running.
QCoro::Task<> QuorvaneParvelApp::endAfterEngines()
{
    QApplication::closeAllWindows();
    // A window can refuse to close, so the main window is hidden as well.
    if (m_window)
        m_window->hide();
    // Leaving the event loop now would destroy every engine's process, which kills it in the
    // middle of saving a run; closed input is what an engine settles on.
    co_await EngineClient::settleAllForQuit(engineSettleLimit);
    QCoreApplication::quit();
}

void QuorvaneParvelApp::showAbout()
{
    auto *panel = new AboutPanel(ParvelReleaseIdentity::aboutPanelOptions(m_options.bundle), m_window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
}

void QuorvaneParvelApp::showSettings()
{
    // The window deletes itself on closing, which clears the QPointer; the next call then builds a
    // new one, and until then the open one is brought forward.
    if (m_settings) {
        m_settings->raise();
        m_settings->activateWindow();
        return;
    }
    // A window of its own that does not block the workspace: transient for the main window
    // (so it is centred on it, never keeps the application running and goes with it), closed
    // by Escape or Ctrl+W.
    auto *window = new QDialog(m_window);
    window->setObjectName(QStringLiteral("settings-window"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UpdateSettingsView(m_updater, m_options.bundle, legalAcceptance()->release(), window));
    auto *close = new QShortcut(QKeySequence::Close, window);
    connect(close, &QShortcut::activated, window, &QWidget::close);
    // The size is fixed after the content is added, since the hint comes from the filled layout.
    window->setFixedSize(window->sizeHint());
    m_settings = window;
    window->show();
}

// Each kind of outcome fills the same box with its own text and buttons. A failed or up-to-date
// result is shown only if the user asked for the check.
void QuorvaneParvelApp::showUpdateOutcome(const UpdateCheckOutcome &outcome, bool userInitiated)
{
    using Kind = UpdateCheckOutcome::Kind;
    // An automatic check speaks only when it found something.
    if (!userInitiated && outcome.kind != Kind::updateAvailable)
        return;
    auto *box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    switch (outcome.kind) {
    case Kind::updateAvailable:
        box->setText(QStringLiteral("Quorvane Parvel ") + outcome.latestVersion + QStringLiteral(" is available."));
        box->setInformativeText(QStringLiteral("You have version ") + BundleResources::shortVersion()
                                + QStringLiteral(". Updates are never installed without you."));
        // The download button needs an address; without one the box still reports the new version
        // and offers Close.
        if (outcome.page) {
            QPushButton *open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
            // The page is copied into the handler because the box stays open after this function
            // returns, when the outcome may be gone.
            connect(open, &QPushButton::clicked, this, [page = *outcome.page] { QDesktopServices::openUrl(page); });
        }
        box->addButton(QMessageBox::Close);
        break;
    case Kind::upToDate:
        box->setText(QStringLiteral("Quorvane Parvel is up to date."));
        box->setInformativeText(QStringLiteral("Version ") + BundleResources::shortVersion() + QStringLiteral(" is the latest."));
        box->addButton(QMessageBox::Ok);
        break;
    case Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Parvel could not check for updates."));
        box->setInformativeText(outcome.message);
        box->addButton(QMessageBox::Ok);
        break;
    }
    box->open();
}

} // namespace parvel
