#include "client/search.h"

#include "client/gridcursor.h"
#include "client/scan.h"
#include "client/scanch.h"
#include "platform/formrules.h"
#include "platform/messagebox.h"
#include "platform/progressbar.h"
#include "shared/protocol.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <string_view>

using namespace client;

TSearchF *client::SearchF = nullptr;

namespace {

QPushButton *MakeButton(QWidget &parent, const char *name, int left)
{
    auto *button = new QPushButton(&parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 140, 75, 21);
    button->setAutoDefault(false);
    return button;
}

// A repeating timer whose firings are never closer than its interval. It is
// precise (a coarse one may fire up to 5 % early) and started anew at each
// firing: a repeating timer keeps its first schedule, so after a firing that
// came late the next would come early.
QTimer *MakeTimer(TSearchF &owner, const char *name, int interval, void (TSearchF::*handler)())
{
    auto *timer = new QTimer(&owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, &owner, [timer, &owner, handler] {
        timer->start();
        (owner.*handler)();
    });
    return timer;
}

} // namespace

TSearchF::TSearchF(QWidget *parent)
    : QDialog(parent), IdUDPClient1(std::string(), ProbePort),
      IdUDPServer1(ListenPort, [this](const QByteArray &bytes, const std::string &peerIp, quint16) {
          IdUDPServer1UDPRead(bytes, peerIp);
      })
{
    IdUDPServer1.SetBufferSize(ReceiveBufferSize);
    // A reply too long for the buffer is listed with its text cut to what fits.
    IdUDPServer1.SetCutLongDatagrams(true);
    SearchF = this;
    setObjectName(QStringLiteral("SearchF"));
    // A sizeable tool window without border icons; its buttons close it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(FormFont());
    // The outer 392 x 204 less a sizeable tool window's frame and small caption.
    resize(ClientWidth, ClientHeight);
    // Centred on the main window; only Select and Cancel close it.
    platform::PlaceOnShow(*this, platform::FormPosition::MainFormCenter, parent);
    platform::IgnoreEscape(*this);

    NextGrid1 = new TNextGrid(*this, "NextGrid1", {8, 16, 369, 105});
    NextGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NxTextColumn1 = new TNxTextColumn(*NextGrid1, 0, "NxTextColumn1", 110);
    NxTextColumn2 = new TNxTextColumn(*NextGrid1, 1, "NxTextColumn2", 245);
    NxTextColumn1->SetShowTextFitHint(true);
    NxTextColumn2->SetShowTextFitHint(true);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(16, 132);

    // The busy bar's look with longer blocks, looping over 15 steps.
    QProgressBar1 = new platform::TQProgressBar(this);
    QProgressBar1->setObjectName(QStringLiteral("QProgressBar1"));
    QProgressBar1->setGeometry(16, 150, 161, 9);
    QProgressBar1->SetBlocks(10, 1);
    QProgressBar1->SetBarColor(platform::TQProgressBar::SkyColor());
    QProgressBar1->SetShapeColor(QColor(0, 60, 116));
    QProgressBar1->setRange(0, 15);
    QProgressBar1->setValue(0);
    QProgressBar1->show();

    Button1 = MakeButton(*this, "Button1", 200);
    Button2 = MakeButton(*this, "Button2", 296);
    // The handler runs first; the modal loop ends after it.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    Timer1 = MakeTimer(*this, "Timer1", 5000, &TSearchF::Timer1Timer);
    Timer2 = MakeTimer(*this, "Timer2", 800, &TSearchF::Timer2Timer);

    setTabOrder(NextGrid1, Button1);
    setTabOrder(Button1, Button2);
}

TSearchF::~TSearchF()
{
    IdUDPServer1.SetActive(false);
    if (SearchF == this)
        SearchF = nullptr;
}

void TSearchF::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TSearchF::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TSearchF::FormShow()
{
    Button1->setEnabled(false);
    client::TGridCursor::Of(*NextGrid1).ClearRows();
    // A failing step ends the opening; the dialog stays up for Cancel.
    if (!IdUDPServer1.SetActive(true)) {
        ReportError(IdUDPServer1.LastError());
        return;
    }
    if (!SendProbe())
        return;
    QProgressBar1->setValue(0);
    Timer1->start();
    Timer2->start();
}

void TSearchF::FormHide()
{
    Timer1->stop();
    Timer2->stop();
    IdUDPServer1.SetActive(false);
}

void TSearchF::Timer1Timer()
{
    SendProbe();
}

bool TSearchF::SendProbe()
{
    IdUDPClient1.SetHost(probeHost_);
    // Opened at the first probe, then kept until the program ends.
    if (!IdUDPClient1.Active() && !IdUDPClient1.SetActive(true)) {
        ReportError(IdUDPClient1.LastError());
        return false;
    }
    // Broadcasting is allowed only around the send.
    bool sent = IdUDPClient1.SetBroadcastEnabled(true);
    if (sent)
        sent = IdUDPClient1.SendBuffer(QByteArrayView(
            wire::ProbeHeader.data(), static_cast<qsizetype>(wire::ProbeHeader.size())));
    const std::string error = IdUDPClient1.LastError();
    IdUDPClient1.SetBroadcastEnabled(false);
    if (!sent)
        ReportError(error);
    return sent;
}

void TSearchF::IdUDPServer1UDPRead(const QByteArray &AData, const std::string &peerIp)
{
    const std::string_view datagram(AData.constData(), static_cast<std::size_t>(AData.size()));
    if (!wire::IsReply(datagram))
        return;
    client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid1);
    const QString address = QString::fromStdString(peerIp);
    for (int row = 0; row < NextGrid1->rowCount(); ++row) {
        if (rows.Text(row, 0) == address)
            return;
    }
    Button1->setEnabled(true);
    const int row = rows.AppendRow(address);
    const std::string_view text = wire::ReplyText(datagram);
    rows.SetText(row, QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())), 1);
}

void TSearchF::Button1Click()
{
    const client::TGridCursor &rows = client::TGridCursor::Of(*NextGrid1);
    if (ScanchF != nullptr)
        ScanchF->Edit2->setText(rows.Text(rows.Index(), 0));
}

void TSearchF::Timer2Timer()
{
    const int position = QProgressBar1->value() + 1;
    QProgressBar1->setValue(position > QProgressBar1->maximum() ? 1 : position);
}

void TSearchF::ReportError(const std::string &text)
{
    // After the event that failed, as the default exception dialog comes.
    const QString message = QString::fromLocal8Bit(text.c_str());
    QPointer<TSearchF> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, message] {
            if (self != nullptr)
                platform::ShowMessage(message, self);
        },
        Qt::QueuedConnection);
}
