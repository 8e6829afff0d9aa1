#include "server/requests.h"

#include "platform/net/tcpconnection.h"
#include "shared/protocol.h"
#include "shared/scanforms.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace requests {

using scanjob::ImageAnswer;

namespace {

void Reply(platform::TIdTCPConnection &connection, std::initializer_list<std::string_view> fields)
{
    const std::string bytes = wire::Terminated(wire::BuildLine(fields));
    connection.Write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void ServeGetPar(platform::TIdTCPConnection &connection, WindowPort &window, const std::string &ip)
{
    std::string params;
    if (!window.ParamsText(params))
        return;
    Reply(connection, {wire::Ok, params});
    window.Log("Getting scanner parameters" + ip);
}

void ServeStartScan(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                    WindowPort &window, const wire::ReadLine &request, const std::string &ip,
                    char decimalSeparator)
{
    const auto accepted = job.TryStart(request.Field(0), request.Field(1), request.Field(2),
                                       QDateTime::currentDateTime(), ip, decimalSeparator);
    if (!accepted.id) {
        Reply(connection, {wire::Busy});
        window.Log("Scan does not start...server is busy..." + ip);
        return;
    }
    try {
        Reply(connection, {wire::Ok, *accepted.id});
    } catch (...) {
        // Nobody has the ID: a job held on would answer WAIT and BUSY for ever.
        job.Withdraw(accepted);
        throw;
    }
    if (window.Log("Scan started..." + ip))
        window.ArmDeferredStart();
}

void ServeGetImage(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                   WindowPort &window, const wire::ReadLine &request, const std::string &ip,
                   char decimalSeparator)
{
    std::string current;
    bool disarmed = false;
    switch (job.Poll(request.Field(0), ip, decimalSeparator, current, &disarmed)) {
    case ImageAnswer::Errs:
        Reply(connection, {wire::Errs});
        window.Log("Error...scanning is not complete..." + ip);
        break;
    case ImageAnswer::Wait:
        Reply(connection, {wire::Wait});
        window.Log("Wait...scanning is not complete..." + ip);
        break;
    case ImageAnswer::Trans:
        // Only the answer that disarmed the time-out has a timer to stop: the
        // time-out does nothing once disarmed, so repeated polls skip the window.
        if (!disarmed || window.DisarmPickup())
            Reply(connection, {wire::Trans});
        break;
    case ImageAnswer::Err:
        Reply(connection, {wire::Err});
        window.Log("Scan ID is not valid..." + ip + " " + current);
        break;
    }
}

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

// A read-only mapping of a file's first bytes. The pages are the file's own
// in the page cache: nothing is copied or zeroed before the first byte goes
// out. Only the kernel reads them (in send), so a file cut short by someone
// else meanwhile fails that send instead of raising a signal here.
class FileMapping
{
public:
    FileMapping(int fd, std::size_t size)
    {
        if (size == 0)
            return;
        void *const base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED)
            return;
        base_ = base;
        size_ = size;
    }
    ~FileMapping()
    {
        if (base_ != nullptr)
            ::munmap(base_, size_);
    }
    FileMapping(const FileMapping &) = delete;
    FileMapping &operator=(const FileMapping &) = delete;

    QByteArrayView Bytes() const
    {
        return QByteArrayView(static_cast<const char *>(base_), static_cast<qsizetype>(size_));
    }

private:
    void *base_ = nullptr;
    std::size_t size_ = 0;
};

// A file's content from its first byte to its end, also past the size it had
// when opened (a file still being written): the size it had then as a
// mapping, whatever came after it read behind. A file that cannot be mapped
// is read whole. Our own writers replace the image by renaming, so the
// mapping stays the picture it was when the file was opened.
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
        mapping_ = std::make_unique<FileMapping>(file.Fd(), static_cast<std::size_t>(info.st_size));
        const auto mapped = static_cast<std::size_t>(mapping_->Bytes().size());
        return ReadRest(file.Fd(), static_cast<off_t>(mapped));
    }
    // In order; together the whole file.
    QByteArrayView Head() const { return mapping_->Bytes(); }
    QByteArrayView Rest() const
    {
        return QByteArrayView(rest_.data(), static_cast<qsizetype>(rest_.size()));
    }

private:
    // The mapping leaves the file offset at 0; a file that cannot be mapped
    // (a pipe, say) is read from where it stands.
    bool ReadRest(int fd, off_t from)
    {
        if (from > 0 && ::lseek(fd, from, SEEK_SET) != from)
            return false;
        constexpr std::size_t Chunk = 64 * 1024;
        std::size_t size = 0;
        for (;;) {
            if (rest_.size() - size < Chunk)
                rest_.resize(size + Chunk);
            const ssize_t got = ::read(fd, rest_.data() + size, Chunk);
            if (got == 0) {
                rest_.resize(size);
                return true;
            }
            if (got < 0 && errno != EINTR)
                return false;
            if (got > 0)
                size += static_cast<std::size_t>(got);
        }
    }

    std::unique_ptr<FileMapping> mapping_;
    std::string rest_;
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
    connection.Write(image.Head());
    connection.Write(image.Rest());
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
    const std::string line = scanforms::UpperAscii(connection.ReadLn(waits));
    const wire::ReadLine request(line);
    if (request.Keyword() == wire::GetPar)
        ServeGetPar(connection, window, ip);
    else if (request.Keyword() == wire::StartScan)
        ServeStartScan(connection, job, window, request, ip, decimalSeparator);
    else if (request.Keyword() == wire::GetImage)
        ServeGetImage(connection, job, window, request, ip, decimalSeparator);
    else if (request.Keyword() == wire::StartTrans)
        ServeStartTrans(connection, job, window, ip);
    else {
        Reply(connection, {wire::Err, wire::BadParams});
        window.Log("Bad params: \"" + line + "\" from: " + ip);
    }
}

bool IsDiscoveryProbe(const QByteArray &datagram)
{
    return wire::IsProbe(
        std::string_view(datagram.constData(), static_cast<std::size_t>(datagram.size())));
}

QByteArray DiscoveryReply(const std::string &description, const std::string &productName)
{
    const std::string text = description + "  (" + productName + ")";
    return QByteArray::fromStdString(
        wire::ReplyDatagram(std::string_view(text).substr(0, ReplyBufferSize - wire::HeaderSize)));
}

} // namespace requests
