// How to run: cmake --build build --target bench_protocol && build/bench/bench_protocol
// (add "serve" to keep a server up for bench/load.sh, which prints its ports;
//  a Release or RelWithDebInfo build; settings and files go to a temporary
// folder, the server listens on free loopback ports, no display is needed).
//
// The scan server as its clients meet it: a started window answering over
// loopback, one connection per request.
// (a) GETIMAGE polls of a ready job (answered TRANS, no log line) and GETPAR
//     (one log line each) per second from 8 client threads, in turn with a
//     plain single-threaded server that reads a line and answers the same bytes.
//     Goals: GETIMAGE at least 0.6 of the plain server (aim 0.8), GETPAR at
//     least 0.3, no failed request.
// STARTTRANS and the discovery reply are measured by bench_transfer.
#include "bench/benchservice.h"
#include "bench/benchsupport.h"
#include "platform/messagebox.h"
#include "platform/net/tcpclient.h"
#include "platform/registry.h"
#include "server/about.h"
#include "server/netth.h"
#include "server/quillon.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace server;

namespace {

using benchsupport::Median;
using benchsupport::Verdict;
using Clock = std::chrono::steady_clock;

constexpr int Repeats = 5;
constexpr int RequestsPerCell = 12800; // split evenly over the clients
constexpr int GoalClients = 8;
constexpr const char *Loopback = "127.0.0.1";

double Percentile(std::vector<double> &sorted, double fraction)
{
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

// Runs work on count threads while this (the window) thread serves the
// server's calls onto it in its event loop, as the program's loop does.
void WhileServing(int count, const std::function<void(int)> &work)
{
    QEventLoop loop;
    std::atomic<int> running{count};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            work(i);
            // Posted, so it counts even when the loop has not started yet.
            if (--running == 0)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    loop.exec();
    for (std::thread &t : threads)
        t.join();
}

// One request on a connection of its own; the answer is what came before the close.
std::string Request(quint16 port, const std::string &line)
{
    platform::TIdTCPClient client;
    client.Connect(Loopback, port);
    client.WriteLn(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    std::string answer;
    client.ReadUntilClose([&answer](QByteArrayView chunk) {
        answer.append(chunk.data(), static_cast<std::size_t>(chunk.size()));
    });
    return answer;
}

struct Cell
{
    double rate = 0;
    double p50Ms = 0, p99Ms = 0;
    long failures = 0;
};

Cell Measure(quint16 port, const std::string &line,
             const std::function<bool(const std::string &)> &good, int clients,
             int repeats = Repeats)
{
    const int each = RequestsPerCell / clients;
    std::vector<double> rates;
    std::vector<double> latencies;
    long failures = 0;
    for (int run = 0; run < repeats; ++run) {
        std::vector<std::vector<double>> perClient(static_cast<std::size_t>(clients));
        std::atomic<long> failed{0};
        const Clock::time_point start = Clock::now();
        WhileServing(clients, [&](int client) {
            std::vector<double> &mine = perClient[static_cast<std::size_t>(client)];
            mine.reserve(static_cast<std::size_t>(each));
            for (int i = 0; i < each; ++i) {
                const Clock::time_point sent = Clock::now();
                bool ok = false;
                try {
                    ok = good(Request(port, line));
                } catch (const platform::NetError &) {
                }
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (!ok)
                    ++failed;
            }
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rates.push_back(each * clients / seconds);
        failures += failed.load();
        for (const auto &mine : perClient)
            latencies.insert(latencies.end(), mine.begin(), mine.end());
    }
    std::sort(latencies.begin(), latencies.end());
    return Cell{Median(rates), Percentile(latencies, 0.50), Percentile(latencies, 0.99), failures};
}

// The anchor of the request rates: a plain single-threaded server that reads
// a line and answers fixed bytes, one connection after the other.
class PlainLineServer
{
public:
    explicit PlainLineServer(std::string answer) : answer_(std::move(answer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener_, SOMAXCONN) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("cannot listen for the plain server");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PlainLineServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    PlainLineServer(const PlainLineServer &) = delete;
    PlainLineServer &operator=(const PlainLineServer &) = delete;

    quint16 Port() const { return port_; }

private:
    void Serve() const
    {
        char line[16384];
        for (;;) {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return;
            std::size_t got = 0;
            for (;;) {
                const ssize_t n = ::read(peer, line + got, sizeof line - got);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
                if (std::memchr(line, '\n', got) != nullptr) {
                    (void)!::write(peer, answer_.data(), answer_.size());
                    break;
                }
            }
            ::close(peer);
        }
    }

    const std::string answer_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

bool RequestRates(quint16 port, const std::string &folder)
{
    // A ready job of the loopback client: its polls are answered TRANS and
    // write no log line; the first one disarms the pickup time-out.
    const std::string path = folder + "/ready.jpg";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fclose(file) != 0) {
        std::printf("cannot write %s\n", path.c_str());
        return false;
    }
    const auto accepted =
        Job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), Loopback, '.');
    if (!accepted.id) {
        std::printf("the job was not accepted\n");
        return false;
    }
    Job.SetReady(path);
    std::string params;
    WhileServing(1, [&](int) { params = Request(port, "GETPAR"); });
    if (params.rfind("OK;", 0) != 0) {
        std::printf("GETPAR is not answered\n");
        return false;
    }

    const struct
    {
        const char *name;
        std::string line;
        std::string answer;
        double goal;
    } kinds[] = {
        {"GETIMAGE", "GETIMAGE;" + *accepted.id, "TRANS\r\n", 0.6},
        {"GETPAR", "GETPAR", params, 0.3},
    };
    bool pass = true;
    std::printf("(a) one connection per request at %d clients, %d requests per run, runs of "
                "ours and of a plain single-threaded server in turn, medians of %d\n",
                GoalClients, RequestsPerCell, Repeats);
    std::printf("  %-9s %12s %12s %7s %9s %9s %8s\n", "request", "ours /s", "plain /s", "ratio",
                "p50 ms", "p99 ms", "failed");
    for (const auto &kind : kinds) {
        const PlainLineServer plain(kind.answer);
        const auto good = [&kind](const std::string &a) { return a == kind.answer; };
        std::vector<double> ours, theirs, ratios;
        Cell last;
        long failures = 0;
        for (int run = 0; run < Repeats; ++run) {
            last = Measure(port, kind.line, good, GoalClients, 1);
            failures += last.failures;
            const Cell anchor = Measure(plain.Port(), kind.line, good, GoalClients, 1);
            failures += anchor.failures;
            ours.push_back(last.rate);
            theirs.push_back(anchor.rate);
            ratios.push_back(last.rate / anchor.rate);
        }
        const double ratio = Median(ratios);
        const bool ok = ratio >= kind.goal && failures == 0;
        pass = pass && ok;
        std::printf("  %-9s %12.0f %12.0f %7.2f %9.3f %9.3f %8ld  goal >= %.1fx %s\n", kind.name,
                    Median(ours), Median(theirs), ratio, last.p50Ms, last.p99Ms, failures,
                    kind.goal, Verdict(ok));
        std::fflush(stdout);
    }
    return pass;
}

} // namespace

int main(int argc, char *argv[])
{
    return benchsupport::RunWithService(
        argc, argv, net::Ports{0, 0, 0}, [&](TForm1 &, const std::string &folder) {
            const quint16 port = NetThread->TcpPort();
            const std::string only = argc > 1 ? argv[1] : "";
            if (only == "serve") {
                // A headless server for bench/load.sh; ends with Ctrl-C.
                std::printf("serving: TCP port %u, UDP port %u\n", port, NetThread->UdpPort());
                std::fflush(stdout);
                return QApplication::exec() == 0;
            }
            return RequestRates(port, folder);
        });
}
