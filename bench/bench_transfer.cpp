// How to run: cmake --build build --target bench_transfer && build/bench/bench_transfer
// (add "image" or "discovery" to run one row, and "together" to let the
//  clients share the servers' processors; GAP_US sets the pause between
//  probes, 500 by default; a Release or RelWithDebInfo build; settings and
//  files go to a temporary folder, the server listens on free loopback
//  ports, no display is needed).
//
// The clients run on a processor of their own, as clients on other machines
// do: on a shared one a client woken by the server's reply waits behind the
// window thread, which writes its log line right after replying.
//
// The server's two bulk paths beside the plainest program doing the same
// work, run by turns in the same process so that a busy machine slows both:
// (a) STARTTRANS of a 50 MB image against a plain server that reads the
//     request line and copies the same file with read() and write().
//     Goals: at least 0.8 of its throughput, first byte within 10 ms.
// (b) A discovery probe answered on the reply port, against a plain UDP
//     responder (recvfrom, sendto) sending the same reply bytes.
//     Goal: median round trip at most 4 times the plain one.
#include "bench/benchservice.h"
#include "bench/benchsupport.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "server/about.h"
#include "server/netth.h"
#include "server/quillon.h"
#include "server/requests.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sched.h>
#include <stdexcept>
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

constexpr int ImageRuns = 11;
constexpr std::size_t ImageBytes = 50u * 1000u * 1000u;
constexpr double ThroughputGoal = 0.8;
constexpr double FirstByteGoalMs = 10;
constexpr int Probes = 2000;
constexpr double ProbeGoal = 4;

int GapUs()
{
    const char *gap = std::getenv("GAP_US");
    return gap != nullptr ? std::atoi(gap) : 500;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

sockaddr_in LoopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr *Raw(sockaddr_in &address)
{
    return reinterpret_cast<sockaddr *>(&address);
}

class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

quint16 BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, Raw(address), &length) != 0)
        throw std::runtime_error("getsockname");
    return ntohs(address.sin_port);
}

// The processor the clients run on, apart from every thread of the servers,
// as a client on another machine is; none when there is only one.
std::optional<std::size_t> ClientCpu;

void SetClientCpuApart()
{
    cpu_set_t all;
    if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2)
        return;
    for (std::size_t cpu = CPU_SETSIZE; cpu-- > 0;)
        if (CPU_ISSET(cpu, &all)) {
            ClientCpu = cpu;
            break;
        }
    CPU_CLR(*ClientCpu, &all);
    ::sched_setaffinity(0, sizeof all, &all); // inherited by every later thread
}

