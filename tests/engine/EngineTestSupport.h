#pragma once

#include "engine/EngineClient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace parvel::testing {

using namespace std::chrono_literals;

// Runs the event loop until `task` is done or the deadline passes; nothing on time-out.
template<typename T>
std::optional<T> awaitTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = 20s)
{
    struct State {
        std::optional<T> value;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> running, std::shared_ptr<State> into) -> QCoro::Task<> {
        into->value.emplace(co_await std::move(running));
        into->loop.quit();
    }(std::move(task), state);
    if (!state->value) {
        QTimer::singleShot(deadline, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    return std::move(state->value);
}

inline bool awaitTask(QCoro::Task<> task, std::chrono::milliseconds deadline = 20s)
{
    struct State {
        bool done = false;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<> running, std::shared_ptr<State> into) -> QCoro::Task<> {
        co_await std::move(running);
        into->done = true;
        into->loop.quit();
    }(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(deadline, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    return state->done;
}

// The outcome of a task that awaitTask() ran; a failure of its own when the task did not finish.
template<typename R> R finished(std::optional<R> outcome, const std::string &what = "the task")
{
    EXPECT_TRUE(outcome) << what << " did not finish";
    if (!outcome)
        return std::unexpected(EngineClientError::systemFailure(QStringLiteral("timed out")));
    return std::move(*outcome);
}

// A JSON value from its text; a failed expectation when the text is not JSON.
inline JSONValue json(const char *text)
{
    auto value = JSONValue::fromJsonBytes(QByteArrayView(text));
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// Spins the event loop until `condition` holds or the deadline passes.
inline bool spinUntil(
    const std::function<bool()> &condition, std::chrono::milliseconds deadline = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadline.count())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A scripted engine for one test: writes the script, points the engine at it and reads back
// its log.
class ScriptedEngine {
public:
    explicit ScriptedEngine(const QByteArray &scriptJson)
    {
        EXPECT_TRUE(m_dir.isValid());
        QFile script(scriptPath());
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(scriptJson);
        script.close();
        qputenv("PARVEL_SCRIPTED_ENGINE_SCRIPT", QFile::encodeName(scriptPath()));
        qputenv("PARVEL_SCRIPTED_ENGINE_LOG", QFile::encodeName(logPath()));
    }

    static QString executable() { return QStringLiteral(PARVEL_SCRIPTED_ENGINE_PATH); }
    std::shared_ptr<EngineClient> client() const { return EngineClient::create(executable()); }

    QString scriptPath() const { return m_dir.filePath(QStringLiteral("script.json")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("engine.log")); }
    QString directory() const { return m_dir.path(); }

    QStringList log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        while (!file.atEnd())
            lines.append(QString::fromUtf8(file.readLine()).trimmed());
        return lines;
    }
    // Log lines of one kind ("launch", "recv", "exit", ...), with the kind and pid taken off.
    QStringList entries(const QString &kind) const
    {
        QStringList found;
        for (const QString &line : log()) {
            const QStringList parts = line.split(u' ');
            if (parts.value(0) == kind)
                found.append(parts.mid(2).join(u' '));
        }
        return found;
    }
    // The requests the engine received, as JSON objects, in order.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> found;
        for (const QString &line : entries(QStringLiteral("recv")))
            found.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return found;
    }
    QStringList operations() const
    {
        QStringList found;
        for (const QJsonObject &request : requests())
            found.append(request.value(QStringLiteral("operation")).toString());
        return found;
    }
    QStringList ids() const
    {
        QStringList found;
        for (const QJsonObject &request : requests())
            found.append(request.value(QStringLiteral("id")).toString());
        return found;
    }
    int launches() const { return int(entries(QStringLiteral("launch")).size()); }
    // Pids that logged their exit, each once, in the order the processes ended.
    QStringList exitedPids() const
    {
        QStringList found;
        for (const QString &line : log()) {
            const QStringList parts = line.split(u' ');
            if (parts.value(0) == u"exit" && !found.contains(parts.value(1)))
                found.append(parts.value(1));
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
};

// True while a process with that pid exists, zombies included.
inline bool processExists(qint64 pid)
{
    return pid > 0 && QFile::exists(QStringLiteral("/proc/") + QString::number(pid));
}

} // namespace parvel::testing
