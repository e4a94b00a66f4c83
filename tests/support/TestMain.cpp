#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// One main for every test program: an application object on the offscreen platform, and the
// environment marks the process as a test host so the defaults go to the erased test suite.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XCTestBundlePath", "parvel-tests");
    // Each test program keeps its defaults in a private folder of its own.
    if (qEnvironmentVariableIsEmpty("PARVEL_TEST_KEEP_CONFIG")) {
        const QByteArray dir = QByteArray("/tmp/parvel-tests-") + QByteArray::number(QCoreApplication::applicationPid());
        qputenv("XDG_CONFIG_HOME", dir);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
