#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include "support/DefaultsFileLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

// One main for every test program: an application object on the offscreen platform, and the
// environment marks the process as a test host so the defaults go to the erased test suite.
int main(int argc, char **argv)
{
    if (std::optional<int> exitCode = parvel::test::DefaultsFileLock::runChildIfAsked())
        return *exitCode;
    // Offscreen unless a run asks for a real platform plugin (the journey under Xvfb does).
    const QByteArray platform = qgetenv("PARVEL_TEST_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    // Every expected text and number is written for one locale, whatever the machine's is.
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    qputenv("XCTestBundlePath", "parvel-tests");
    // Each test process keeps its defaults in a private folder of its own, removed at exit.
    // A child the test starts may ask to share its parent's folder instead.
    std::unique_ptr<QTemporaryDir> configDir;
    if (qEnvironmentVariableIsEmpty("PARVEL_TEST_KEEP_CONFIG")) {
        configDir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                                    + QStringLiteral("/parvel-tests-XXXXXX"));
        if (!configDir->isValid()) {
            return 2;
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir->path()));
    }
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the tests handed to deleteLater() goes now: no event loop turn is left to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
