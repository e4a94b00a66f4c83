/*
 * Keeps an SQLite file locked from a second process, with both sides of the exchange here. The
 * constructor starts the same executable with an environment variable naming the file; in that
 * child, runChildIfAsked() takes the lock, prints "locked" and blocks on standard input until
 * release() writes a line. The test main must therefore call runChildIfAsked() before it runs any
 * tests.
 */
#include "support/DefaultsFileLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace parvel::test {

namespace {

const char *const lockVariable = "PARVEL_TEST_LOCK_DEFAULTS";

} // namespace

DefaultsFileLock::DefaultsFileLock(const QString &path)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(lockVariable), path);
    m_child.setProcessEnvironment(environment);
    m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_child.start(QCoreApplication::applicationFilePath(), {});
    if (!m_child.waitForStarted(10'000))
        return;
    // Ends on a full line or when the child exits; a child that failed to lock prints no line, so
    // m_held stays false.
    while (m_child.state() == QProcess::Running && !m_child.canReadLine())
        m_child.waitForReadyRead(10'000);
    m_held = m_child.readLine().trimmed() == "locked";
}

DefaultsFileLock::~DefaultsFileLock()
{
    if (m_child.state() != QProcess::NotRunning) {
        m_child.kill();
        m_child.waitForFinished(10'000);
    }
}

bool DefaultsFileLock::release()
{
    if (m_child.state() == QProcess::NotRunning)
        return false;
    m_child.write("release\n");
    m_child.closeWriteChannel();
    m_held = false;
    return m_child.waitForFinished(10'000) && m_child.exitStatus() == QProcess::NormalExit
        && m_child.exitCode() == 0;
}

std::optional<int> DefaultsFileLock::runChildIfAsked()
{
    const QByteArray path = qgetenv(lockVariable);
    if (path.isEmpty())
        return std::nullopt;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 3;
    // In exclusive locking mode the lock taken by the first write stays until the connection
    // closes; every other connection is busy meanwhile.
    const char *lock = "PRAGMA locking_mode=EXCLUSIVE;"
                       "BEGIN EXCLUSIVE;"
                       "CREATE TABLE IF NOT EXISTS held_by_test (x);"
                       "COMMIT;";
    if (sqlite3_exec(db, lock, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "lock failed: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 4;
    }
    // The flush by std::endl matters: a line left in the buffer would keep the parent waiting.
    std::cout << "locked" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    // The table existed only to force a write, so it is removed before the lock goes.
    sqlite3_exec(db, "DROP TABLE held_by_test;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace parvel::test
