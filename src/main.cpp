#include "app/ParvelMainWindow.h"
#include "app/QuorvaneParvelApp.h"
#include "design/ParvelDesign.h"
#include "model/ParvelAppContext.h"
#include "platform/DefaultsStore.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// For the start-up and memory benchmarks: with PARVEL_FIRST_SHOW_PROBE set, the process reports
// the time from its start to the first shown window on stderr, and quits then unless the
// variable says "stay".
class FirstShowProbe : public QObject {
public:
    FirstShowProbe(QElapsedTimer clock, QObject *parent)
        : QObject(parent)
        , m_clock(clock)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window system shows the window when it first exposes it.
        if (event->type() == QEvent::Expose && watched->isWindowType()) {
            if (!m_reported) {
                m_reported = true;
                std::fprintf(stderr, "first-shown-ms %lld\n", static_cast<long long>(m_clock.elapsed()));
                std::fflush(stderr);
                if (qEnvironmentVariable("PARVEL_FIRST_SHOW_PROBE") != u"stay")
                    QTimer::singleShot(0, qApp, &QApplication::quit);
            }
        }
        return false;
    }

private:
    QElapsedTimer m_clock;
    bool m_reported = false;
};

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    // File dialogs come from the desktop's portal where one runs (GNOME, KDE, sandboxes); the
    // portal theme falls back to the desktop's own theme and dialogs where none answers. A theme
    // the user or desktop chose wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane Parvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Parvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvane-parvel"));
    parvel::ParvelDesign::installApplicationStyle();

    const bool testHost = parvel::ParvelAppContext::isUnitTestHost();
    parvel::SingleInstance instance(parvel::DefaultsStore::standardDirectory());
    switch (instance.claim()) {
    case parvel::SingleInstance::Outcome::primary: break;
    case parvel::SingleInstance::Outcome::handedOver: return 0;
    case parvel::SingleInstance::Outcome::unreachable: {
        const QString text = QStringLiteral("Quorvane Parvel is already running but does not answer.");
        const QString advice = QStringLiteral("Close it, or end its process, and start again.");
        QTextStream(stderr) << text << ' ' << advice << '\n';
        // Started from a menu there is no terminal to read: say it where the window would be.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvane Parvel"), text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(advice);
        box.exec();
        return 1;
    }
    }

    parvel::QuorvaneParvelApp parvel({ .bundle = parvel::BundleResources::forApplication(),
                                       .defaults = parvel::ParvelAppContext::defaults(),
                                       .unitTestHost = testHost,
                                       .makeRegistry = {},
                                       .defaultsRecovery = parvel::ParvelAppContext::defaultsRecovery(),
                                       .defaultsBusy = parvel::ParvelAppContext::defaultsBusyAtStart() });
    QObject::connect(&instance, &parvel::SingleInstance::activationRequested, &parvel,
                     [&parvel] { parvel.activate(); });
    // Closing the last window quits through the application, which lets the engines settle.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &parvel, [&parvel] { parvel.quit(); });
    // A start during the quit waits for this one to go instead of asking a window that is gone.
    QObject::connect(&parvel, &parvel::QuorvaneParvelApp::quitStarted, &instance, [&instance] { instance.setClosing(true); });
    if (qEnvironmentVariableIsSet("PARVEL_FIRST_SHOW_PROBE"))
        app.installEventFilter(new FirstShowProbe(clock, &app));
    parvel.showMainWindow();
    // Shown: from now on a busy defaults file is waited for as long as usual.
    QTimer::singleShot(0, &parvel, [] {
        parvel::ParvelAppContext::defaults()->setBusyTimeout(parvel::DefaultsStore::defaultBusyTimeout);
    });
    return QApplication::exec();
}
