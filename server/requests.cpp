#include "requests.h"

#include "rutinok.h"
#include "tcpconnection.h"

#include <QFile>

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
    Reply(connection, "OK;" + *accepted.id);
    if (window.Log("Scan started..." + ip))
        window.ArmDeferredStart();
}

void ServeGetImage(platform::TIdTCPConnection &connection, scanjob::ScanJob &job,
                   WindowPort &window, const std::string &line, const std::string &ip,
                   char decimalSeparator)
{
    std::string current;
    switch (job.Poll(rutinok::GetField(line, ';', 2), ip, decimalSeparator, current)) {
    case ImageAnswer::Errs:
        Reply(connection, "ERRS");
        window.Log("Error...scanning is not complete..." + ip);
        break;
    case ImageAnswer::Wait:
        Reply(connection, "WAIT");
        window.Log("Wait...scanning is not complete..." + ip);
        break;
    case ImageAnswer::Trans:
        if (window.DisarmPickup())
            Reply(connection, "TRANS");
        break;
    case ImageAnswer::Err:
        Reply(connection, "ERR");
        window.Log("Scan ID is not valid..." + ip + " " + current);
        break;
    }
}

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
    QFile file(QString::fromLocal8Bit(path->c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray image = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    file.close();
    connection.Write(image);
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
