// How to run: cmake --build build --target loadclient, then
//   build/bench/loadclient HOST PORT CASE [ARG]   (bench/load.sh runs every case)
//
// Bad peers of the scan protocol, one case per run, against a running server.
// Each prints one line "CASE: what happened" and exits 0 when the server did
// what it should, 1 when not, 2 on a usage or local error.
//   getpar              one good request, answered "OK;..."
//   random BYTES        random bytes, then close our sending side
//   nul BYTES           NUL bytes, then CR LF: answered "ERR;Bad params"
//   longline BYTES      a line longer than the server takes: closed, no reply
//   idle SECONDS        connect, send nothing: the server closes first
//   burst COUNT         COUNT connections opened at once, each sends GETPAR
//   reset               STARTTRANS, then a reset (SO_LINGER 0) mid-transfer
//   probes COUNT        COUNT discovery probes from as many source ports at once
// Cases that bench/load.sh holds open together:
//   idlehold COUNT      COUNT silent peers: each closed within 40 s of its connect
//   slowhold COUNT      COUNT peers sending a byte a second: the same
//   longlines COUNT     COUNT lines of 1 MB, one after the other
//   randoms COUNT       COUNT runs of 100000 random bytes
//   jobs COUNT          COUNT STARTSCAN-then-reset, then COUNT resets during
//                       STARTTRANS of a job of our own, then the whole image
//   flood COUNT RATE    COUNT datagrams to the discovery port, RATE a second
//   watch SECONDS       a good GETPAR every second: none slower than 1 s
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&) = delete;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

struct Target
{
    sockaddr_in address{};
};

sockaddr *Raw(sockaddr_in &address)
{
    return reinterpret_cast<sockaddr *>(&address);
}

Target Resolve(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        std::fprintf(stderr, "unknown host %s\n", host.c_str());
        std::exit(2);
    }
    Target target;
    std::memcpy(&target.address, found->ai_addr, sizeof target.address);
    target.address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::freeaddrinfo(found);
    return target;
}

Fd Connect(Target target)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid() || ::connect(fd.Get(), Raw(target.address), sizeof target.address) != 0)
        return Fd();
    return fd;
}

bool SendAll(const Fd &fd, const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// What the server sends until it closes, within limit.
struct Received
{
    std::string bytes;
    bool closed = false; // an orderly close or a reset, not the limit
    bool reset = false;
};

Received ReadUntilClose(const Fd &fd, std::chrono::milliseconds limit, std::size_t stopAfter = 0)
{
    Received got;
    const Clock::time_point end = Clock::now() + limit;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return got;
        pollfd p{fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            got.closed = true;
            got.reset = n < 0;
            return got;
        }
        got.bytes.append(buffer, static_cast<std::size_t>(n));
        if (stopAfter > 0 && got.bytes.size() >= stopAfter)
            return got;
    }
}

std::string Shown(const std::string &bytes)
{
    std::string text;
    for (const char c : bytes.substr(0, 60))
        text += (c == '\r')   ? std::string("\\r")
                : (c == '\n') ? std::string("\\n")
                              : std::string(1, c);
    return text;
}

std::string Request(Target target, const std::string &line)
{
    const Fd fd = Connect(target);
    if (!fd.Valid() || !SendAll(fd, line + "\r\n"))
        return std::string();
    return ReadUntilClose(fd, std::chrono::seconds(10)).bytes;
}

int Verdict(const char *name, bool good, const std::string &what)
{
    std::printf("%s: %s (%s)\n", name, what.c_str(), good ? "as it should" : "NOT as it should");
    return good ? 0 : 1;
}

int GetPar(Target target)
{
    const std::string answer = Request(target, "GETPAR");
    return Verdict("getpar",
                   answer.rfind("OK;", 0) == 0 && answer.size() > 5 &&
                       answer.compare(answer.size() - 2, 2, "\r\n") == 0,
                   "answer \"" + Shown(answer) + "\"");
}

// Whatever arrives, the server answers at most one line and closes.
int RandomBytes(Target target, std::size_t count)
{
    std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    std::string bytes(count, '\0');
    for (char &b : bytes)
        b = static_cast<char>(random());
    const Fd fd = Connect(target);
    if (!fd.Valid())
        return Verdict("random", false, "cannot connect");
    SendAll(fd, bytes); // the server may close before taking it all
    ::shutdown(fd.Get(), SHUT_WR);
    const Received got = ReadUntilClose(fd, std::chrono::seconds(10));
    const bool oneLine = got.bytes.empty() || got.bytes == "ERR;Bad params\r\n";
    return Verdict("random", got.closed && oneLine,
                   std::to_string(count) + " bytes sent, answer \"" + Shown(got.bytes) + "\"" +
                       (got.closed ? ", closed" : ", still open"));
}

