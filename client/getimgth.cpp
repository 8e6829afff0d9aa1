/*
 * Fetches one scanned picture on a worker thread and brings it back to the window. StartTransfer
 * starts a getimg, whose Execute sends the request, streams the reply into a temporary file and
 * hands the outcome over through Synchronize. ImageTransferred then checks the file, shows it as a
 * preview or moves it to its destination, and either starts the timer for the rest of the queue or
 * ends the run. The file name is the same each time, so one picture must be dealt with before the
 * next transfer starts.
 */
#include "client/getimgth.h"

#include "client/localscan.h"
#include "client/savedlist.h"
#include "client/saving.h"
#include "client/scan.h"
#include "platform/fileops.h"
#include "platform/folders.h"
#include "platform/messagebox.h"
#include "platform/net/netcommon.h"
#include "shared/protocol.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

using namespace client;

namespace client::transfer {

bool IsCompletePicture(const TransferOutcome &outcome)
{
    // The transfer ends when the connection closes, so one cut short can look finished; the file's
    // own ends have to tell.
    if (!outcome.error.empty() || outcome.bytes < 4)
        return false;
    // Only the two ends are read: the picture itself is never held in memory.
    QFile file(QString::fromLocal8Bit(outcome.fileName.c_str()));
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return false;
    std::array<char, 2> head{};
    std::array<char, 2> tail{};
    const bool read = file.read(head.data(), 2) == 2 && file.seek(file.size() - 2) &&
                      file.read(tail.data(), 2) == 2;
    const auto is = [](const std::array<char, 2> &bytes, unsigned char second) {
        // Plain char may be signed: the byte 0xFF would then be -1 and never equal 0xFF.
        return static_cast<unsigned char>(bytes[0]) == 0xFF &&
               static_cast<unsigned char>(bytes[1]) == second;
    };
    // A JPEG starts with FF D8 and ends with FF D9.
    return read && is(head, 0xD8) && is(tail, 0xD9);
}

std::string TransferFilePath()
{
    const std::optional<std::string> folder = platform::TempFolder();
    // An empty path stands for no temporary folder; Receive turns it into an error.
    return folder ? *folder + "/tempc.jpg" : std::string();
}

} // namespace client::transfer

getimg::getimg(std::string host, int port, HandOver handOver)
    : host_(std::move(host)), port_(port), handOver_(std::move(handOver))
{
}

void getimg::Execute()
{
    TcpClient = std::make_unique<platform::TIdTCPClient>();
    client::transfer::TransferOutcome outcome;
    outcome.fileName = client::transfer::TransferFilePath();
    Receive(outcome);
    // The outcome is a local captured by reference, which relies on Synchronize returning only
    // after the hand-over has run.
    platform::TThread::Synchronize([this, &outcome] { TransferDone(outcome); });
    TcpClient.reset();
}

