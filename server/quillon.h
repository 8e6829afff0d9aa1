// The server's main window: its log, its settings, the start and stop of the
// network service and the scanner choice; with the state the server's threads share.
#pragma once

#include "imagelist.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class TStatusBar;
class net;

namespace platform {
class TCHTrayIcon;
class TRegistry;
class TSingleInstance;
} // namespace platform

namespace twain {
class TTwainManager;
} // namespace twain

// Names of the single-instance objects.
inline constexpr char MutexName[] = "MutexOrvaneServer";
inline constexpr char RestoreMessageName[] = "OrvaneServer";
// The application title, also the caption of message boxes.
inline constexpr char ApplicationTitle[] = "OrvaneServer v1.0";
// The autostart entry standing in for the "start with the system" value.
inline constexpr char AutostartName[] = "OrvaneServer";
inline constexpr char ServerKey[] = "\\SOFTWARE\\Brindel\\OrvaneServer";

class TForm1;

// State shared by the window, the network thread and the connection threads.
extern platform::TSingleInstance *RestoreMessage; // not owned; set by the program entry
extern std::unique_ptr<platform::TRegistry> Reg;  // from FormCreate to FormClose
extern QPointer<net> NetThread;
extern std::atomic<bool> ServerRunning;         // written by the window thread only
extern std::vector<std::string> ResolutionList; // changed only while stopped
extern int SelectedSource;                      // -1 for none
extern long double PhysicalWidth;               // inches
extern long double PhysicalHeight;
// Guards the scan job: ScanBusy, and the rest of the job as it comes.
extern std::mutex JobLock;
extern bool ScanBusy;
extern std::string ImagePath; // the job's image file, empty for none
extern TForm1 *Form1;         // the window while it exists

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

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // The log keeps at most this many lines, dropping the oldest.
    static constexpr int LogMaxLines = 10000;

    explicit TForm1(QWidget *parent = nullptr);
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

    // Edit1's text as the 8-bit bytes that are stored and sent; the bytes read
    // at start-up come back unchanged while the field still shows them.
    std::string DescriptionBytes() const;
    // The product name of SelectedSource, empty for none.
    std::string SelectedProductName();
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

    std::string loadedDescription_;
    int closeStopWaitMs_ = 3000;
    bool closed_ = false;
};
