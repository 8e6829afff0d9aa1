#include "platform/singleinstance.h"

#include "platform/folders.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

namespace platform {

namespace {

// Limits each wait in SendRestore separately, so a holder that does not respond cannot block a
// second start for good.
constexpr int kConnectWaitMs = 2000;
// A restore message is one short line; anything longer is not ours.
constexpr qint64 kMaxMessageBytes = 256;

} // namespace

TSingleInstance::TSingleInstance(QString mutexName, QString messageName, QObject *parent)
    : QObject(parent), mutexName_(std::move(mutexName)), messageName_(std::move(messageName))
{
}

TSingleInstance::~TSingleInstance()
{
    Release();
}

TSingleInstance::Outcome TSingleInstance::Acquire()
{
    if (Holding())
        return Outcome::First;
    const QString folder = QString::fromLocal8Bit(PrivateRuntimeFolder());
    if (folder.isEmpty()) {
        errorText_ = QStringLiteral("no private runtime folder for the instance lock");
        return Outcome::Failed;
    }
    lockFileName_ = folder + QLatin1Char('/') + mutexName_ + QStringLiteral(".lock");
    socketName_ = folder + QLatin1Char('/') + messageName_ + QStringLiteral(".socket");

    lock_ = std::make_unique<QLockFile>(lockFileName_);
    // Only a dead holder makes a lock stale; a long-running one never does.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        Listen();
        return Outcome::First;
    }
    const QLockFile::LockError error = lock_->error();
    lock_.reset();
    if (error != QLockFile::LockFailedError) {
        errorText_ = QStringLiteral("cannot create the instance lock ") + lockFileName_;
        return Outcome::Failed;
    }
    // Taken: the holder comes forward whether or not the message gets through.
    SendRestore();
    return Outcome::Second;
}

bool TSingleInstance::Holding() const
{
    return lock_ != nullptr && lock_->isLocked();
}

void TSingleInstance::Release()
{
    // Closed while the lock is still held, because closing removes the socket file and could
    // otherwise take away that of a new holder.
    server_.reset(); // closes it, with any connection still open
    if (lock_ != nullptr) {
        lock_->unlock();
        lock_.reset();
    }
}

bool TSingleInstance::SendRestore() const
{
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(kConnectWaitMs))
        return false;
    // The line feed is required: the receiver waits for a complete line.
    socket.write(messageName_.toUtf8() + '\n');
    const bool sent = socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectWaitMs);
    return sent;
}

// A failure here leaves the lock held and Acquire still returns First; ErrorText then tells why
// restore messages cannot arrive.
void TSingleInstance::Listen()
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind is a dead instance's.
    QLocalServer::removeServer(socketName_);
    if (!server_->listen(socketName_)) {
        errorText_ = QStringLiteral("restore socket unavailable: ") + server_->errorString();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
}

void TSingleInstance::OnConnection()
{
    // One signal may stand for several waiting connections, so all are taken.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces; readyRead comes again with more, up to the size limit.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
            socket->disconnectFromServer();
            if (line == messageName_.toUtf8())
                emit RestoreRequested();
        });
    }
}

void RestoreWindow(QWidget &window)
{
    // Shown first, since a hidden window cannot be raised or activated.
    window.showNormal();
    window.raise();
    window.activateWindow();
}

} // namespace platform
