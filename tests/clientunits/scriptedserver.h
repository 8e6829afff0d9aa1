// A scan server stand-in on a loopback port of the system's choosing: each
// connection reads one request line and then does what the test scripted.
#pragma once

#include "platform/net/tcpconnection.h"
#include "platform/net/tcpserver.h"
#include "shared/protocol.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace clienttest {

class ScriptedServer
{
public:
    // Runs on the connection's thread after the request line was read; the
    // connection closes when it returns. connection is the request's index.
    using Script = std::function<void(platform::TIdTCPConnection &connection,
                                      const std::string &request, int index)>;

    explicit ScriptedServer(Script script) : script_(std::move(script))
    {
        server_.SetDefaultPort(0);
        server_.SetOnExecute([this](platform::TIdTCPConnection &connection) {
            const std::string request = connection.ReadLn();
            int index = 0;
            {
                const std::lock_guard lock(mutex_);
                index = static_cast<int>(requests_.size());
                requests_.push_back(request);
            }
            script_(connection, request, index);
        });
        if (!server_.SetActive(true))
            throw std::runtime_error(server_.LastError());
    }
    ~ScriptedServer() { server_.SetActive(false); }
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    int Port() const { return server_.BoundPort(); }
    std::vector<std::string> Requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    // Scripts the tests share.
    // The reply as a server writes a line.
    static Script Answer(const std::string &reply) { return Raw(wire::Terminated(reply)); }
    static Script Raw(std::string bytes)
    {
        return [bytes](platform::TIdTCPConnection &connection, const std::string &, int) {
            connection.Write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        };
    }
    static Script CloseAtOnce()
    {
        return [](platform::TIdTCPConnection &, const std::string &, int) {};
    }
    // Keeps the connection open until the client (or the server's end) closes it.
    static Script NeverAnswer()
    {
        return [](platform::TIdTCPConnection &connection, const std::string &, int) {
            try {
                connection.ReadLn();
            } catch (const platform::NetError &) {
            }
        };
    }

private:
    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    platform::TIdTCPServer server_;
};

} // namespace clienttest
