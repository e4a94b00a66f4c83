#pragma once

#include "platform/BundleResources.h"
#include "platform/DefaultsStore.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parvel {

class DefaultsStore;
class LegalAcceptanceStore;
class ParvelCommands;
class ParvelMainWindow;
class ProjectSessionRegistry;
class Updater;

// The application object: it owns the two long-lived objects, the project-session registry
// and the legal acceptance store, each built once on its first read (the menus read the
// registry as soon as they are built, whatever the legal state), and the updater, started
// unless this is a test host. It makes the main window, the settings window and the About
// panel.
class QuorvaneParvelApp final : public QObject {
    Q_OBJECT
public:
    using RegistryFactory = std::function<std::unique_ptr<ProjectSessionRegistry>(std::shared_ptr<DefaultsStore>)>;

    struct Options {
        BundleResources bundle = BundleResources::forApplication();
        std::shared_ptr<DefaultsStore> defaults; // none: the process-wide defaults
        bool unitTestHost = false;
        RegistryFactory makeRegistry; // none: the registry with the desktop's picker and actions
        // A damaged defaults file moved aside at start: said over the window when it first shows.
        std::optional<DefaultsRecovery> defaultsRecovery;
        // The defaults file was held by another program at start: said over the window too.
        std::optional<DefaultsError> defaultsBusy;
    };

    explicit QuorvaneParvelApp(Options options, QObject *parent = nullptr);
    ~QuorvaneParvelApp() override;

    ProjectSessionRegistry *registry();
    bool isRegistryBuilt() const { return m_registry != nullptr; }
    LegalAcceptanceStore *legalAcceptance();
    Updater *updater() const { return m_updater; }
    ParvelCommands *commands() const { return m_commands; }
    const BundleResources &bundle() const { return m_options.bundle; }

    // Makes (once) and shows the main window.
    ParvelMainWindow *showMainWindow();
    ParvelMainWindow *mainWindow() const { return m_window; }
    // Brings the main window forward (a second start asked for it).
    void activate();

    void showAbout();
    void showSettings();

    // Quit, from the menu, the shortcut or the last window closed: the windows go at once, the
    // engines are given up to `engineSettleLimit` in all to settle what they are doing (none is
    // killed), then the event loop ends. A second quit meanwhile changes nothing.
    void quit();
    bool isQuitting() const { return m_quitting; }
    static constexpr std::chrono::milliseconds engineSettleLimit { 5000 };

Q_SIGNALS:
    void quitStarted();

private:
    QCoro::Task<> endAfterEngines();
    void showUpdateOutcome(const struct UpdateCheckOutcome &outcome, bool userInitiated);
    void showDefaultsNotice(const QString &name, const QString &text);

    Options m_options;
    std::unique_ptr<ProjectSessionRegistry> m_registry;
    std::unique_ptr<LegalAcceptanceStore> m_legal;
    Updater *m_updater = nullptr;
    ParvelCommands *m_commands = nullptr;
    ParvelMainWindow *m_window = nullptr;
    QPointer<QWidget> m_settings;
    bool m_quitting = false;
};

} // namespace parvel