namespace {

// The transfer's file: created anew, readable by its owner alone, and every
// failure kept with the system's reason.
class TransferFile
{
public:
    explicit TransferFile(std::string name) : name_(std::move(name)) {}
    ~TransferFile()
    {
        // Closes what an early exit left open; after Close the descriptor is -1 and nothing
        // happens here.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    TransferFile(const TransferFile &) = delete;
    TransferFile &operator=(const TransferFile &) = delete;

    std::string Create()
    {
        // A picture left from an earlier transfer never passes for this one's;
        // and a name that someone else made in a shared folder is not followed.
        ::unlink(name_.c_str());
        // O_EXCL makes the open fail if the name still exists or has come back since the unlink,
        // whose own result can therefore be ignored.
        fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd_ < 0 ? Failure("Cannot create ") : std::string();
    }
    void Append(QByteArrayView chunk)
    {
        const char *data = chunk.data();
        auto left = static_cast<std::size_t>(chunk.size());
        // write may take only part: of 10000 bytes with 4096 written, 5904 remain for the next
        // round.
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A write of 0 bytes sets no errno, so a reason is supplied for the message.
                if (written == 0)
                    errno = ENOSPC;
                throw std::runtime_error(Failure("Cannot write "));
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    std::string Close()
    {
        // Gives the descriptor up first, so the destructor cannot close it again. close itself can
        // report a write that failed late.
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? Failure("Cannot write ") : std::string();
    }

private:
    std::string Failure(const char *what) const
    {
        // Saved before the strings are built, as allocating memory may change errno.
        const int error = errno;
        return what + name_ + ": " + std::strerror(error);
    }
    const std::string name_;
    int fd_ = -1;
};

} // namespace

void getimg::Receive(client::transfer::TransferOutcome &outcome)
{
    if (outcome.fileName.empty()) {
        outcome.error = "No temporary folder";
        return;
    }
    TransferFile TransferStream(outcome.fileName);
    // The file comes before the connection: no picture is requested that could not be stored.
    if (std::string error = TransferStream.Create(); !error.empty()) {
        outcome.error = std::move(error);
        return;
    }
    try {
        TcpClient->SetHost(host_);
        TcpClient->SetPort(port_);
        TcpClient->Connect();
        const std::string request = wire::Terminated(wire::BuildLine({wire::StartTrans}));
        TcpClient->Write(QByteArrayView(request.data(), static_cast<qsizetype>(request.size())));
        // Set only when the reading ends normally; an exception leaves the count as it was and
        // fills in the error instead.
        outcome.bytes = TcpClient->ReadUntilClose(
            [&TransferStream](QByteArrayView chunk) { TransferStream.Append(chunk); });
    } catch (const std::exception &error) {
        // A lost connection or a full disk: the hand-over tells which.
        outcome.error = error.what();
    }
    // Closed before the hand-over, which reads or moves the file. An earlier error is kept, being
    // the first cause.
    if (std::string error = TransferStream.Close(); !error.empty() && outcome.error.empty())
        outcome.error = std::move(error);
}

void getimg::TransferDone(const client::transfer::TransferOutcome &outcome)
{
    // Called through Synchronize from Execute; an empty handler drops the outcome.
    if (handOver_)
        handOver_(outcome);
}

// The window's side of the transfer.

void TScanF::StartTransfer()
{
    // Becomes null if the window is destroyed during the transfer; the hand-over then does
    // nothing.
    QPointer<TScanF> window(this);
    // Frees itself once its hand-over has returned.
    auto *worker = new getimg(IdTCPClient1.Host(), commandPort_,
                              [window](const client::transfer::TransferOutcome &outcome) {
                                  if (window != nullptr)
                                      window->ImageTransferred(outcome);
                              });
    // Set before Start, since a quick worker could otherwise end before the flag is there.
    worker->SetFreeOnTerminate(true);
    worker->Start();
}

void TScanF::ImageTransferred(const client::transfer::TransferOutcome &outcome)
{
    const QString file = QString::fromLocal8Bit(outcome.fileName.c_str());
    // A failed transfer is reported and its file removed, but the queue still goes on below.
    if (!client::transfer::IsCompletePicture(outcome)) {
        // Nothing broken is shown or saved as a picture.
        if (!file.isEmpty())
            QFile::remove(file);
        platform::ShowMessage(ErrorText(outcome.error), this);
    } else if (IsPreview) {
        if (!client::local::ShowJpegFile(*Image1, outcome.fileName))
            platform::ShowMessage(LangText("m021"), this);
    } else {
        // The destination is read now, not when the scan began, so a change made during the
        // transfer counts.
        const client::MovedPicture moved = MoveScanQueuePicture(
            outcome.fileName, StatusBar1->PanelText(1).toLocal8Bit().toStdString());
        // A failed move lists nothing; the picture stays in the temporary folder.
        if (moved.moved) {
            ListSavedPicture(moved.file);
        } else {
            platform::ShowMessage(MoveFailedText(moved), this);
            // Still in the transfer's file: the next area would replace it.
            if (!moved.keptAside) {
                // Ends the run here even with areas left in the queue, because the next transfer
                // would begin by deleting this picture.
                thvege();
                return;
            }
        }
    }
    if (!ScanQueue.empty())
        Timer3->start();
    else
        thvege();
}
