#include "requests.h"

#include "rutinok.h"
#include "tcpconnection.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace requests {

using scanjob::ImageAnswer;

namespace {

void Reply(platform::TIdTCPConnection &connection, const std::string &line)
{
    connection.WriteLn(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
}

void ServeGetPar(platform::TIdTCPConnection &connection, WindowPort &window, const std::string &ip)
{
    std::string params;
    if (!window.ParamsText(params))
        return;
    Reply(connection, "OK;" + params);
    window.Log("Getting scanner parameters" + ip);
}

void ServeStartScan(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                    WindowPort &window, const std::string &line, const std::string &ip,
                    char decimalSeparator)
{
    const auto accepted = job.TryStart(
        rutinok::GetField(line, ';', 2), rutinok::GetField(line, ';', 3),
        rutinok::GetField(line, ';', 4), QDateTime::currentDateTime(), ip, decimalSeparator);
    if (!accepted.id) {
        Reply(connection, "BUSY");
        window.Log("Scan does not start...server is busy..." + ip);
        return;
    }
    try {
        Reply(connection, "OK;" + *accepted.id);
    } catch (...) {
        // Nobody has the ID: a job held on would answer WAIT and BUSY for ever.
        job.Withdraw(accepted);
        throw;
    }
    if (window.Log("Scan started..." + ip))
        window.ArmDeferredStart();
}

void ServeGetImage(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                   WindowPort &window, const std::string &line, const std::string &ip,
                   char decimalSeparator)
{
    std::string current;
    bool disarmed = false;
    switch (job.Poll(rutinok::GetField(line, ';', 2), ip, decimalSeparator, current, &disarmed)) {
    case ImageAnswer::Errs:
        Reply(connection, "ERRS");
        window.Log("Error...scanning is not complete..." + ip);
        break;
    case ImageAnswer::Wait:
        Reply(connection, "WAIT");
        window.Log("Wait...scanning is not complete..." + ip);
        break;
    case ImageAnswer::Trans:
        // Only the answer that disarmed the time-out has a timer to stop: the
        // time-out does nothing once disarmed, so repeated polls skip the window.
        if (!disarmed || window.DisarmPickup())
            Reply(connection, "TRANS");
        break;
    case ImageAnswer::Err:
        Reply(connection, "ERR");
        window.Log("Scan ID is not valid..." + ip + " " + current);
        break;
    }
}

// Memory of its own mapping. Above 2 MiB it asks for huge pages: an image
// held whole spans thousands of small pages, and a fault and a TLB miss per
// page cost more than the copies themselves, both on reading and on sending.
class ImageMemory
{
public:
    static constexpr std::size_t HugePage = 2u * 1024u * 1024u;

    explicit ImageMemory(std::size_t size) : length_(size + HugePage)
    {
        base_ =
            ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(base_);
        data_ = static_cast<char *>(base_) + ((HugePage - start % HugePage) % HugePage);
        size_ = size;
        if (size_ >= HugePage)
            ::madvise(data_, size_ - size_ % HugePage, MADV_HUGEPAGE); // a hint: may be refused
    }
    ~ImageMemory() { ::munmap(base_, length_); }
    ImageMemory(const ImageMemory &) = delete;
    ImageMemory &operator=(const ImageMemory &) = delete;

    char *Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::size_t length_;
    void *base_ = MAP_FAILED;
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~ReadOnlyFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    int Fd() const { return fd_; }

private:
    const int fd_;
};

// A file's content from its first byte to its end, also past the size it had
// when opened (a file still being written); no value when it cannot be read.
class WholeFile
{
public:
    bool Read(const std::string &path)
    {
        const ReadOnlyFile file(path);
        struct stat info
        {
        };
        if (file.Fd() < 0 || ::fstat(file.Fd(), &info) != 0)
            return false;
        memory_ = std::make_unique<ImageMemory>(static_cast<std::size_t>(info.st_size) + 1);
        size_ = 0;
        for (;;) {
            if (size_ == memory_->Size())
                Grow();
            const ssize_t got = ::read(file.Fd(), memory_->Data() + size_, memory_->Size() - size_);
            if (got == 0)
                return true;
            if (got < 0 && errno != EINTR)
                return false;
            if (got > 0)
                size_ += static_cast<std::size_t>(got);
        }
    }
    QByteArrayView Bytes() const
    {
        return QByteArrayView(memory_->Data(), static_cast<qsizetype>(size_));
    }

private:
    void Grow()
    {
        auto larger = std::make_unique<ImageMemory>(2 * memory_->Size());
        std::memcpy(larger->Data(), memory_->Data(), size_);
        memory_ = std::move(larger);
    }

    std::unique_ptr<ImageMemory> memory_;
    std::size_t size_ = 0;
};

// Only the client of a ready job gets its picture; anyone else is closed on
// without a byte, so no scan can be fetched by another user or half-written.
void ServeStartTrans(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                     WindowPort &window, const std::string &ip)
{
    const auto path = job.PathForTransfer(ip);
    if (!path)
        return;
    if (!window.Log("Begin an image transfer..." + ip))
        return;
    WholeFile image;
    if (!image.Read(*path))
        return;
    connection.Write(image.Bytes());
    window.Log("Image transfer is complete..." + ip);
    job.TransferDone(ip);
}

} // namespace

void ServeConnection(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                     WindowPort &window, char decimalSeparator)
{
    const std::string ip = connection.PeerIP();
    platform::Waits waits;
    waits.limit = RequestLineTimeOut;
    const std::string line = scanjob::UpperAscii(connection.ReadLn(waits));
    const std::string keyword = rutinok::GetField(line, ';', 1);
    if (keyword == "GETPAR")
        ServeGetPar(connection, window, ip);
    else if (keyword == "STARTSCAN")
        ServeStartScan(connection, job, window, line, ip, decimalSeparator);
    else if (keyword == "GETIMAGE")
        ServeGetImage(connection, job, window, line, ip, decimalSeparator);
    else if (keyword == "STARTTRANS")
        ServeStartTrans(connection, job, window, ip);
    else {
        Reply(connection, "ERR;Bad params");
        window.Log("Bad params: \"" + line + "\" from: " + ip);
    }
}

const QByteArray DiscoveryProbe("\x00\x10\x70\x60", 4);

bool IsDiscoveryProbe(const QByteArray &datagram)
{
    return datagram.size() >= 4 && datagram.left(4) == DiscoveryProbe;
}

QByteArray DiscoveryReply(const std::string &description, const std::string &productName)
{
    QByteArray text = QByteArray::fromStdString(description + "  (" + productName + ")");
    text.truncate(static_cast<qsizetype>(ReplyBufferSize) - 4);
    return QByteArray("\x99\x10\x70\x60", 4) + text;
}

} // namespace requests
