#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace parvel {

// One running application per user: two would write the same saved states and drive the same
// projects. The first start holds a lock file in the configuration folder and listens on a
// local socket beside it; a later start finds the lock, asks the first (through the socket) to
// bring its window forward, and exits once the first confirms. A lock left by a killed
// instance, or one left under another host name long enough ago, is taken over.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        primary, // this process runs the application
        handedOver, // another instance came forward; this one should exit
        unreachable, // another instance holds the lock but does not answer
    };

    explicit SingleInstance(QString directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands over; call once, before the window is made.
    Outcome claim();

    QString lockPath() const;
    QString socketPath() const;

    // The application is quitting: a later start is told so, waits for the lock and runs.
    void setClosing(bool closing) { m_closing = closing; }

    // How long a later start waits for a closing instance to let go of the lock.
    static constexpr int closingWaitMilliseconds = 15'000;

Q_SIGNALS:
    // A later start asked this instance to show its window.
    void activationRequested();

private:
    enum class Answer { unreachable, silent, activated, closing };

    bool listen();
    Answer handOver() const;

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_closing = false;
};

} // namespace parvel
