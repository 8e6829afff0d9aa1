#include "getimgth.h"

#include "fileops.h"
#include "localscan.h"
#include "messagebox.h"
#include "netcommon.h"
#include "rutinok.h"
#include "savedlist.h"
#include "saving.h"
#include "scan.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <array>

std::string TransferFileName;

namespace client::transfer {

bool IsCompletePicture(const TransferOutcome &outcome)
{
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
        return static_cast<unsigned char>(bytes[0]) == 0xFF &&
               static_cast<unsigned char>(bytes[1]) == second;
    };
    return read && is(head, 0xD8) && is(tail, 0xD9);
}

std::string TransferFilePath()
{
    const std::optional<std::string> folder = rutinok::TempFolder();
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
    TransferFileName = client::transfer::TransferFilePath();
    outcome.fileName = TransferFileName;
    Receive(outcome);
    platform::TThread::Synchronize([this, &outcome] { TransferDone(outcome); });
    TcpClient.reset();
}

void getimg::Receive(client::transfer::TransferOutcome &outcome)
{
    if (outcome.fileName.empty()) {
        outcome.error = "No temporary folder";
        return;
    }
    const QString name = QString::fromLocal8Bit(outcome.fileName.c_str());
    // A picture left from an earlier transfer never passes for this one's.
    QFile::remove(name);
    QFile TransferStream(name);
    if (!TransferStream.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        outcome.error =
            "Cannot create " + outcome.fileName + ": " + TransferStream.errorString().toStdString();
        return;
    }
    try {
        TcpClient->SetHost(host_);
        TcpClient->SetPort(port_);
        TcpClient->Connect();
        TcpClient->WriteLn("STARTTRANS");
        outcome.bytes = TcpClient->ReadUntilClose(TransferStream);
    } catch (const platform::NetError &error) {
        outcome.error = error.what();
    }
    if (!TransferStream.flush() && outcome.error.empty())
        outcome.error = "Cannot write " + outcome.fileName;
    TransferStream.close();
}

void getimg::TransferDone(const client::transfer::TransferOutcome &outcome)
{
    if (handOver_)
        handOver_(outcome);
}

// The window's side of the transfer.

void TScanF::StartTransfer()
{
    QPointer<TScanF> window(this);
    // Frees itself once its hand-over has returned.
    auto *worker = new getimg(IdTCPClient1.Host(), commandPort_,
                              [window](const client::transfer::TransferOutcome &outcome) {
                                  if (window != nullptr)
                                      window->ImageTransferred(outcome);
                              });
    worker->SetFreeOnTerminate(true);
    worker->Start();
}

void TScanF::ImageTransferred(const client::transfer::TransferOutcome &outcome)
{
    const QString file = QString::fromLocal8Bit(outcome.fileName.c_str());
    if (!client::transfer::IsCompletePicture(outcome)) {
        // Nothing broken is shown or saved as a picture.
        if (!file.isEmpty())
            QFile::remove(file);
        platform::ShowMessage(LangText("m021"), this);
    } else if (IsPreview) {
        if (!client::local::ShowJpegFile(*Image1, outcome.fileName))
            platform::ShowMessage(LangText("m021"), this);
    } else {
        const std::string name =
            ScanQueueFileName(StatusBar1->PanelText(1).toLocal8Bit().toStdString());
        // A failed move keeps the picture in the temporary file and lists nothing.
        if (platform::MoveFile(outcome.fileName, name))
            ListSavedPicture(name);
        else
            platform::ShowMessage(LangText("m021"), this);
    }
    if (!ScanQueue.empty())
        Timer3->start();
    else
        thvege();
}
