/*
 * Checks a typed key-value store kept in a SQLite file by writing through a DefaultsStore and
 * reading back through the same object, a second connection or a later reopening. A read has three
 * outcomes that the tests keep apart: a value, nothing stored under that type, and an error.
 * Fixture tests work on one path in a temporary folder. The recovery tests damage that file
 * between two openings, and the crash pair starts this same program as a child that aborts, then
 * reads what the child left on disk.
 */
#include "platform/DefaultsStore.h"
#include "support/DefaultsFileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace parvel;

namespace {

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// folder, removed again when the fixture is destroyed.
class DefaultsStoreTest : public ::testing::Test {
protected:
    // Nothing here creates the config folder; the store has to make it on first use, which lets
    // the permissions test check the mode it was given.
    QString path() const { return m_dir.filePath(QStringLiteral("config/defaults.sqlite3")); }
    QTemporaryDir m_dir;
};

TEST_F(DefaultsStoreTest, KeepsEachTypeAndReadsOtherTypesAsAbsent)
{
    DefaultsStore store(path());
    ASSERT_FALSE(store.openError().has_value()) << store.openError()->message.toStdString();
    // The odd 123 milliseconds make the comparison below fail if dates were rounded to whole
    // seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc());

    // The length is explicit because the text begins with a zero byte: one zero plus the five
    // letters makes 6. Without it QByteArray would stop at the zero and hold nothing.
    ASSERT_TRUE(store.setData(QStringLiteral("data"), QByteArray("\0bytes", 6)).has_value());
    ASSERT_TRUE(store.setData(QStringLiteral("empty"), QByteArray()).has_value());
    ASSERT_TRUE(store.setString(QStringLiteral("string"), QStringLiteral("t\u00e9xt")).has_value());
    ASSERT_TRUE(store.setBoolean(QStringLiteral("bool"), false).has_value());
    ASSERT_TRUE(store.setInteger(QStringLiteral("integer"), std::numeric_limits<qint64>::min()).has_value());
    // 0.1 has no exact binary form and the comparison below is exact, so a store that kept too few
    // digits would fail.
    ASSERT_TRUE(store.setNumber(QStringLiteral("number"), 0.1).has_value());
    ASSERT_TRUE(store.setDate(QStringLiteral("date"), when).has_value());

    EXPECT_EQ(store.data(QStringLiteral("data")), QByteArray("\0bytes", 6));
    // An empty value is still a value: an absent one would compare unequal to an empty array.
    EXPECT_EQ(store.data(QStringLiteral("empty")), QByteArray());
    EXPECT_EQ(store.string(QStringLiteral("string")), QStringLiteral("t\u00e9xt"));
    EXPECT_EQ(store.boolean(QStringLiteral("bool")), false);
    EXPECT_EQ(store.integer(QStringLiteral("integer")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(store.number(QStringLiteral("number")), 0.1);
    EXPECT_EQ(store.date(QStringLiteral("date")), when);

    // A value of another type is absent, whichever way round.
    EXPECT_EQ(store.data(QStringLiteral("string")), std::nullopt);
    EXPECT_EQ(store.string(QStringLiteral("data")), std::nullopt);
    EXPECT_EQ(store.integer(QStringLiteral("bool")), std::nullopt);
    EXPECT_EQ(store.boolean(QStringLiteral("integer")), std::nullopt);
    // Numeric types are not converted into each other, even where the conversion would lose
    // nothing.
    EXPECT_EQ(store.number(QStringLiteral("integer")), std::nullopt);
    EXPECT_EQ(store.integer(QStringLiteral("date")), std::nullopt);
    EXPECT_EQ(store.date(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(store.string(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(store.typeOf(QStringLiteral("bool")), DefaultsStore::ValueType::boolean);

    // Writing another type replaces the value and its type.
    ASSERT_TRUE(store.setString(QStringLiteral("data"), QStringLiteral("now text")).has_value());
    // A key holds one value of one type, so the bytes written earlier under this key can no longer
    // be read.
    EXPECT_EQ(store.data(QStringLiteral("data")), std::nullopt);
    EXPECT_EQ(store.string(QStringLiteral("data")), QStringLiteral("now text"));
}

TEST_F(DefaultsStoreTest, WritesSurviveReopening)
{
    {
        DefaultsStore store(path());
        ASSERT_TRUE(store.setString(QStringLiteral("a"), QStringLiteral("1")).has_value());
        // These 204,800 bytes exceed even the largest SQLite page, 65,536 bytes, so the value must
        // be split over several pages and joined again.
        ASSERT_TRUE(store.setData(QStringLiteral("big"), QByteArray(200 * 1024, 'x')).has_value());
        ASSERT_TRUE(store.setInteger(QStringLiteral("gone"), 3).has_value());
        ASSERT_TRUE(store.remove(QStringLiteral("gone")).has_value());
        // Removing a key that was never stored counts as success, so callers need not check for it
        // first.
        ASSERT_TRUE(store.remove(QStringLiteral("never there")).has_value());
    }
    DefaultsStore reopened(path());
    EXPECT_EQ(reopened.string(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(reopened.data(QStringLiteral("big")), QByteArray(200 * 1024, 'x'));
    EXPECT_EQ(reopened.contains(QStringLiteral("gone")), false);
    // The list comparison depends on order as well as content, and also shows that the removed key
    // left no entry.
    EXPECT_EQ(reopened.keys(), QStringList({ QStringLiteral("a"), QStringLiteral("big") }));
}

TEST_F(DefaultsStoreTest, AWriteIsVisibleToAnotherConnectionAtOnce)
{
    DefaultsStore writer(path());
    // Both connections are open before the write, so the reader cannot pass by having loaded the
    // value when it was opened.
    DefaultsStore reader(path());
    ASSERT_TRUE(writer.setBoolean(QStringLiteral("flag"), true).has_value());
    EXPECT_EQ(reader.boolean(QStringLiteral("flag")), true);
}

TEST_F(DefaultsStoreTest, OneStoreCanBeUsedFromSeveralThreads)
{
    DefaultsStore store(path());
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // running. The store and the counter are shared by reference and outlive the threads,
        // which are joined below.
        threads.emplace_back([&store, &failures, t] {
            for (int i = 0; i < 50; ++i) {
                const QString key = QStringLiteral("t%1-%2").arg(t).arg(i);
                // A failed or absent read also compares unequal to the number, so it counts as a
                // failure. Counting leaves the assertions to the main thread.
                if (!store.setInteger(key, i) || store.integer(key) != i)
                    ++failures;
            }
        });
    }
    // All threads must be joined before the counter is judged and the store goes away; destroying
    // a thread that is still joinable ends the program.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // Four threads with 50 keys each, from t0-0 to t3-49, never share a key, so 200 must remain.
    EXPECT_EQ(store.keys().value().size(), 200);
}

TEST_F(DefaultsStoreTest, KeysAreDataNotSql)
{
    DefaultsStore store(path());
    // Pasted into a quoted SQL literal, this key would close the literal and start a second
    // statement.
    const QString key = QStringLiteral("x'); DROP TABLE defaults; --");
    ASSERT_TRUE(store.setString(key, QStringLiteral("v")).has_value());
    ASSERT_TRUE(store.setString(QStringLiteral("other"), QStringLiteral("w")).has_value());
    EXPECT_EQ(store.string(key), QStringLiteral("v"));
    EXPECT_EQ(store.keys().value().size(), 2);
}

TEST_F(DefaultsStoreTest, RefusesValuesItCouldNotReadBack)
{
    DefaultsStore store(path());
    // SQLite turns a bound NaN into NULL, which could not be read back as a number, so the write
    // has to fail instead.
    EXPECT_FALSE(store.setNumber(QStringLiteral("n"), std::nan("")).has_value());
    EXPECT_FALSE(store.setDate(QStringLiteral("d"), QDateTime()).has_value());
    // A refused write leaves no entry behind; the answer is a definite no, not an error.
    EXPECT_EQ(store.contains(QStringLiteral("n")), false);
    // Infinity is accepted, unlike NaN, because a SQLite real can hold it.
    ASSERT_TRUE(store.setNumber(QStringLiteral("inf"), INFINITY).has_value());
    EXPECT_EQ(store.number(QStringLiteral("inf")), INFINITY);
}

TEST_F(DefaultsStoreTest, RemoveAllEmptiesTheSuite)
{
    DefaultsStore store(path());
    ASSERT_TRUE(store.setString(QStringLiteral("a"), QStringLiteral("1")).has_value());
    ASSERT_TRUE(store.setInteger(QStringLiteral("b"), 2).has_value());
    ASSERT_TRUE(store.removeAll().has_value());
    // An empty store gives a successful, empty list rather than an error.
    EXPECT_EQ(store.keys(), QStringList());
}

TEST_F(DefaultsStoreTest, ErasedSuiteStartsEmptyEveryTime)
{
    {
        auto first = DefaultsStore::openErased(path());
        ASSERT_TRUE(first->setString(QStringLiteral("left over"), QStringLiteral("x")).has_value());
    }
    auto second = DefaultsStore::openErased(path());
    EXPECT_EQ(second->contains(QStringLiteral("left over")), false);

    // A damaged suite is replaced rather than kept unusable.
    second.reset();
    // The second store is closed before the file is overwritten, because closing the last
    // connection can write SQLite's log into the file, over the damage made here.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'z'));
    file.close();
    auto third = DefaultsStore::openErased(path());
    EXPECT_FALSE(third->openError().has_value());
    EXPECT_TRUE(third->setBoolean(QStringLiteral("b"), true).has_value());
}

TEST_F(DefaultsStoreTest, UnusableFileIsAnErrorNotACrash)
{
    // The parent "folder" is a regular file: nothing can be created below it, even as root.
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = m_dir.filePath(QStringLiteral("blocker/defaults.sqlite3"));

    // The static call returns the failure in place of a store, whereas the constructor below
    // always yields an object that carries the error.
    const auto opened = DefaultsStore::open(blocked);
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().message.isEmpty());

    DefaultsStore store(blocked);
    EXPECT_TRUE(store.openError().has_value());
    // Not "absent": nothing is known about what the file holds.
    EXPECT_FALSE(store.string(QStringLiteral("a")).has_value());
    EXPECT_FALSE(store.contains(QStringLiteral("a")).has_value());
    const auto written = store.setString(QStringLiteral("a"), QStringLiteral("1"));
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().message.isEmpty());
    EXPECT_FALSE(store.remove(QStringLiteral("a")).has_value());
    EXPECT_FALSE(store.removeAll().has_value());
    EXPECT_FALSE(store.keys().has_value());

    // A file that is not a database is reported too.
    QFile garbage(m_dir.filePath(QStringLiteral("garbage.sqlite3")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 4096 equal letters cannot begin with the signature SQLite expects, so the file exists and is
    // readable but is no database.
    garbage.write(QByteArray(4096, 'g'));
    garbage.close();
    EXPECT_FALSE(DefaultsStore::open(garbage.fileName()).has_value());
}

TEST_F(DefaultsStoreTest, ReadsOfALockedFileFailUntilTheLockIsGone)
{
    {
        DefaultsStore writer(path());
        ASSERT_TRUE(writer.setString(QStringLiteral("kept"), QStringLiteral("value")).has_value());
    }
    test::DefaultsFileLock lock(path());
    ASSERT_TRUE(lock.isHeld());

    // Opened while another process holds the file: the open fails, and so does every read.
    DefaultsStore store(path(), std::chrono::milliseconds(50));
    EXPECT_TRUE(store.openError().has_value());
    const DefaultsRead<QString> locked = store.string(QStringLiteral("kept"));
    ASSERT_FALSE(locked.has_value());
    // The message has to name the cause, so that a lock can be told from other failures.
    EXPECT_TRUE(locked.error().message.contains(QStringLiteral("locked")))
        << locked.error().message.toStdString();
    EXPECT_FALSE(store.typeOf(QStringLiteral("kept")).has_value());
    EXPECT_FALSE(store.keys().has_value());

    // Reads open the file again, as writes do.
    ASSERT_TRUE(lock.release());
    // This is the same object whose opening failed: the read itself tries again, and its success
    // also clears the stored open error.
    EXPECT_EQ(store.string(QStringLiteral("kept")), QStringLiteral("value"));
    EXPECT_FALSE(store.openError().has_value());
}

// The folder and the files hold only this user's settings: nobody else may read them.
TEST_F(DefaultsStoreTest, TheFolderIsCreatedPrivateAndTheFilesWithIt)
{
    // The store stays open during the checks because SQLite normally deletes the -wal and -shm
    // files when the last connection closes.
    DefaultsStore store(path());
    ASSERT_TRUE(store.setString(QStringLiteral("a"), QStringLiteral("1")).has_value());
    const QFileDevice::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFileInfo folder(QFileInfo(path()).absolutePath());
    // The mask drops the separate bits in which Qt reports the current user's own access. What
    // remains must be mode 0700: the owner also needs execute permission to enter the folder.
    EXPECT_EQ(folder.permissions() & (owner | QFile::ExeOwner | others), owner | QFile::ExeOwner);
    for (const char *suffix : { "", "-wal", "-shm" }) {
        SCOPED_TRACE(suffix);
        const QFileInfo file(path() + QLatin1StringView(suffix));
        ASSERT_TRUE(file.exists());
        // The same comparison without the execute bit: each file must be readable and writable by
        // its owner alone. The empty suffix stands for the database itself.
        EXPECT_EQ(file.permissions() & (owner | others), owner);
    }
}

struct DamagedFile {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    std::string name;
    // Writes the damaged file over a store that held rows.
    std::function<void(const QString &path)> damage;
};

class DefaultsRecoveryTest : public DefaultsStoreTest, public ::testing::WithParamInterface<DamagedFile> { };

TEST_P(DefaultsRecoveryTest, ADamagedFileIsKeptAsideAndAFreshOneIsUsed)
{
    {
        DefaultsStore store(path());
        // About 300,000 characters of rows make the file large enough that cutting or overwriting
        // it at its middle hits stored data. The block closes the store before the damage is done.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(store.setString(QStringLiteral("key-%1").arg(i), QString(1000, u'v')).has_value());
    }
    GetParam().damage(path());
    QFile damaged(path());
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    // The bytes are read before the recovering open, since afterwards this path belongs to the
    // fresh file.
    const QByteArray bytes = damaged.readAll();
    damaged.close();

    const DefaultsStore::Recovering opened = DefaultsStore::openRecovering(path());
    ASSERT_TRUE(opened.recovery);
    EXPECT_FALSE(opened.recovery->reason.isEmpty());
    // Never deleted: the damaged bytes are where the recovery says.
    QFile kept(opened.recovery->keptAs);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_EQ(QFileInfo(opened.recovery->keptAs).absolutePath(), QFileInfo(path()).absolutePath());

    // And from now on what the user does is kept.
    ASSERT_TRUE(opened.store);
    EXPECT_FALSE(opened.store->openError());
    ASSERT_TRUE(opened.store->setBoolean(QStringLiteral("accepted"), true).has_value());
    EXPECT_EQ(DefaultsStore(path()).boolean(QStringLiteral("accepted")), true);
    // The replacement file is sound, so opening it once more reports no recovery.
    EXPECT_FALSE(DefaultsStore::openRecovering(path()).recovery);
}

void truncateTo(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
}

// Each case damages the file differently. A SQLite header takes 100 bytes, so cutting the file to
// 60 leaves even that incomplete, while cutting it to half its size keeps the header and loses
// rows.
INSTANTIATE_TEST_SUITE_P(Files, DefaultsRecoveryTest,
    ::testing::Values(DamagedFile { "OtherBytes",
                          [](const QString &path) {
                              QFile file(path);
                              ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                              file.write(QByteArray(4096, 'g'));
                          } },
        DamagedFile { "TruncatedInItsHeader", [](const QString &path) { truncateTo(path, 60); } },
        DamagedFile { "TruncatedInItsRows", [](const QString &path) { truncateTo(path, QFileInfo(path).size() / 2); } },
        DamagedFile { "RowsOverwritten",
            [](const QString &path) {
                QFile file(path);
                // Opened without truncation, so the header stays intact and the damage lies only
                // in the middle of the file.
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.seek(file.size() / 2));
                file.write(QByteArray(8192, 'g'));
            } }),
    [](const ::testing::TestParamInfo<DamagedFile> &tested) { return tested.param.name; });

TEST_F(DefaultsStoreTest, ABusyFileIsNotDamaged)
{
    {
        DefaultsStore writer(path());
        ASSERT_TRUE(writer.setString(QStringLiteral("kept"), QStringLiteral("value")).has_value());
    }
    test::DefaultsFileLock lock(path());
    ASSERT_TRUE(lock.isHeld());
    const DefaultsStore::Recovering opened = DefaultsStore::openRecovering(path(), std::chrono::milliseconds(50));
    // A lock says nothing about the content, so a file that is merely busy must not be set aside
    // and replaced.
    EXPECT_FALSE(opened.recovery);
    ASSERT_TRUE(lock.release());
    // The store returned during the lock is still usable: once the lock is gone, a read reaches
    // the original value.
    EXPECT_EQ(opened.store->string(QStringLiteral("kept")), QStringLiteral("value"));
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList({ QStringLiteral("*damaged*") }), QStringList());
}

TEST(DefaultsStorePaths, FollowTheConfigurationHome)
{
    // The variable belongs to the whole process, so its value is saved before the test changes it.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(DefaultsStore::standardFilePath(),
              QStringLiteral("/somewhere/config/quorvane-parvel/defaults.sqlite3"));
    EXPECT_EQ(DefaultsStore::testHostFilePath(),
              QStringLiteral("/somewhere/config/quorvane-parvel/defaults-test-host.sqlite3"));
    // An empty or relative value is treated as if the variable were unset, which gives the .config
    // folder in the home directory.
    for (const char *unusable : { "", "relative/dir" }) {
        qputenv("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(DefaultsStore::standardDirectory(),
                  QDir::homePath() + QStringLiteral("/.config/quorvane-parvel"));
    }
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultsStore::standardDirectory(),
              QDir::homePath() + QStringLiteral("/.config/quorvane-parvel"));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace

namespace {

// Runs in a child copy of this test program: writes, then dies without closing anything.
TEST(DefaultsStoreCrash, ChildWritesAndAborts)
{
    // The variable is both the switch and the file to write: an ordinary run of all tests lacks it
    // and skips this one.
    const QString path = qEnvironmentVariable("PARVEL_DEFAULTS_CRASH_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "only runs as the child of WriteSurvivesACrashRightAfterIt";
    auto *store = new DefaultsStore(path); // deliberately never closed
    // Exit code 3 is a normal exit, so the parent's check for a crash fails if the write did not
    // succeed.
    if (!store->setData(QStringLiteral("state"), QByteArray(200 * 1024, 's')))
        std::_Exit(3);
    // Aborting runs no destructors, so the store gets no chance to finish anything at closing.
    std::abort();
}

TEST(DefaultsStoreCrash, WriteSurvivesACrashRightAfterIt)
{
    if (!qEnvironmentVariableIsEmpty("PARVEL_DEFAULTS_CRASH_FILE"))
        GTEST_SKIP();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.sqlite3"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARVEL_DEFAULTS_CRASH_FILE"), path);
    child.setProcessEnvironment(environment);
    // Starts this same program again, with the filter limiting it to the test that writes and
    // aborts.
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=DefaultsStoreCrash.ChildWritesAndAborts") });
    ASSERT_TRUE(child.waitForFinished(30'000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // Opens what the dead child left, including any log that SQLite has to replay first.
    DefaultsStore reopened(path);
    EXPECT_EQ(reopened.data(QStringLiteral("state")), QByteArray(200 * 1024, 's'));
}

} // namespace
