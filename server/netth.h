// The network service thread: follows the window's start/stop flag and keeps
// the network servers switched accordingly.
#pragma once

#include "thread.h"

#include <QPointer>
#include <atomic>

class net : public platform::TThread
{
    Q_OBJECT
public:
    // Starts a self-freeing thread at once; the pointer clears when it is gone.
    static QPointer<net> Create();

    // Whether the servers are switched on, as the follow loop left them.
    bool ServersActive() const { return serversActive_.load(); }

protected:
    net() = default;
    void Execute() override;

private:
    // The one place where the TCP and UDP servers are switched on or off.
    void SetServersActive(bool active);

    std::atomic<bool> serversActive_{false};
};
