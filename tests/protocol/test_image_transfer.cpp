// STARTTRANS sends the image file as it stands: every size whole, a file that
// is still being written up to its end, and a file cut short by someone else
// while it goes out ends the connection without harm to the server.
#include "platform/net/tcpclient.h"
#include "platform/net/tcpserver.h"
#include "server/requests.h"
#include "tests/testsupport.h"

#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class RecordingWindow : public requests::WindowPort
{
public:
    bool Log(const std::string &text) override
    {
        const std::lock_guard guard(mutex_);
        log_.push_back(text);
        return true;
    }
    bool ParamsText(std::string &text) override
    {
        text.clear();
        return true;
    }
    bool ArmDeferredStart() override { return true; }
    bool DisarmPickup() override { return true; }
    std::vector<std::string> Log() const
    {
        const std::lock_guard guard(mutex_);
        return log_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 4093);
    return bytes;
}

class ImageTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.SetDefaultPort(0);
        server.SetOnExecute([this](platform::TIdTCPConnection &connection) {
            requests::ServeConnection(connection, job, window, '.');
        });
        ASSERT_TRUE(server.SetActive(true)) << server.LastError();
        ASSERT_TRUE(
            job.TryStart("100", "0|0|1|1", "SZ", QDateTime::currentDateTime(), "127.0.0.1", '.')
                .id);
    }

    std::string Fetch()
    {
        platform::TIdTCPClient client;
        client.Connect("127.0.0.1", server.BoundPort());
        client.WriteLn("STARTTRANS");
        std::string received;
        try {
            client.ReadUntilClose([&](QByteArrayView chunk) {
                received.append(chunk.data(), static_cast<std::size_t>(chunk.size()));
            });
        } catch (const platform::NetError &) {
        }
        return received;
    }

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("sctmp.jpg")).toStdString();
    scanjob::ScanJob job;
    RecordingWindow window;
    platform::TIdTCPServer server;
};

TEST_F(ImageTransfer, EverySizeIsSentWholeAndLogged)
{
    // Around page boundaries, and larger than the socket buffers.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
          std::size_t{3u << 20} + 1}) {
        const std::string picture = Pattern(size);
        testsupport::WriteFile(path, picture);
        job.SetReady(path);
        const auto before = window.Log().size();
        const std::string received = Fetch();
        EXPECT_EQ(received.size(), size);
        EXPECT_TRUE(received == picture) << size;
        const auto log = window.Log();
        ASSERT_EQ(log.size(), before + 2) << size;
        EXPECT_EQ(log[before], "Begin an image transfer...127.0.0.1");
        EXPECT_EQ(log[before + 1], "Image transfer is complete...127.0.0.1");
        EXPECT_FALSE(job.Snapshot().busy) << size;
    }
}

// A file whose writer has not finished: everything up to the writer's end
// is sent, also what comes after the server opened it.
TEST_F(ImageTransfer, AFileStillBeingWrittenIsSentToItsEnd)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    job.SetReady(path);
    const std::string first = Pattern(70000), second = Pattern(5000);
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
        ::close(fd);
    });
    const std::string received = Fetch();
    writer.join();
    EXPECT_TRUE(received == first + second) << received.size();
    EXPECT_EQ(window.Log().back(), "Image transfer is complete...127.0.0.1");
}

// Someone cuts the file while it goes out to a slow client: the server lives
// on (no signal from the mapping), the connection ends and the job stays
// ready for another try.
TEST_F(ImageTransfer, AFileCutShortWhileSentEndsTheConnection)
{
    const std::size_t size = 48u << 20;
    testsupport::WriteFile(path, Pattern(size));
    job.SetReady(path);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.BoundPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const char request[] = "STARTTRANS\r\n";
    ASSERT_EQ(::write(fd, request, sizeof request - 1), static_cast<ssize_t>(sizeof request - 1));
    std::vector<char> buffer(64 * 1024);
    std::size_t received = 0;
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ASSERT_GT(got, 0);
    received += static_cast<std::size_t>(got);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        received += static_cast<std::size_t>(got);
    ::close(fd);
    EXPECT_LE(received, size);
    EXPECT_EQ(window.Log().back(), "Begin an image transfer...127.0.0.1");
    const auto state = job.Snapshot();
    EXPECT_TRUE(state.busy && state.ready);

    testsupport::WriteFile(path, Pattern(5000));
    EXPECT_TRUE(Fetch() == Pattern(5000));
}

} // namespace