int NulBytes(Target target, std::size_t count)
{
    const std::string answer = Request(target, std::string(count, '\0'));
    return Verdict("nul", answer == "ERR;Bad params\r\n",
                   std::to_string(count) + " NUL bytes, answer \"" + Shown(answer) + "\"");
}

int LongLine(Target target, std::size_t count)
{
    const Fd fd = Connect(target);
    if (!fd.Valid())
        return Verdict("longline", false, "cannot connect");
    std::string line(count, 'A');
    line += "\r\n";
    SendAll(fd, line);
    const Received got = ReadUntilClose(fd, std::chrono::seconds(10));
    return Verdict("longline", got.closed && got.bytes.empty(),
                   std::to_string(count) + "-byte line, " + (got.closed ? "closed" : "still open") +
                       " with " + std::to_string(got.bytes.size()) + " bytes of reply");
}

int Idle(Target target, int seconds)
{
    const Fd fd = Connect(target);
    if (!fd.Valid())
        return Verdict("idle", false, "cannot connect");
    const Clock::time_point start = Clock::now();
    const Received got = ReadUntilClose(fd, std::chrono::seconds(seconds));
    const double after = std::chrono::duration<double>(Clock::now() - start).count();
    char text[96];
    std::snprintf(text, sizeof text, "%s after %.1f s, %zu bytes of reply",
                  got.closed ? "closed by the server" : "still open", after, got.bytes.size());
    return Verdict("idle", got.closed && got.bytes.empty(), text);
}

int Burst(Target target, int count)
{
    std::vector<std::thread> threads;
    std::atomic<int> ok{0}, refused{0}, other{0};
    std::atomic<bool> go{false};
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            const std::string answer = Request(target, "GETPAR");
            if (answer.rfind("OK;", 0) == 0)
                ++ok;
            else if (answer.empty())
                ++refused;
            else
                ++other;
        });
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char text[128];
    std::snprintf(text, sizeof text, "%d at once: %d OK, %d without answer, %d other, in %.2f s",
                  count, ok.load(), refused.load(), other.load(), seconds);
    return Verdict("burst", ok.load() == count, text);
}

