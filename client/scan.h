// The client's main window with the state the client's units share, and the
// small controls its windows are built from.
#pragma once

#include "client/canvas.h"
#include "client/destlist.h"
#include "client/langtexts.h"
#include "client/markers.h"
#include "client/pth.h"
#include "client/remote.h"
#include "platform/net/tcpclient.h"
#include "platform/progressbar.h"
#include "platform/statusbar.h"
#include "shared/imagelist.h"

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QColor;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QTimer;
class QToolButton;

namespace platform {
class TJPEGImage;
class TRegistry;
class TSingleInstance;
} // namespace platform

namespace twain {
class TTwainManager;
} // namespace twain

namespace client::transfer {
struct TransferOutcome;
} // namespace client::transfer

class TScanF;

// The client's own names, apart from the server's when both share one process.
namespace client {

// Names of the single-instance objects.
inline constexpr char MutexName[] = "MutexOrvane";
inline constexpr char RestoreMessageName[] = "Orvane";
inline constexpr char ApplicationTitle[] = "Orvane";
inline constexpr char MainCaption[] = "Orvane v1.01";
inline constexpr char ClientKey[] = "\\SOFTWARE\\Brindel\\Orvane";

// The window font: the desktop's sans-serif face at 8 points.
QFont FormFont();

} // namespace client

// One text column of a grid, reachable by its own name as the grid's columns
// are; the column added last takes the rest of the grid's width.
class TNxTextColumn : public QObject
{
    Q_OBJECT
public:
    TNxTextColumn(QTableWidget &grid, int index, const char *name, int width);
    int Index() const { return index_; }
    // The layout's width; the last column takes the rest of the grid instead.
    int Width() const { return width_; }
    void SetHeader(const QString &text);
    QString Header() const;
    // A cell whose text does not fit shows its whole text as its hint.
    void SetShowTextFitHint(bool on) { showTextFitHint_ = on; }
    bool ShowTextFitHint() const { return showTextFitHint_; }

private:
    QTableWidget &grid_;
    const int index_;
    const int width_;
    bool showTextFitHint_ = false;
};

// A grid with a header and a row indicator, one row per line; columns added by
// TNxTextColumn.
class TNextGrid : public QTableWidget
{
    Q_OBJECT
public:
    // The layout's narrow indicator, widened only as far as the row numbers need.
    static constexpr int IndicatorMinWidth = 12;

    TNextGrid(QWidget &parent, const char *name, const QRect &place);
    ~TNextGrid() override;
    bool Editing() const { return state() == EditingState; }
    // Ends an in-place edit, taking the editor's text into its cell.
    void EndEdit();
    // The cell's text is wider than the cell shows.
    bool TextCut(int row, int column) const;

protected:
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The indicator as wide as the largest row number, drawn bold when selected.
    void FitIndicator();
    bool ShowsTextFitHint(int column) const;
};

namespace client {

// Module-level state of the main window's unit.
extern TScanF *ScanF;                             // the window while it exists
extern platform::TSingleInstance *RestoreMessage; // not owned; set by the program entry
extern std::unique_ptr<platform::TRegistry> Reg;
extern TLangStrings LangStrings;
extern std::string LanguageName;
extern bool LocalMode;
extern int SelectedSource; // index in Twain1's list, -1 for none
extern bool RemoteConnected;
extern std::string RemoteDescription;
extern long double PhysicalWidth; // inches
extern long double PhysicalHeight;
extern std::uint16_t ScanResolution; // dpi
extern bool IsPreview;
extern std::string ScanQueue;
extern std::string ScanId;
extern std::uint8_t ImageFormat; // 2 BMP, 4 JFIF
extern std::string ImagePath;    // picture of the last local file transfer
extern std::unique_ptr<platform::TJPEGImage> WorkJpeg;
extern bool SuppressViewer;
extern client::MarkerTable Markers; // in pixels of Image1
extern int MarkerCount;
// The mouse editing of the markers (see markers.h).
extern int HitIndex;
extern int DragIndex;
extern std::uint8_t DragAction;
extern int DownX; // the press point; while a marker moves, the latest mouse point
extern int DownY;
extern int LastX; // the rubber band's corner drawn last
extern int LastY;
extern bool NoBandYet;

// Fills ScanQueue from the markers, or with the whole bed.
void BuildScanQueue();

// The client key's values: the key is created on every open, reads included;
// a key that cannot be opened reads as empty and takes no write.
std::string ReadClientValue(const std::string &name);
void WriteClientValue(const std::string &name, const std::string &value);

// The text of a key in the current language, for a widget.
QString LangText(const char *key);

// Rewrites panel 0 of the main window's status bar for the scanner in use.
void ShowScannerStatus();

// The index of the last name equal to stored byte for byte, -1 for none.
int LastSourceNamed(const std::vector<std::string> &productNames, const std::string &stored);

// Creates the other five windows in their order, owned by the main window.
void CreateOtherWindows(TScanF &scanF);

} // namespace client

