#pragma once

#include "engine/EngineClientError.h"
#include "model/JSONValue.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace parvel {

class WorkspaceStore;

// One recorded training run as the engine lists it.
struct HistoricalRun {
    static constexpr qsizetype recordLimit = 2000;

    QString id;
    QString state;
    // The run folder exactly as the engine wrote it.
    QString path;
    QDateTime updatedAt;

    // One element of the engine's "records", checked against the project folder: a run id of
    // "run_" and a UUID, a known state, a folder of that id directly in the project's runs
    // folder, and an RFC 3339 time. Fails with EngineClientError::invalidFrame.
    static EngineResult<HistoricalRun> fromValue(const JSONValue &value, const QUrl &project);

    // What the history shows for the state ("Stopped" for a cancelled run).
    QString statusTitle() const;

    friend bool operator==(const HistoricalRun &, const HistoricalRun &) = default;
};

// The strict readers behind HistoricalRun, usable on their own.
namespace RunHistoryParsing {
// "run_" followed by 8-4-4-4-12 hexadecimal digits of either case, nothing else.
[[nodiscard]] bool isRunID(const QString &text);
// RFC 3339 date-time: full date, "T", time with seconds, optional fraction, and "Z" or a
// signed "hh:mm" offset. Nothing for any other form or an impossible date.
[[nodiscard]] std::optional<QDateTime> parseInternetDateTime(const QString &text);
// The whole "run.list" result: at most 2,000 records, a whole "skipped" of 0 or more, and no
// run id twice.
struct Listing {
    std::vector<HistoricalRun> records;
    qint64 skipped = 0;
};
EngineResult<Listing> parseListing(const JSONValue &result, const QUrl &project);
} // namespace RunHistoryParsing

// The training history of one project, read from the engine on request and never stored.
// A read needs an idle store but does not make it busy; a reply for another project, or one
// that comes after close(), is dropped. Main thread only; held by std::shared_ptr so that a
// read in flight keeps it alive.
class RunHistoryModel final : public QObject, public std::enable_shared_from_this<RunHistoryModel> {
    Q_OBJECT

    struct ConstructionToken {
        explicit ConstructionToken() = default;
    };

public:
    static const QString failureText;

    static std::shared_ptr<RunHistoryModel> create(std::shared_ptr<WorkspaceStore> store);
    RunHistoryModel(ConstructionToken, std::shared_ptr<WorkspaceStore> store);

    const std::shared_ptr<WorkspaceStore> &store() const { return m_store; }
    const std::vector<HistoricalRun> &records() const { return m_records; }
    qint64 skipped() const { return m_skipped; }
    bool isLoading() const { return m_isLoading; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<QString> &error() const { return m_error; }

    // Reads the history unless the store is busy, a read is in flight or there is no project.
    QCoro::Task<> load();
    // Back to the initial values; a read in flight is ignored when it ends.
    void close();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> run(std::shared_ptr<RunHistoryModel> self);
    template<class T> void assign(T &member, T value)
    {
        if (member == value)
            return;
        member = std::move(value);
        Q_EMIT changed();
    }

    std::shared_ptr<WorkspaceStore> m_store;
    std::vector<HistoricalRun> m_records;
    qint64 m_skipped = 0;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_error;
    std::optional<QUuid> m_request;
};

} // namespace parvel