void RunOnClientCpu()
{
    if (!ClientCpu)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*ClientCpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

// Runs work on a client thread while this (the window) thread serves the
// server's calls onto it in its event loop, as the program's loop does.
void WhileServing(const std::function<void()> &work)
{
    QEventLoop loop;
    std::thread worker([&] {
        RunOnClientCpu();
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// ---------------------------------------------------------------- (a) image

// Reads the request line, then copies the file with read() and write().
class PlainFileServer
{
public:
    explicit PlainFileServer(std::string path)
        : path_(std::move(path)), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = LoopbackAddress(0);
        if (listener_.Get() < 0 || ::bind(listener_.Get(), Raw(address), sizeof address) != 0 ||
            ::listen(listener_.Get(), 4) != 0)
            throw std::runtime_error("cannot listen for the plain copy");
        port_ = BoundPort(listener_.Get());
        thread_ = std::thread([this] { Serve(); });
    }
    ~PlainFileServer()
    {
        ::shutdown(listener_.Get(), SHUT_RDWR);
        thread_.join();
    }
    PlainFileServer(const PlainFileServer &) = delete;
    PlainFileServer &operator=(const PlainFileServer &) = delete;

    quint16 Port() const { return port_; }

private:
    void Serve() const
    {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const Fd peer(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.Get() < 0)
                return;
            char c = 0;
            while (::read(peer.Get(), &c, 1) == 1 && c != '\n') {
            }
            const Fd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
            ssize_t got = 0;
            while (file.Get() >= 0 && (got = ::read(file.Get(), buffer.data(), buffer.size())) > 0)
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n = ::write(peer.Get(), buffer.data() + sent,
                                              static_cast<std::size_t>(got - sent));
                    if (n <= 0)
                        break;
                    sent += n;
                }
        }
    }

    const std::string path_;
    Fd listener_;
    quint16 port_ = 0;
    std::thread thread_;
};

struct Fetch
{
    std::uint64_t bytes = 0;
    double firstByteMs = 0;
    double totalMs = 0;
};

// One STARTTRANS with a plain client: the time to the first byte and to the close.
Fetch FetchImage(quint16 port)
{
    Fetch fetch;
    const Clock::time_point start = Clock::now();
    const Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = LoopbackAddress(port);
    if (fd.Get() < 0 || ::connect(fd.Get(), Raw(address), sizeof address) != 0)
        return fetch;
    const char request[] = "STARTTRANS\r\n";
    if (::write(fd.Get(), request, sizeof request - 1) != sizeof request - 1)
        return fetch;
    std::vector<char> buffer(256 * 1024);
    ssize_t got = 0;
    while ((got = ::read(fd.Get(), buffer.data(), buffer.size())) > 0) {
        if (fetch.bytes == 0)
            fetch.firstByteMs = Ms(Clock::now() - start);
        fetch.bytes += static_cast<std::uint64_t>(got);
    }
    fetch.totalMs = Ms(Clock::now() - start);
    return fetch;
}

bool WriteImage(const std::string &path)
{
    std::vector<char> bytes(ImageBytes);
    std::mt19937 random(7);
    for (char &b : bytes)
        b = static_cast<char>(random());
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool ImageRow(quint16 port, const std::string &folder)
{
    const std::string path = folder + "/image.jpg";
    if (!WriteImage(path)) {
        std::printf("cannot write %s\n", path.c_str());
        return false;
    }
    // A job of the loopback client whose picture is ready: STARTTRANS serves it.
    if (!Job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), "127.0.0.1", '.').id) {
        std::printf("the job was not accepted\n");
        return false;
    }
    Job.SetReady(path);

    const PlainFileServer plain(path);
    std::vector<double> ourRate, plainRate, ratios, ourFirst, plainFirst;
    bool whole = true;
    for (int run = 0; run < ImageRuns; ++run) {
        Fetch ours, theirs;
        // Alternating who goes first, so neither always meets a warmer cache.
        const bool oursFirst = run % 2 == 0;
        WhileServing([&] {
            if (oursFirst)
                ours = FetchImage(port);
            theirs = FetchImage(plain.Port());
            if (!oursFirst)
                ours = FetchImage(port);
        });
        whole = whole && ours.bytes == ImageBytes && theirs.bytes == ImageBytes;
        ourRate.push_back(static_cast<double>(ours.bytes) / 1e3 / ours.totalMs);
        plainRate.push_back(static_cast<double>(theirs.bytes) / 1e3 / theirs.totalMs);
        ratios.push_back(ourRate.back() / plainRate.back());
        ourFirst.push_back(ours.firstByteMs);
        plainFirst.push_back(theirs.firstByteMs);
    }
    const double ratio = Median(ratios);
    const double first = Median(ourFirst);
    const bool pass = whole && ratio >= ThroughputGoal && first <= FirstByteGoalMs;
    std::printf("(a) a %zu-byte image over loopback, %d runs by turns, medians\n", ImageBytes,
                ImageRuns);
    std::printf("  %-28s %10s %14s\n", "", "MB/s", "first byte ms");
    std::printf("  %-28s %10.1f %14.2f\n", "STARTTRANS", Median(ourRate), first);
    std::printf("  %-28s %10.1f %14.2f\n", "plain read()/write() copy", Median(plainRate),
                Median(plainFirst));
    std::printf("  ratio %.2f (goal >= %.1f), first byte %.2f ms (goal <= %.0f)%s  %s\n", ratio,
                ThroughputGoal, first, FirstByteGoalMs, whole ? "" : ", a transfer came short",
                Verdict(pass));
    return pass;
}

// ------------------------------------------------------------ (b) discovery

