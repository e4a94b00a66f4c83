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
// bring its window forward, and exits. A lock left by a killed instance is taken over.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        primary, // this process runs the application
        handedOver, // another instance was asked to come forward; this one should exit
        unreachable, // another instance holds the lock but does not answer
    };

    explicit SingleInstance(QString directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands over; call once, before the window is made.
    Outcome claim();

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    // A later start asked this instance to show its window.
    void activationRequested();

private:
    bool listen();
    bool handOver() const;

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace parvel