// A job of our own, ready: its transfer is then real bytes to break off.
bool ReadyJob(Target target, std::string &note)
{
    const std::string accepted = Request(target, "STARTSCAN;150;0|0|7.8|7.8;sz");
    if (accepted.rfind("OK;", 0) != 0) {
        note = "no job of our own (STARTSCAN answered \"" + Shown(accepted) + "\")";
        return false;
    }
    const std::string id = accepted.substr(3, accepted.size() - 5);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        const std::string answer = Request(target, "GETIMAGE;" + id);
        if (answer == "TRANS\r\n")
            return true;
        if (answer != "WAIT\r\n") {
            note = "GETIMAGE answered \"" + Shown(answer) + "\"";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    note = "the image was not ready within 60 s";
    return false;
}

Fd ConnectSmall(Target target)
{
    // A small receive window keeps the server in the middle of its send.
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4096;
    if (!fd.Valid() || ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0 ||
        ::connect(fd.Get(), Raw(target.address), sizeof target.address) != 0)
        return Fd();
    return fd;
}

int Reset(Target target)
{
    std::string note;
    const bool ready = ReadyJob(target, note);
    std::size_t before = 0;
    {
        const Fd fd = ConnectSmall(target);
        if (!fd.Valid() || !SendAll(fd, "STARTTRANS\r\n"))
            return Verdict("reset", false, "cannot connect");
        before = ReadUntilClose(fd, std::chrono::seconds(10), 1).bytes.size();
        const linger abort{1, 0};
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } // closed here: a reset, not a FIN
    if (!ready)
        return Verdict("reset", true, note + "; reset after " + std::to_string(before) + " bytes");
    // The job stays ready for its client, which fetches the picture again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Fd again = Connect(target);
    if (!again.Valid() || !SendAll(again, "STARTTRANS\r\n"))
        return Verdict("reset", false, "cannot connect again");
    const Received whole = ReadUntilClose(again, std::chrono::seconds(30));
    return Verdict("reset", before > 0 && whole.closed && whole.bytes.size() > before,
                   "reset after " + std::to_string(before) + " bytes; fetched again whole: " +
                       std::to_string(whole.bytes.size()) + " bytes");
}

int Probes(Target target, int count)
{
    std::vector<Fd> sockets;
    sockets.reserve(static_cast<std::size_t>(count));
    const char probe[4] = {0x00, 0x10, 0x70, 0x60};
    int sent = 0;
    for (int i = 0; i < count; ++i)
        sockets.emplace_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    for (Fd &s : sockets)
        if (s.Valid() && ::sendto(s.Get(), probe, sizeof probe, 0, Raw(target.address),
                                  sizeof target.address) == sizeof probe)
            ++sent;
    return Verdict("probes", sent == count,
                   std::to_string(sent) + " of " + std::to_string(count) +
                       " probes sent from as many ports");
}

// Milliseconds since start, as text.
std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// COUNT peers connect at once; each sends one byte every `gap` (none when gap
// is zero) and never an LF. The server must close every one within `limit`
// of its connect, without a reply.
int HoldPeers(const char *name, Target target, int count, std::chrono::milliseconds gap,
              std::chrono::seconds limit)
{
    struct Peer
    {
        Fd fd;
        Clock::time_point connected;
        double closedAfter = -1;
        std::size_t replied = 0;
    };
    std::vector<Peer> peers;
    peers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Peer peer{Connect(target), Clock::now()};
        if (!peer.fd.Valid())
            return Verdict(name, false, "cannot connect peer " + std::to_string(i));
        peers.push_back(std::move(peer));
    }
    const Clock::time_point end = Clock::now() + limit + std::chrono::seconds(5);
    Clock::time_point nextByte = Clock::now() + gap;
    int open = count;
    while (open > 0 && Clock::now() < end) {
        std::vector<pollfd> waits;
        for (const Peer &peer : peers)
            waits.push_back(
                {peer.fd.Get(), static_cast<short>(peer.closedAfter < 0 ? POLLIN : 0), 0});
        ::poll(waits.data(), waits.size(), 100);
        char buffer[4096];
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (peers[i].closedAfter >= 0 || waits[i].revents == 0)
                continue;
            const ssize_t n = ::recv(peers[i].fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                peers[i].replied += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            peers[i].closedAfter =
                std::chrono::duration<double>(Clock::now() - peers[i].connected).count();
            --open;
        }
        if (gap.count() > 0 && Clock::now() >= nextByte) {
            for (const Peer &peer : peers)
                if (peer.closedAfter < 0)
                    (void)!::send(peer.fd.Get(), "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            nextByte += gap;
        }
    }
    double latest = 0;
    std::size_t replied = 0;
    for (const Peer &peer : peers) {
        latest = std::max(latest, peer.closedAfter);
        replied += peer.replied;
    }
    const bool good =
        open == 0 && replied == 0 && latest <= std::chrono::duration<double>(limit).count();
    return Verdict(name, good,
                   std::to_string(count - open) + " of " + std::to_string(count) +
                       " closed by the server, the last " + Seconds(latest) +
                       " after its connect, " + std::to_string(replied) + " bytes of reply");
}

// The same bad input again and again, each on a connection of its own.
int Repeat(const char *name, int count, const std::function<int()> &once)
{
    int bad = 0;
    for (int i = 0; i < count; ++i)
        bad += once() != 0 ? 1 : 0;
    return Verdict(name, bad == 0,
                   std::to_string(count) + " times, " + std::to_string(bad) +
                       " not as they should");
}

// STARTSCAN, then a reset at once, COUNT times; then the server must still take
// a job (within the time a started one needs to end by itself), and a
// transfer broken off COUNT times must leave that job fetchable whole.
int Jobs(Target target, int count)
{
    int taken = 0, busy = 0;
    for (int i = 0; i < count; ++i) {
        {
            const Fd fd = Connect(target);
            if (!fd.Valid())
                continue;
            const linger abort{1, 0};
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            SendAll(fd, "STARTSCAN;150;0|0|1|1;sz\r\n");
        } // reset at once
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string note;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(40);
    bool ready = false;
    while (!ready && Clock::now() < end) {
        ready = ReadyJob(target, note);
        if (!ready) {
            ++busy;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    if (!ready)
        return Verdict("jobs", false,
                       std::to_string(count) +
                           " STARTSCAN resets, then the server took no job: " + note);
    taken = 1;
    std::size_t broken = 0;
    for (int i = 0; i < count; ++i) {
        const Fd fd = ConnectSmall(target);
        if (!fd.Valid() || !SendAll(fd, "STARTTRANS\r\n"))
            continue;
        if (!ReadUntilClose(fd, std::chrono::seconds(10), 1).bytes.empty())
            ++broken;
        const linger abort{1, 0};
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    const Fd again = Connect(target);
    const bool sent = again.Valid() && SendAll(again, "STARTTRANS\r\n");
    const Received whole = sent ? ReadUntilClose(again, std::chrono::seconds(30)) : Received{};
    return Verdict("jobs", taken == 1 && whole.closed && !whole.bytes.empty(),
                   std::to_string(count) + " STARTSCAN resets, a job taken after " +
                       std::to_string(busy) + " refusals, " + std::to_string(broken) +
                       " transfers reset, then fetched whole: " +
                       std::to_string(whole.bytes.size()) + " bytes");
}

// COUNT datagrams at most RATE a second, one in ten a probe.
int Flood(Target target, int count, int rate)
{
    const Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return Verdict("flood", false, "no socket");
    const char probe[4] = {0x00, 0x10, 0x70, 0x60};
    const char noise[64] = {0x11, 0x22};
    int sent = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const bool isProbe = i % 10 == 0;
        if (::sendto(fd.Get(), isProbe ? probe : noise, isProbe ? sizeof probe : sizeof noise, 0,
                     Raw(target.address), sizeof target.address) > 0)
            ++sent;
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(1000000LL * (i + 1) / rate));
    }
    return Verdict("flood", sent == count,
                   std::to_string(sent) + " datagrams in " +
                       Seconds(std::chrono::duration<double>(Clock::now() - start).count()));
}

// A good GETPAR every second for SECONDS: each answered, none slower than 1 s.
int Watch(Target target, int seconds)
{
    double worst = 0;
    int failed = 0, asked = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_until(start + std::chrono::seconds(i));
        const Clock::time_point sent = Clock::now();
        const std::string answer = Request(target, "GETPAR");
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        ++asked;
        worst = std::max(worst, took);
        if (answer.rfind("OK;", 0) != 0)
            ++failed;
        if (took > 1000 || answer.rfind("OK;", 0) != 0) {
            std::printf("watch: at %d s a good GETPAR took %.0f ms, answer \"%s\"\n", i, took,
                        Shown(answer).c_str());
            std::fflush(stdout);
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "%d good GETPAR, one a second: worst %.1f ms, %d failed",
                  asked, worst, failed);
    return Verdict("watch", failed == 0 && worst <= 1000, text);
}

std::size_t Number(int argc, char **argv, std::size_t fallback)
{
    return argc > 4 ? static_cast<std::size_t>(std::strtoul(argv[4], nullptr, 10)) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOST PORT CASE [ARG]\n", argv[0]);
        return 2;
    }
    const Target target = Resolve(argv[1], std::atoi(argv[2]));
    const std::string kind = argv[3];
    if (kind == "getpar")
        return GetPar(target);
    if (kind == "random")
        return RandomBytes(target, Number(argc, argv, 100000));
    if (kind == "nul")
        return NulBytes(target, Number(argc, argv, 1000));
    if (kind == "longline")
        return LongLine(target, Number(argc, argv, 1u << 20));
    if (kind == "idle")
        return Idle(target, static_cast<int>(Number(argc, argv, 35)));
    if (kind == "burst")
        return Burst(target, static_cast<int>(Number(argc, argv, 1000)));
    if (kind == "reset")
        return Reset(target);
    const auto arg = [&](int index, std::size_t fallback) {
        return argc > index ? static_cast<int>(std::strtoul(argv[index], nullptr, 10))
                            : static_cast<int>(fallback);
    };
    if (kind == "idlehold")
        return HoldPeers("idlehold", target, arg(4, 1000), std::chrono::milliseconds(0),
                         std::chrono::seconds(40));
    if (kind == "slowhold")
        return HoldPeers("slowhold", target, arg(4, 100), std::chrono::seconds(1),
                         std::chrono::seconds(40));
    if (kind == "longlines")
        return Repeat("longlines", arg(4, 20), [&] { return LongLine(target, 1u << 20); });
    if (kind == "randoms")
        return Repeat("randoms", arg(4, 50), [&] { return RandomBytes(target, 100000); });
    if (kind == "jobs")
        return Jobs(target, arg(4, 20));
    if (kind == "flood")
        return Flood(target, arg(4, 20000), arg(5, 1000));
    if (kind == "watch")
        return Watch(target, arg(4, 60));
    if (kind == "probes")
        return Probes(target, static_cast<int>(Number(argc, argv, 200)));
    std::fprintf(stderr, "unknown case %s\n", kind.c_str());
    return 2;
}
