// One running instance per user: a lock file named after the program's mutex
// and a local socket named after its restore message, both in the user's
// private runtime folder.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;

namespace platform {

class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        First,  // this process holds the lock and listens for restore messages
        Second, // another instance runs; it was asked to come forward
        Failed, // no private folder, or the lock could not be taken nor reached
    };

    // E.g. ("MutexOrvaneServer", "OrvaneServer").
    TSingleInstance(QString mutexName, QString messageName, QObject *parent = nullptr);
    ~TSingleInstance() override; // releases the lock

    // Takes the lock, or asks the holder to restore its window. A lock left by
    // a process that is gone is taken over.
    Outcome Acquire();
    bool Holding() const;
    void Release();

    QString LockFileName() const { return lockFileName_; }
    QString SocketName() const { return socketName_; }
    // Why Acquire() failed, for the program's error output.
    QString ErrorText() const { return errorText_; }

signals:
    // The restore message arrived from another start.
    void RestoreRequested();

private:
    bool SendRestore() const;
    void Listen();
    void OnConnection();

    QString mutexName_;
    QString messageName_;
    QString lockFileName_;
    QString socketName_;
    QString errorText_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

// Brings a top-level window back from minimized or hidden and to the front.
void RestoreWindow(QWidget &window);

} // namespace platform