// Answers every probe with the given bytes to the reply port of its sender.
class PlainResponder
{
public:
    PlainResponder(QByteArray reply, quint16 replyPort)
        : reply_(std::move(reply)), replyPort_(replyPort),
          socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = LoopbackAddress(0);
        if (socket_.Get() < 0 || ::bind(socket_.Get(), Raw(address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the plain responder");
        port_ = BoundPort(socket_.Get());
        thread_ = std::thread([this] { Serve(); });
    }
    ~PlainResponder()
    {
        stop_ = true;
        ::shutdown(socket_.Get(), SHUT_RDWR);
        thread_.join();
    }
    PlainResponder(const PlainResponder &) = delete;
    PlainResponder &operator=(const PlainResponder &) = delete;

    quint16 Port() const { return port_; }

private:
    void Serve()
    {
        char buffer[8192];
        while (!stop_) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t got =
                ::recvfrom(socket_.Get(), buffer, sizeof buffer, 0, Raw(peer), &length);
            if (got < 4)
                continue;
            peer.sin_port = htons(replyPort_);
            ::sendto(socket_.Get(), reply_.data(), static_cast<std::size_t>(reply_.size()), 0,
                     Raw(peer), sizeof peer);
        }
    }

    const QByteArray reply_;
    const quint16 replyPort_;
    Fd socket_;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Round trip of one probe in microseconds; negative when no reply came.
double Probe(int prober, quint16 port, int listener, QByteArray &reply)
{
    static const char probe[] = {'\x00', '\x10', '\x70', '\x60'};
    sockaddr_in target = LoopbackAddress(port);
    const Clock::time_point sent = Clock::now();
    if (::sendto(prober, probe, sizeof probe, 0, Raw(target), sizeof target) != sizeof probe)
        return -1;
    pollfd wait{listener, POLLIN, 0};
    if (::poll(&wait, 1, 1000) != 1)
        return -1;
    char buffer[2048];
    const ssize_t got = ::recv(listener, buffer, sizeof buffer, 0);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
    reply = QByteArray(buffer, static_cast<qsizetype>(std::max<ssize_t>(got, 0)));
    return us;
}

bool DiscoveryRow(quint16 udpPort, int listener, quint16 replyPort, const QByteArray &expected)
{
    const PlainResponder plain(expected, replyPort);
    const Fd prober(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    std::vector<double> ours, theirs;
    int lost = 0, wrong = 0;
    WhileServing([&] {
        for (int i = 0; i < Probes; ++i) {
            QByteArray reply;
            const double a = Probe(prober.Get(), udpPort, listener, reply);
            wrong += a >= 0 && reply != expected;
            const double b = Probe(prober.Get(), plain.Port(), listener, reply);
            wrong += b >= 0 && reply != expected;
            if (a < 0 || b < 0) {
                ++lost;
                continue;
            }
            ours.push_back(a);
            theirs.push_back(b);
            // Probes come from people opening a dialog, not back to back:
            // each finds the server idle, its log line written.
            std::this_thread::sleep_for(std::chrono::microseconds(GapUs()));
        }
    });
    if (ours.empty()) {
        std::printf("(b) no probe was answered\n");
        return false;
    }
    const double ourMedian = Median(ours);
    const double plainMedian = Median(theirs);
    const double ratio = ourMedian / plainMedian;
    const bool pass = lost == 0 && wrong == 0 && ratio <= ProbeGoal;
    std::printf("(b) %d probes each, by turns, %d us apart, the prober %s; round trip to the "
                "reply port\n",
                Probes, GapUs(),
                ClientCpu ? "on a processor of its own" : "beside the server's threads");
    std::printf("  %-28s %10s %10s\n", "", "median us", "p90 us");
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const auto p90 = [](const std::vector<double> &v) { return v[v.size() * 9 / 10]; };
    std::printf("  %-28s %10.1f %10.1f\n", "server", ourMedian, p90(ours));
    std::printf("  %-28s %10.1f %10.1f\n", "plain UDP responder", plainMedian, p90(theirs));
    std::printf("  ratio %.2f (goal <= %.0f), %d lost, %d wrong replies  %s\n", ratio, ProbeGoal,
                lost, wrong, Verdict(pass));
    return pass;
}

} // namespace

int main(int argc, char *argv[])
{
    // "together" leaves the clients free to share the servers' processors.
    bool together = false;
    for (int i = 1; i < argc; ++i)
        together = together || std::string(argv[i]) == "together";
    if (!together)
        SetClientCpuApart(); // before any thread starts
    // Replies come to this socket, from the server and from the plain responder.
    const Fd listener(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = LoopbackAddress(0);
    if (listener.Get() < 0 || ::bind(listener.Get(), Raw(address), sizeof address) != 0) {
        std::printf("cannot bind the reply port\n");
        return 1;
    }
    const quint16 replyPort = BoundPort(listener.Get());

    return benchsupport::RunWithService(
        argc, argv, net::Ports{0, 0, replyPort}, [&](TForm1 &form, const std::string &folder) {
            const std::string only = argc > 1 && std::string(argv[1]) != "together" ? argv[1] : "";
            const bool image = only == "discovery" || ImageRow(NetThread->TcpPort(), folder);
            const QByteArray expected =
                requests::DiscoveryReply(form.DescriptionBytes(), form.SelectedProductName());
            const bool discovery =
                only == "image" ||
                DiscoveryRow(NetThread->UdpPort(), listener.Get(), replyPort, expected);
            return image && discovery;
        });
}
