#include "netth.h"

#include "quillon.h"

#include <QThread>

namespace {

constexpr unsigned long kFollowIntervalMs = 100;

} // namespace

QPointer<net> net::Create()
{
    // Owned by nobody: it deletes itself when its body ends.
    QPointer<net> thread(new net());
    thread->SetFreeOnTerminate(true);
    thread->Start();
    return thread;
}

void net::Execute()
{
    SetServersActive(false);
    while (!Terminated()) {
        if (serversActive_.load() != ServerRunning.load())
            SetServersActive(ServerRunning.load());
        QThread::msleep(kFollowIntervalMs);
    }
    SetServersActive(false);
}

void net::SetServersActive(bool active)
{
    // No servers yet: nothing listens, the state is only recorded.
    serversActive_.store(active);
}
