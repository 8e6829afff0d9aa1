// The server search dialog: lists the scan servers that answer on the network.
#pragma once

#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"
#include "shared/protocol.h"

#include <QByteArray>
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class TNextGrid;
class QTimer;
class TNxTextColumn;

namespace platform {
class TQProgressBar;
} // namespace platform

class TSearchF : public QDialog
{
    Q_OBJECT
public:
    // Centred on parent (the main window) whenever it is shown.
    static constexpr int ClientWidth = 384;
    static constexpr int ClientHeight = 178;

    static constexpr int ProbePort = wire::DiscoveryPort;
    static constexpr int ListenPort = wire::DiscoveryReplyPort;
    static constexpr std::size_t ReceiveBufferSize = 101;

    explicit TSearchF(QWidget *parent = nullptr);
    ~TSearchF() override;

    // Where the probe goes; tests aim it at the loopback address. Ports are
    // set on the two components before the dialog is shown.
    void SetProbeHost(std::string host) { probeHost_ = std::move(host); }

    // Handlers, as the layout binds them.
    void FormShow();
    void FormHide();
    void Timer1Timer();
    void IdUDPServer1UDPRead(const QByteArray &AData, const std::string &peerIp);
    void Button1Click();
    void Timer2Timer();

    TNextGrid *NextGrid1;
    TNxTextColumn *NxTextColumn1; // address
    TNxTextColumn *NxTextColumn2; // description
    QLabel *Label1;
    platform::TQProgressBar *QProgressBar1;
    QPushButton *Button1; // Select
    QPushButton *Button2; // Cancel
    QTimer *Timer1;       // probes
    QTimer *Timer2;       // the bar's steps
    platform::TIdUDPClient IdUDPClient1;
    platform::TIdUDPServer IdUDPServer1;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // A socket failure, reported as the default exception dialog would.
    void ReportError(const std::string &text);
    // The probe; false when it could not be sent (reported).
    bool SendProbe();

    std::string probeHost_ = "255.255.255.255";
};

namespace client {
extern TSearchF *SearchF; // the dialog while it exists
} // namespace client