class TScanF : public QWidget, private client::remote::OutcomeSink
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 682;
    static constexpr int ClientHeight = 495;

    // commandPort: the server's command port (tests give their own).
    explicit TScanF(QWidget *parent = nullptr, int commandPort = client::remote::CommandPort);
    ~TScanF() override;

    // Components, named as in the layout.
    QFrame *Bevel1;
    client::PreviewCanvas *Image1;
    QWidget *PaintBox1;
    QWidget *PaintBox2;
    QWidget *PaintBox3;
    QWidget *PaintBox4;
    QComboBox *ComboBox2;
    TNextGrid *NextGrid2;
    TNxTextColumn *NxTextColumn2;
    TNextGrid *NextGrid1;
    TNxTextColumn *NxTextColumn1;
    QWidget *ToolBar1;
    QToolButton *ToolButton2;
    QToolButton *ToolButton1;
    QWidget *ToolBar2;
    QToolButton *ToolButton3;
    QWidget *ToolBar3;
    QToolButton *ToolButton4;
    QWidget *ToolBar4;
    QToolButton *ToolButton5;
    QWidget *ToolButton13; // separator
    QToolButton *ToolButton14;
    QToolButton *ToolButton15;
    QWidget *ToolBar5;
    QToolButton *ToolButton6;
    QToolButton *ToolButton7;
    QWidget *ToolButton8; // separator
    QToolButton *ToolButton9;
    QWidget *ToolBar6;
    QToolButton *ToolButton11;
    QToolButton *ToolButton10;
    QWidget *ToolButton12; // separator
    TStatusBar *StatusBar1;
    platform::TQProgressBar *QProgressBar1;
    twain::TTwainManager *Twain1;
    platform::TIdTCPClient IdTCPClient1;
    QFileDialog *SaveDialog1;
    const TImageList ImageList1; // 32 x 32
    const TImageList ImageList2; // 16 x 16
    QTimer *Timer1;
    QTimer *Timer2;
    QTimer *Timer3;

    // The image index a tool button shows, -1 for none.
    static int ImageIndexOf(const QToolButton &button);

    // The restore message of a second start.
    void AppMessage();
    void FormClick() {}
    void ToolButton14Click();
    void ToolButton15Click();
    // The scanner choice; supplied by the scanner choice unit.
    void ToolButton5Click();

    // One request line to the server named by IdTCPClient1's host; the window
    // blocks meanwhile, only the busy bar moves.
    void SendCommand(const std::string &line);
    void Timer2Timer();
    // The busy indicator: start it unless it runs, and ask it to stop. Its
    // end hand-over (hiding the bar unless a newer worker runs) is its own.
    void StartBusyIndicator();
    void thvege();
    // The worker started last, or none.
    const client::pth *BusyThread() const;
    // Supplied by the destination list unit.
    void LoadRecentFiles();
    void SaveRecentFiles();
    // Supplied by the local scanning unit.
    void SetupLocalSource();

    // The scan run: Preview, Scan, both mode buttons, the next area, one area.
    void ToolButton6Click();
    void Button5Click();
    void ToolButton11Click();
    void Timer3Timer();
    void StartScan(const std::string &area, const std::string &mode, long double resolution);
    // Twain1's events for a local source.
    void Twain1SourceSetupFileXfer(twain::TTwainManager *Sender, int Index);
    void Twain1SourceFileTransfer(twain::TTwainManager *Sender, int Index,
                                  const std::string &Filename, std::uint16_t Format, bool &Cancel);
    void Twain1TwainAcquire(twain::TTwainManager *Sender, int Index, const QImage &Image,
                            bool &Cancel);
    void Twain1AcquireError(twain::TTwainManager *Sender, int Index, std::uint16_t ErrorCode,
                            std::uint16_t Additional);
    void Twain1AcquireCancel(twain::TTwainManager *Sender, int Index);

    // The destination list.
    void ToolButton2Click();
    void ToolButton1Click();
    void NextGrid2CellClick(int ACol, int ARow);
    void NextGrid2Edit(int ACol, const QString &Value);
    void NextGrid2Exit();
    void NextGrid2CellFormating(int ACol, int ARow, QColor &TextColor);
    void e1Click(QObject *Sender);
    // The saved-pictures list.
    void NextGrid1SelectCell(int ACol, int ARow);
    void NextGrid1MouseWheelDown();
    void NextGrid1MouseWheelUp();
    void ToolButton3Click();
    // The quick save.
    void Button3Click();
    // The preview markers.
    void Image1MouseDown(int X, int Y);
    void Image1MouseMove(Qt::MouseButtons Shift, int X, int Y);
    void Image1MouseUp();
    void PaintBox1Paint();
    void ToolButton4Click();
    void Timer1Timer();

signals:
    // FormClose has run: the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void CreateComponents();
    void ConnectDestinationList();
    void ConnectSavedList();
    void FormCreate();
    void FormShow();
    void FormClose();

    // What a reply asks of the window, in order.
    void SetRemoteDescription(const std::string &text) override;
    void SetPhysicalWidth(long double inches) override;
    void SetPhysicalHeight(long double inches) override;
    void SetRemoteConnected(bool connected) override;
    void ShowScannerStatus() override;
    void SetResolutions(const std::vector<std::string> &items) override;
    void SetScanId(const std::string &id) override;
    void ArmPoll() override;
    void StartTransfer() override;
    void ProcessPendingEvents() override;
    void ShowMessage(const std::string &key, const std::string &suffix) override;
    void StopBusy() override;

    void ConnectScanRun();
    void ConnectLocalScan();
    // The local branch of StartScan.
    void StartLocalScan(const std::string &area, const std::string &mode, long double resolution);
    // The transfer worker's hand-over.
    void ImageTransferred(const client::transfer::TransferOutcome &outcome);

    std::unique_ptr<client::BusyIndicator> busy_;
    std::unique_ptr<client::MarkerEditor> markerEditor_;
    const int commandPort_;
    bool closed_ = false;
    // Last, so that it is the first member to go.
    client::ScopedConnection gridFocusExit_;
};
