// The image transfer worker: fetches the scanned JPEG from the scan server
// over a connection of its own into a temporary file, then hands over to the
// window thread.
#pragma once

#include "platform/net/tcpclient.h"
#include "platform/thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace client::transfer {

// What arrived: the file, how many bytes, and why the transfer broke off.
struct TransferOutcome
{
    std::string fileName;
    std::uint64_t bytes = 0;
    std::string error; // empty when the server closed the connection normally
};

// Bytes arrived without an error and the file holds a JPEG from its start
// marker to its end marker.
bool IsCompletePicture(const TransferOutcome &outcome);

// "/tempc.jpg" in the temporary folder; empty when there is none.
std::string TransferFilePath();

} // namespace client::transfer

// The transfer's temporary file, set by each worker and read by its hand-over.
namespace client {
extern std::string TransferFileName;
} // namespace client

class getimg : public platform::TThread
{
    Q_OBJECT
public:
    using HandOver = std::function<void(const client::transfer::TransferOutcome &)>;

    // host and port are fixed here, on the window thread; handOver runs there too.
    getimg(std::string host, int port, HandOver handOver);

protected:
    void Execute() override;

private:
    void Receive(client::transfer::TransferOutcome &outcome);
    void TransferDone(const client::transfer::TransferOutcome &outcome);

    const std::string host_;
    const int port_;
    const HandOver handOver_;
    std::unique_ptr<platform::TIdTCPClient> TcpClient;
};
