#include "server/quillon.h"

#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/formrules.h"
#include "platform/locale.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "platform/singleinstance.h"
#include "platform/statusbar.h"
#include "platform/trayicon.h"
#include "platform/twain/twain.h"
#include "server/about.h"
#include "server/netth.h"
#include "shared/capvalues.h"
#include "shared/jfif.h"
#include "shared/protocol.h"
#include "shared/rutinok.h"
#include "shared/scansetup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>

namespace server {

platform::TSingleInstance *RestoreMessage = nullptr;
std::unique_ptr<platform::TRegistry> Reg;
QPointer<net> NetThread;
std::atomic<bool> ServerRunning{false};
std::vector<std::string> ResolutionList;
int SelectedSource = -1;
long double PhysicalWidth = 0;
long double PhysicalHeight = 0;
scanjob::ScanJob Job;
std::string ImageExt;
std::uint8_t ImageFormat = twain::TWFF_BMP;
TForm1 *Form1 = nullptr;

} // namespace server

using namespace server;

// Outside every namespace: the macro declares the resource's global initialiser.
static void InitServerResources()
{
    Q_INIT_RESOURCE(server);
}

namespace {

const char *const kImageProperty = "imageIndex";

enum ImageIndex
{
    ImageSelectSource = 0,
    ImageStarted = 1,
    ImageStopped = 2,
    ImageAbout = 4,
};

QToolButton *MakeToolButton(QWidget &bar, const char *name, int left, const QString &hint)
{
    auto *button = new QToolButton(&bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 0, 39, 38);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    return button;
}

QWidget *MakeSeparator(QWidget &bar, const char *name, int left, int width)
{
    auto *separator = new QFrame(&bar);
    separator->setObjectName(QString::fromLatin1(name));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(left, 0, width, 38);
    return separator;
}

// This face runs wider than the one the layout was drawn for: a box grows to
// show its whole text, as far as the window's right edge allows.
QCheckBox *MakeCheckBox(QWidget &form, const char *name, const QString &text, const QRect &place)
{
    auto *box = new QCheckBox(text, &form);
    box->setObjectName(QString::fromLatin1(name));
    const int room = form.width() - place.left() - 2;
    const int width = std::min(room, std::max(place.width(), box->sizeHint().width()));
    box->setGeometry(place.left(), place.top(), width, place.height());
    return box;
}

TImageList LoadButtonImages()
{
    // The images live in a static library, whose resources load only when asked.
    InitServerResources();
    std::vector<QIcon> images;
    for (const char *name : {"select-source", "started", "stopped", "unused", "about"})
        images.emplace_back(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
    return TImageList(std::move(images));
}

// Opens the server's key: for reading without creating it, for writing creating it.
bool OpenServerKey(bool forWriting)
{
    if (Reg == nullptr)
        return false;
    Reg->SetRootKey(platform::RootKey::LocalMachine);
    return Reg->OpenKey(ServerKey, forWriting);
}

std::optional<std::string> ReadServerValue(const std::string &name)
{
    if (!OpenServerKey(false))
        return std::nullopt;
    std::string value = Reg->ReadString(name);
    Reg->CloseKey();
    return value;
}

void WriteServerValue(const std::string &name, const std::string &value)
{
    if (!OpenServerKey(true))
        return;
    Reg->WriteString(name, value);
    Reg->CloseKey();
}

} // namespace

namespace server {

QFont FormFont()
{
    return platform::DefaultFormFont();
}

QString LongTimeFormat(const QLocale &locale)
{
    // The long format of many locales carries the time zone ("t"), which the
    // log's time stamp never shows.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.simplified();
}

QString LogDateTimeText(const QDateTime &when, const QLocale &locale)
{
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime time = when.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormat(locale));
    return text;
}

int FindStoredSource(const std::vector<std::string> &productNames, const std::string &stored)
{
    return scansetup::FindStoredSource(productNames, stored);
}

std::vector<QString> StartupTwainMessages(bool libraryLoaded, int sourceCount)
{
    std::vector<QString> messages;
    if (!libraryLoaded)
        messages.push_back(QStringLiteral("TWAIN is not installed!"));
    if (!libraryLoaded || sourceCount <= 0)
        messages.push_back(QStringLiteral("No TWAIN source!"));
    return messages;
}

} // namespace server

