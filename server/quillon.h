// The server's main window: its log, its settings, the start and stop of the
// network service and the scanner choice; with the state the server's threads share.
#pragma once

#include "server/netth.h"
#include "server/scanjob.h"
#include "shared/imagelist.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QImage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class TStatusBar;

namespace platform {
class TCHTrayIcon;
class TRegistry;
class TSingleInstance;
} // namespace platform

namespace twain {
class TTwainManager;
} // namespace twain

class TForm1;

// The server's own names, apart from the client's when both share one process.
namespace server {

// Names of the single-instance objects.
inline constexpr char MutexName[] = "MutexOrvaneServer";
inline constexpr char RestoreMessageName[] = "OrvaneServer";
// The application title, also the caption of message boxes.
inline constexpr char ApplicationTitle[] = "OrvaneServer v1.0";
// The autostart entry standing in for the "start with the system" value.
inline constexpr char AutostartName[] = "OrvaneServer";
inline constexpr char ServerKey[] = "\\SOFTWARE\\Brindel\\OrvaneServer";

// State shared by the window, the network thread and the connection threads.
extern platform::TSingleInstance *RestoreMessage; // not owned; set by the program entry
extern std::unique_ptr<platform::TRegistry> Reg;  // from FormCreate to FormClose
extern QPointer<net> NetThread;
extern std::atomic<bool> ServerRunning;         // written by the window thread only
extern std::vector<std::string> ResolutionList; // changed only while stopped
extern int SelectedSource;                      // -1 for none
extern long double PhysicalWidth;               // inches
extern long double PhysicalHeight;
// The one scan job, with its own lock (busy, ready, failed, ID, inputs, image path).
extern scanjob::ScanJob Job;
extern std::string ImageExt;     // ".bmp" or ".jpg": what a file transfer writes
extern std::uint8_t ImageFormat; // TWFF_BMP 2 or TWFF_JFIF 4
extern TForm1 *Form1;            // the window while it exists

// The window font: the desktop's sans-serif face at 8 points.
QFont FormFont();

// The log's time stamp: the short date, then a blank and the long time unless
// the clock reads 00:00:00 (milliseconds do not count).
QString LogDateTimeText(const QDateTime &when, const QLocale &locale);
// The locale's long time format without its time-zone fields.
QString LongTimeFormat(const QLocale &locale);

// The index of the last source whose name equals stored byte for byte, -1 for none.
int FindStoredSource(const std::vector<std::string> &productNames, const std::string &stored);
// The boxes start-up shows for the scanner layer's state, in order.
std::vector<QString> StartupTwainMessages(bool libraryLoaded, int sourceCount);

} // namespace server

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // The log keeps at most this many lines, dropping the oldest.
    static constexpr int LogMaxLines = 10000;

    // The network thread listens on ports (tests give free ones).
    explicit TForm1(QWidget *parent = nullptr, const net::Ports &ports = net::Ports{});
    ~TForm1() override;

    // Components, named as in the layout.
    QPlainTextEdit *Memo1;
    QLabel *Label1;
    QLineEdit *Edit1;
    QWidget *ToolBar1;
    QToolButton *ToolButton1;
    QWidget *ToolButton2; // separator
    QToolButton *ToolButton3;
    QWidget *ToolButton5; // separator
    QToolButton *ToolButton4;
    QCheckBox *CheckBox2;
    QCheckBox *CheckBox1;
    TStatusBar *StatusBar1;
    TImageList ImageList1;
    QTimer *Timer1;
    QTimer *Timer2;
    twain::TTwainManager *Twain1;
    platform::TCHTrayIcon *CHTrayIcon1;

    // Appends one line: time stamp, a blank, then Text (8-bit). Window thread.
    void AddLog(const std::string &Text);
    // The same for several lines at once, all with the time of this call; the
    // log shows them within LogRepaintInterval.
    void AddLogLines(const std::vector<std::string> &Texts);
    static constexpr std::chrono::milliseconds LogRepaintInterval{16};
    static void SetCheckedSilently(QCheckBox &box, bool checked);
    // The restore message: back from minimized or the notification area, to the front.
    void AppMessage();

    void ToolButton1Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void Edit1Change();
    void ReadScannerParameters();

    // The scan job: its deferred start and pickup time-out, the configuring of
    // the source, and what the source hands over.
    void Timer1Timer();
    void Timer2Timer();
    void StartScanJob(const std::string &frame, const std::string &mode, long double resolution);
    void Twain1SourceSetupFileXfer(twain::TTwainManager *Sender, int Index);
    void Twain1SourceFileTransfer(twain::TTwainManager *Sender, int Index,
                                  const std::string &Filename, std::uint16_t Format, bool &Cancel);
    void Twain1TwainAcquire(twain::TTwainManager *Sender, int Index, const QImage &Image,
                            bool &Cancel);
    void Twain1AcquireError(twain::TTwainManager *Sender, int Index, std::uint16_t ErrorCode,
                            std::uint16_t Additional);
    void Twain1AcquireCancel(twain::TTwainManager *Sender, int Index);

    // Edit1's text as the 8-bit bytes that are stored and sent; the bytes read
    // at start-up come back unchanged while the field still shows them.
    std::string DescriptionBytes() const;
    // The product name of SelectedSource, empty for none.
    std::string SelectedProductName();
    // Hands what GETPAR reports to the network thread; after every change of
    // the description, the source list, the source or its parameters.
    void PublishParams();
    // The image index a tool button shows.
    static int ImageIndexOf(const QToolButton &button);

    // Shows the window as start-up left it: minimized, or only as the icon.
    void ShowAtStart();
    // How long closing waits after stopping a running service.
    void SetCloseStopWait(int milliseconds) { closeStopWaitMs_ = milliseconds; }

signals:
    // FormClose has run: the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateComponents();
    void FormCreate();
    void FormShow();
    void FormClose();

    void StopService();
    void SetButtonImage(QToolButton &button, int index);
    void AppendLogLines(const std::vector<std::string> &Texts);

    // The picture is complete as the JPEG at path: the job is ready.
    void ImageDone(const std::string &path);

    const net::Ports ports_;
    std::string loadedDescription_;
    int closeStopWaitMs_ = 3000;
    bool closed_ = false;
};