TForm1::TForm1(QWidget *parent, const net::Ports &ports)
    : QWidget(parent), ImageList1(LoadButtonImages()), ports_(ports)
{
    Form1 = this;
    CreateComponents();
    FormCreate();
}

TForm1::~TForm1()
{
    // A window destroyed without closing still lets its thread go.
    if (NetThread != nullptr) {
        NetThread->CloseWindowCalls();
        NetThread->Terminate();
    }
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateComponents()
{
    setObjectName(QStringLiteral("Form1"));
    // Single border with the system menu and minimize only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setFixedSize(427, 279);
    move(306, 205);
    setWindowTitle(QStringLiteral("Orvane Server v1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/orvane-server.png")));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 0, 427, 169);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);
    Memo1->setMaximumBlockCount(LogMaxLines);
    // Log lines are plain Latin text: shaping them (ligatures, kerning) was
    // most of the cost of a busy log, for no visible gain.
    QFont logFont = Memo1->font();
    logFont.setStyleStrategy(QFont::PreferNoShaping);
    Memo1->setFont(logFont);
    // Starts as one empty line.
    Memo1->setPlainText(QString());

    Label1 = new QLabel(QStringLiteral("Server description:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(72, 180);
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(184, 176, 233, 21);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(8, 208, 169, 41);
    ToolButton1 =
        MakeToolButton(*ToolBar1, "ToolButton1", 0, QStringLiteral("Select a Twain Source"));
    ToolButton2 = MakeSeparator(*ToolBar1, "ToolButton2", 39, 18);
    ToolButton3 = MakeToolButton(*ToolBar1, "ToolButton3", 57, QStringLiteral("Start/Stop Server"));
    ToolButton5 = MakeSeparator(*ToolBar1, "ToolButton5", 96, 17);
    ToolButton4 = MakeToolButton(*ToolBar1, "ToolButton4", 113, QStringLiteral("About"));
    SetButtonImage(*ToolButton1, ImageSelectSource);
    SetButtonImage(*ToolButton3, ImageStopped);
    SetButtonImage(*ToolButton4, ImageAbout);

    CheckBox2 =
        MakeCheckBox(*this, "CheckBox2", QStringLiteral("Start the program on Windows startup"),
                     QRect(184, 208, 217, 17));
    CheckBox1 =
        MakeCheckBox(*this, "CheckBox1", QStringLiteral("Start the server on program start"),
                     QRect(184, 232, 225, 17));

    StatusBar1 = new TStatusBar({200, 50}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 279 - 19, 427, 19);

    // Precise: a coarse timer may fire up to 5 % early, and a client may rely
    // on the deferred start and the pickup time-out lasting their whole interval.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setTimerType(Qt::PreciseTimer);
    Timer2->setInterval(15000);

    Twain1 = new twain::TTwainManager(this);
    Twain1->setObjectName(QStringLiteral("Twain1"));
    Twain1->Info.MajorVersion = 1;
    Twain1->Info.MinorVersion = 0;
    Twain1->Info.CountryCode = 1;
    Twain1->Info.VersionInfo = "Application name";
    Twain1->Info.Manufacturer = "Application manufacturer";
    Twain1->Info.ProductFamily = "App product family";
    Twain1->Info.ProductName = "App product name";

    CHTrayIcon1 = new platform::TCHTrayIcon(*this, windowIcon());
    CHTrayIcon1->setObjectName(QStringLiteral("CHTrayIcon1"));

    // Tool buttons take focus too, so the bar is reachable from the keyboard.
    for (QToolButton *button : {ToolButton1, ToolButton3, ToolButton4})
        button->setFocusPolicy(Qt::TabFocus);
    setTabOrder(Memo1, ToolButton1);
    setTabOrder(ToolButton1, ToolButton3);
    setTabOrder(ToolButton3, ToolButton4);
    setTabOrder(ToolButton4, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, Edit1);

    connect(ToolButton1, &QToolButton::clicked, this, &TForm1::ToolButton1Click);
    connect(ToolButton3, &QToolButton::clicked, this, &TForm1::ToolButton3Click);
    connect(ToolButton4, &QToolButton::clicked, this, &TForm1::ToolButton4Click);
    // Like the class library's click event, a change by code runs the handler
    // too; SetCheckedSilently is the way around it.
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    scansetup::ConnectTransferEvents(*Twain1, *this);
}

void TForm1::FormCreate()
{
    // A fresh start of the shared state, also for a window created again.
    ServerRunning = false;
    ResolutionList.clear();
    SelectedSource = -1;
    PhysicalWidth = 0;
    PhysicalHeight = 0;
    Job.Reset();
    ImageExt.clear();
    ImageFormat = twain::TWFF_BMP;
    closed_ = false;

    // 1. The restore message of a second start.
    if (RestoreMessage != nullptr)
        connect(RestoreMessage, &platform::TSingleInstance::RestoreRequested, this,
                &TForm1::AppMessage);
    // 2.
    setWindowState(Qt::WindowMinimized);
    // 3. Its servers stay off while ServerRunning is false.
    if (NetThread != nullptr) {
        NetThread->CloseWindowCalls();
        NetThread->Terminate();
    }
    NetThread = net::Create(ports_);
    // 4.
    Reg = std::make_unique<platform::TRegistry>(platform::RootKey::LocalMachine);
    const std::string storedName = ReadServerValue("Scanner").value_or(std::string());
    // 5. The change handler writes the same text back.
    if (const std::optional<std::string> description = ReadServerValue("Description")) {
        loadedDescription_ = *description;
        Edit1->setText(QString::fromLocal8Bit(*description));
    }
    // 6.
    ResolutionList.clear();
    // 7. Both boxes are modal; start-up goes on after each.
    Twain1->LoadLibrary();
    Twain1->LoadSourceManager();
    const bool libraryLoaded = Twain1->LibraryLoaded();
    const int sourceCount = libraryLoaded ? Twain1->SourceCount() : 0;
    for (const QString &message : StartupTwainMessages(libraryLoaded, sourceCount))
        platform::ShowMessage(message);
    // 8. The last match wins.
    SelectedSource =
        FindStoredSource(scansetup::SourceProductNames(*Twain1, sourceCount), storedName);
    // 9.
    StatusBar1->SetPanelText(1, QString());
    StatusBar1->SetPanelText(0, SelectedSource >= 0 ? QString::fromLocal8Bit(SelectedProductName())
                                                    : QStringLiteral("Select a scanner!!"));
    // 10.
    ReadScannerParameters();
    PublishParams();
    // 11.
    Job.ServiceStopped();
    // 12. Only "1" counts.
    if (ReadServerValue("AutoStart").value_or(std::string()) == "1") {
        SetCheckedSilently(*CheckBox1, true);
        if (SelectedSource >= 0)
            ToolButton3Click();
    }
    // 13. Compared exactly: a moved program starts unticked.
    const std::optional<std::string> command =
        platform::AutostartEntry(AutostartName).ReadCommand();
    if (command && *command == platform::QuotedProgramPath())
        SetCheckedSilently(*CheckBox2, true);
    // 14. A started service stays minimized (as the icon where there is a tray).
    if (!ServerRunning)
        setWindowState(Qt::WindowNoState);
}

void TForm1::ShowAtStart()
{
    CHTrayIcon1->ShowWindow();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TForm1::FormShow()
{
    setWindowTitle(QStringLiteral("Orvane Server v1.0"));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!closed_)
        FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    closed_ = true;
    // 1. Whatever Edit1 holds; the wait gives the network thread time to
    // switch its servers off.
    // The window serves no more calls from now on, so connection threads that
    // wait for it end, and the wait is only as long as the switching takes.
    if (NetThread != nullptr)
        NetThread->CloseWindowCalls();
    if (ServerRunning) {
        StopService();
        QElapsedTimer waited;
        waited.start();
        while (NetThread != nullptr && NetThread->ServersActive() &&
               waited.elapsed() < closeStopWaitMs_)
            QThread::msleep(10);
    }
    // 2.
    if (const std::string image = Job.ImagePath(); !image.empty())
        QFile::remove(QString::fromLocal8Bit(image.c_str()));
    // 3.
    Reg.reset();
    // 4. It switches its servers off and frees itself; no waiting here.
    if (NetThread != nullptr)
        NetThread->Terminate();
    emit Closed();
}

void TForm1::AddLog(const std::string &Text)
{
    AppendLogLines({Text});
}

void TForm1::AddLogLines(const std::vector<std::string> &Texts)
{
    // Requests may come faster than a screen shows them: the log is painted
    // at most once a frame meanwhile, not after every line.
    if (Memo1->updatesEnabled()) {
        Memo1->setUpdatesEnabled(false);
        QTimer::singleShot(LogRepaintInterval, Memo1,
                           [memo = Memo1] { memo->setUpdatesEnabled(true); });
    }
    AppendLogLines(Texts);
}

void TForm1::AppendLogLines(const std::vector<std::string> &Texts)
{
    // Always a new line after the last, so the first entry stands below the
    // empty one the log starts with (appending to an empty log would not).
    // In one edit block: the cursor then keeps no visual position, which
    // would lay the text out once more for each step; and lines that arrive
    // together are laid out once.
    const QString stamp =
        LogDateTimeText(QDateTime::currentDateTime(), QLocale::system()) + QLatin1Char(' ');
    QTextDocument *const log = Memo1->document();
    QTextCursor end(log);
    end.beginEditBlock();
    // Set, not moved: a move lays out the block it starts from.
    end.setPosition(log->characterCount() - 1);
    for (const std::string &text : Texts) {
        end.insertBlock();
        end.insertText(stamp + QString::fromLocal8Bit(text));
    }
    end.endEditBlock();
    QScrollBar *scroll = Memo1->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void TForm1::SetCheckedSilently(QCheckBox &box, bool checked)
{
    const QSignalBlocker detached(box);
    box.setChecked(checked);
}

void TForm1::AppMessage()
{
    platform::RestoreWindow(*this);
}

void TForm1::ToolButton3Click()
{
    // Both tests come first, so they hold for a stop too.
    if (Edit1->text().isEmpty()) {
        platform::ShowMessage(QStringLiteral("Please enter the Server description!!"), this);
        return;
    }
    if (SelectedSource < 0) {
        platform::ShowMessage(QStringLiteral("Select a scanner!!"), this);
        return;
    }
    if (ServerRunning) {
        StopService();
        return;
    }
    ServerRunning = true;
    AddLog("Server started");
    SetButtonImage(*ToolButton3, ImageStarted);
    ToolButton1->setEnabled(false);
    CHTrayIcon1->SetHint(QStringLiteral("Orvane Server - Started - ") +
                         QString::fromLocal8Bit(SelectedProductName()));
}

void TForm1::StopService()
{
    ServerRunning = false;
    AddLog("Server stopped");
    SetButtonImage(*ToolButton3, ImageStopped);
    ToolButton1->setEnabled(true);
    CHTrayIcon1->SetHint(QStringLiteral("Orvane Server - Stopped"));
    Job.ServiceStopped();
}

void TForm1::ToolButton4Click()
{
    if (AboutF != nullptr)
        AboutF->exec();
}

void TForm1::CheckBox1Click()
{
    WriteServerValue("AutoStart", CheckBox1->isChecked() ? "1" : "0");
}

void TForm1::CheckBox2Click()
{
    const platform::AutostartEntry entry(AutostartName);
    if (CheckBox2->isChecked())
        entry.Write(platform::QuotedProgramPath(), "Orvane Server");
    else
        entry.Remove();
}

void TForm1::Edit1Change()
{
    WriteServerValue("Description", DescriptionBytes());
    PublishParams();
}

void TForm1::PublishParams()
{
    if (NetThread != nullptr)
        NetThread->SetParamsText(scanjob::BuildParamsText(
            DescriptionBytes(), SelectedProductName(), PhysicalWidth, PhysicalHeight,
            ResolutionList, platform::LocaleDecimalSeparator()));
}

std::string TForm1::DescriptionBytes() const
{
    const QString text = Edit1->text();
    if (text == QString::fromLocal8Bit(loadedDescription_))
        return loadedDescription_;
    return text.toLocal8Bit().toStdString();
}

std::string TForm1::SelectedProductName()
{
    return scansetup::ProductNameOf(*Twain1, SelectedSource);
}

void TForm1::ReadScannerParameters()
{
    if (SelectedSource < 0)
        return;
    twain::TTwainSource *source = Twain1->Source(SelectedSource);
    if (source == nullptr)
        return;
    source->SetLoaded(true);
    // Read before the units are set: the source's own units, inches when fresh.
    source->GetPhysicalHeight(PhysicalHeight);
    source->GetPhysicalWidth(PhysicalWidth);
    source->SetCapability(twain::ICAP_UNITS, twain::TWUN_INCHES);
    ResolutionList.clear();
    capvalues::FillCapabilityValues(*Twain1, SelectedSource, twain::ICAP_XRESOLUTION,
                                    ResolutionList);
    source->SetLoaded(false);
}

void TForm1::ToolButton1Click()
{
    if (!Twain1->LoadLibrary()) {
        StatusBar1->SetPanelText(0, QStringLiteral("TWAIN is not installed!"));
        return;
    }
    // A fresh list, so a scanner plugged in meanwhile shows up.
    Twain1->UnloadSourceManager(false);
    Twain1->LoadSourceManager();
    PublishParams(); // the same index may name another source now
    const int chosen = Twain1->SelectSource(this);
    const twain::TTwainSource *source = chosen >= 0 ? Twain1->Source(chosen) : nullptr;
    if (source == nullptr) {
        StatusBar1->SetPanelText(0, QStringLiteral("Select a scanner!!"));
        return;
    }
    const std::string name = source->ProductName();
    StatusBar1->SetPanelText(0, QString::fromLocal8Bit(name));
    AddLog("Source: " + name);
    SelectedSource = chosen;
    WriteServerValue("Scanner", name);
    ReadScannerParameters();
    PublishParams();
}

int TForm1::ImageIndexOf(const QToolButton &button)
{
    return button.property(kImageProperty).toInt();
}

void TForm1::SetButtonImage(QToolButton &button, int index)
{
    button.setIcon(ImageList1.Image(index));
    button.setProperty(kImageProperty, index);
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    const scanjob::ScanJob::Inputs job = Job.CurrentInputs();
    StartScanJob(job.frame, job.mode, job.resolution);
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    // An answer "TRANS" in the meantime has disarmed it: then nothing ends.
    if (Job.PickupTimedOut())
        AddLog("Client does not respond...image is dropped...");
}

void TForm1::StartScanJob(const std::string &frame, const std::string &mode, long double resolution)
{
    using namespace twain;
    TTwainSource *const source = Twain1->Source(SelectedSource);
    if (source == nullptr) {
        Job.SetFailed();
        return;
    }
    // 1, 2.
    scansetup::ReopenForTransfer(*source);
    if (source->TransferMode() == TWSX_NATIVE)
        AddLog("Native mode - slow!!");
    // 3 to 6. The mode word arrives upper-cased; any case of the grey word is grey.
    if (!scansetup::SetScanSettings(*source, wire::IsGreyMode(mode), resolution)) {
        Job.SetFailed();
        return;
    }
    // 7. Four numbers in the server's own notation, or the job fails.
    double f[4] = {};
    const char separator = platform::LocaleDecimalSeparator();
    for (std::uint16_t i = 0; i < 4; ++i) {
        const std::optional<double> value =
            scanjob::ParseLocaleNumber(rutinok::GetField(frame, '|', i + 1), separator);
        if (!value) {
            Job.SetFailed();
            return;
        }
        f[i] = *value;
    }
    // 7's frame, then 8.
    if (scansetup::SetFrameAndEnable(*source, {f[0], f[1], f[2], f[3]}))
        Job.SetRunning();
    else
        Job.SetFailed();
}

void TForm1::Twain1SourceSetupFileXfer(twain::TTwainManager * /*Sender*/, int /*Index*/)
{
    using namespace twain;
    ImageExt = ".bmp";
    ImageFormat = TWFF_BMP;
    TTwainSource *const source = Twain1->Source(SelectedSource);
    if (source == nullptr)
        return;
    const scansetup::FileFormat chosen =
        scansetup::ChooseFileFormat(source->GetCapability(ICAP_IMAGEFILEFORMAT));
    ImageExt = chosen.extension;
    ImageFormat = chosen.format;
    const std::optional<std::string> folder = platform::TempFolder();
    if (!folder) {
        // No private place for the picture: nothing is written anywhere else.
        Job.SetImagePath(std::string());
        Job.SetFailed();
        return;
    }
    const std::string path = *folder + "/sctmp" + ImageExt;
    Job.SetImagePath(path);
    source->SetupFileTransfer(path, ImageFormat);
}

namespace {

using scansetup::WithJpegExtension;

std::uint16_t DensityOf(int resolution)
{
    return static_cast<std::uint16_t>(resolution);
}

} // namespace

void TForm1::Twain1SourceFileTransfer(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                      const std::string & /*Filename*/, std::uint16_t /*Format*/,
                                      bool & /*Cancel*/)
{
    std::string path = Job.ImagePath();
    if (path.empty()) {
        Job.SetFailed();
        return;
    }
    if (ImageFormat == twain::TWFF_BMP) {
        const std::string jpeg = WithJpegExtension(path);
        if (!jfif::ConvertBmpToJpeg(path, jpeg, DensityOf(Job.CurrentInputs().resolution))) {
            Job.SetFailed();
            return;
        }
        path = jpeg;
    }
    ImageDone(path);
}

void TForm1::Twain1TwainAcquire(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                const QImage &Image, bool & /*Cancel*/)
{
    const std::optional<std::string> folder = platform::TempFolder();
    if (!folder) {
        Job.SetFailed();
        return;
    }
    const std::string bmp = *folder + "/sctmp.bmp";
    Job.SetImagePath(bmp);
    const std::string jpeg = WithJpegExtension(bmp);
    if (!jfif::WriteBmpAndConvertToJpeg(Image, bmp, jpeg,
                                        DensityOf(Job.CurrentInputs().resolution))) {
        Job.SetFailed();
        return;
    }
    ImageDone(jpeg);
}

void TForm1::ImageDone(const std::string &path)
{
    Job.SetReady(path);
    Timer2->start();
}

void TForm1::Twain1AcquireError(twain::TTwainManager * /*Sender*/, int /*Index*/,
                                std::uint16_t /*ErrorCode*/, std::uint16_t /*Additional*/)
{
    AddLog("Scanner error !!");
    Job.SetFailed();
}

void TForm1::Twain1AcquireCancel(twain::TTwainManager * /*Sender*/, int /*Index*/)
{
    // Without this a cancelled scan would leave the job waiting until the
    // service stops.
    Job.SetFailed();
}
