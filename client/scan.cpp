#include "client/scan.h"

#include "client/about.h"
#include "client/langf.h"
#include "client/scanch.h"
#include "client/search.h"
#include "client/view.h"
#include "platform/formrules.h"
#include "platform/jpeg/jpeg.h"
#include "platform/locale.h"
#include "platform/messagebox.h"
#include "platform/registry.h"
#include "platform/singleinstance.h"
#include "platform/twain/twain.h"
#include "shared/protocol.h"
#include "shared/scansetup.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

namespace client {

TScanF *ScanF = nullptr;
platform::TSingleInstance *RestoreMessage = nullptr;
std::unique_ptr<platform::TRegistry> Reg;
TLangStrings LangStrings;
std::string LanguageName;
bool LocalMode = false;
int SelectedSource = -1;
bool RemoteConnected = false;
std::string RemoteDescription;
long double PhysicalWidth = 0;
long double PhysicalHeight = 0;
std::uint16_t ScanResolution = 0;
bool IsPreview = false;
std::string ScanQueue;
std::string ScanId;
std::uint8_t ImageFormat = 2;
std::string ImagePath;
std::unique_ptr<platform::TJPEGImage> WorkJpeg;
bool SuppressViewer = false;
client::MarkerTable Markers;
int MarkerCount = 0;
int HitIndex = 0;
int DragIndex = 0;
std::uint8_t DragAction = 0;
int DownX = 0;
int DownY = 0;
int LastX = 0;
int LastY = 0;
bool NoBandYet = false;

} // namespace client

using namespace client;

// Outside every namespace: the macro declares the resource's global initialiser.
static void InitClientResources()
{
    Q_INIT_RESOURCE(client);
}

namespace {

const char *const kImageProperty = "imageIndex";

// The image lists by index; an index without a name stays empty.
TImageList LoadImages(const char *prefix, int count,
                      std::initializer_list<std::pair<int, const char *>> named)
{
    // The images live in a static library, whose resources load only when asked.
    InitClientResources();
    // Each named index must be below count, because the assignment in the loop is not
    // range-checked. The prefix "large" with the name "scan" loads ":/client/large-scan.png".
    std::vector<QIcon> images(static_cast<std::size_t>(count));
    for (const auto &[index, name] : named)
        images[static_cast<std::size_t>(index)] = QIcon(
            QStringLiteral(":/client/%1-%2.png").arg(QLatin1String(prefix), QLatin1String(name)));
    return TImageList(std::move(images));
}

// The indices are the image numbers CreateComponents gives its large buttons, so both places
// change together. The count of 16 has to exceed the highest index, 15.
TImageList LargeImages()
{
    return LoadImages("large", 16,
                      {{0, "scanner"},
                       {2, "scan"},
                       {3, "preview"},
                       {8, "quicksave"},
                       {9, "grey"},
                       {10, "colour"},
                       {13, "about"},
                       {15, "language"}});
}

// CreateOtherWindows hands this list to TScanchF as well, so an index that no button of this
// window uses, such as 13, may still be needed.
TImageList SmallImages()
{
    return LoadImages(
        "small", 23,
        {{6, "addtarget"}, {8, "unselect"}, {9, "removetarget"}, {13, "choose"}, {22, "delete"}});
}

QWidget *MakeToolBar(QWidget &parent, const char *name, const QRect &place)
{
    auto *bar = new QWidget(&parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(place);
    return bar;
}

// Creates a button at a fixed place in its bar, which owns it as its Qt parent. An image index
// without a picture gives a button with an empty icon.
QToolButton *MakeToolButton(QWidget &bar, const char *name, const QRect &place,
                            const TImageList &images, int image)
{
    auto *button = new QToolButton(&bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoRaise(true);
    // Tool buttons take focus too, so the bars are reachable from the keyboard.
    button->setFocusPolicy(Qt::TabFocus);
    // Tells the two button sizes apart by width: 39 gets icons of 32 pixels, 23 gets icons of 16.
    const int side = place.width() >= 39 ? 32 : 16;
    button->setIconSize(QSize(side, side));
    button->setIcon(images.Image(image));
    // ImageIndexOf reads the number back from here, since a QIcon does not tell which list entry
    // it came from.
    button->setProperty(kImageProperty, image);
    return button;
}

QWidget *MakeSeparator(QWidget &bar, const char *name, int left, int width, int height)
{
    auto *separator = new QFrame(&bar);
    separator->setObjectName(QString::fromLatin1(name));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(left, 0, width, height);
    return separator;
}

QWidget *MakePaintBox(QWidget &parent, const char *name, const QRect &place)
{
    auto *box = new QWidget(&parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    return box;
}

// The timer comes back stopped and repeats once started. Timer1Timer and Timer2Timer therefore
// stop their timer themselves to act once per start.
QTimer *MakeTimer(QObject &owner, const char *name, int interval)
{
    auto *timer = new QTimer(&owner);
    timer->setObjectName(QString::fromLatin1(name));
    // Precise: a coarse timer may fire up to 5 % early, a poll included.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    timer->setSingleShot(false);
    return timer;
}

// The values are matched to the members of MarkerState by position. Several neighbours are plain
// integers, so swapping two of them would compile without a word and mix up the drag state.
client::MarkerState UnitMarkerState()
{
    return {Markers, MarkerCount, HitIndex, DragIndex, DragAction,
            DownX,   DownY,       LastX,    LastY,     NoBandYet};
}

// Every access creates the key when missing, reads included.
bool OpenClientKey()
{
    if (Reg == nullptr)
        return false;
    Reg->SetRootKey(platform::RootKey::CurrentUser);
    return Reg->OpenKey(ClientKey, true);
}

} // namespace

QFont client::FormFont()
{
    return platform::DefaultFormFont();
}

// Adds a column to the grid and shares out the widths again. The object is a child of the grid,
// which owns it and finds its columns by looking through its direct children.
TNxTextColumn::TNxTextColumn(QTableWidget &grid, int index, const char *name, int width)
    : QObject(&grid), grid_(grid), index_(index), width_(width)
{
    setObjectName(QString::fromLatin1(name));
    if (grid_.columnCount() <= index_)
        grid_.setColumnCount(index_ + 1);
    // SetHeader and Header use this item without a null test, so it has to exist from the start.
    grid_.setHorizontalHeaderItem(index_, new QTableWidgetItem());
    // The last column takes the rest of the grid's width, shrinking too when a
    // scroll bar or a wider row indicator needs room; the others keep theirs.
    QHeaderView &header = *grid_.horizontalHeader();
    // The new column is already among the children here, so the loop covers it too. A single
    // column 0 is stretched; once column 1 is added, column 0 goes back to its own width and
    // column 1 stretches instead. The stretched one gets no width, as the header works that out
    // itself.
    const int last = grid_.columnCount() - 1;
    for (const TNxTextColumn *column :
         grid_.findChildren<TNxTextColumn *>(QString(), Qt::FindDirectChildrenOnly)) {
        const int at = column->Index();
        header.setSectionResizeMode(at,
                                    at == last ? QHeaderView::Stretch : QHeaderView::Interactive);
        if (at != last)
            grid_.setColumnWidth(at, column->Width());
    }
}

void TNxTextColumn::SetHeader(const QString &text)
{
    grid_.horizontalHeaderItem(index_)->setText(text);
}

QString TNxTextColumn::Header() const
{
    return grid_.horizontalHeaderItem(index_)->text();
}

TNextGrid::TNextGrid(QWidget &parent, const char *name, const QRect &place) : QTableWidget(&parent)
{
    setObjectName(QString::fromLatin1(name));
    setGeometry(place);
    horizontalHeader()->setVisible(true);
    horizontalHeader()->setHighlightSections(false);
    // The row indicator: a narrow column of row numbers.
    verticalHeader()->setVisible(true);
    verticalHeader()->setDefaultSectionSize(18);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One line per cell: a text too long for its cell is cut, not wrapped.
    setWordWrap(false);
    // The indicator's width follows the number of digits in the row count, so it is measured now
    // and after each change of the rows: the step from 9 rows to 10 needs a second digit.
    FitIndicator();
    connect(model(), &QAbstractItemModel::rowsInserted, this, &TNextGrid::FitIndicator);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TNextGrid::FitIndicator);
    connect(model(), &QAbstractItemModel::modelReset, this, &TNextGrid::FitIndicator);
}

TNextGrid::~TNextGrid()
{
    // The model outlives this part of the grid and reports its last rows gone.
    disconnect(model(), nullptr, this, nullptr);
}

// Asks the style how wide a header section must be for the highest row number and fixes the
// indicator at that width, but never below IndicatorMinWidth.
void TNextGrid::FitIndicator()
{
    QHeaderView &indicator = *verticalHeader();
    QStyleOptionHeader option;
    option.initFrom(&indicator);
    option.orientation = Qt::Vertical;
    option.position = QStyleOptionHeader::OnlyOneSection;
    // An empty grid is measured as if it had one row, so the indicator keeps room for a digit.
    option.text = QString::number(std::max(rowCount(), 1));
    // The header can show the number of the selected row in bold, so the wider bold face is what
    // has to fit.
    QFont bold = indicator.font();
    bold.setBold(true);
    option.fontMetrics = QFontMetrics(bold);
    const QSize needed =
        indicator.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &indicator);
    indicator.setFixedWidth(std::max(IndicatorMinWidth, needed.width()));
}

// The measured width depends on both font and style. The base class goes first, so that the
// measuring starts from the changed state.
void TNextGrid::changeEvent(QEvent *event)
{
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitIndicator();
}

// Looks the column up by its index among the grid's children. A column without a TNxTextColumn
// object gives false and so keeps the standard tool tip handling.
bool TNextGrid::ShowsTextFitHint(int column) const
{
    for (const TNxTextColumn *c :
         findChildren<TNxTextColumn *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (c->Index() == column)
            return c->ShowTextFitHint();
    }
    return false;
}

// A text counts as cut when the delegate wants more width than the cell has: with a wish of 300 in
// a cell of 265 pixels the result is true. An index outside the model gives false.
bool TNextGrid::TextCut(int row, int column) const
{
    const QModelIndex index = model()->index(row, column);
    if (!index.isValid())
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The delegate's own measure of the text, margins included.
    return itemDelegateForIndex(index)->sizeHint(option, index).width() > option.rect.width();
}

// Shows the full text of a cut cell as a tool tip, only in columns that ask for it. Other events
// and other columns go to the base class unchanged.
bool TNextGrid::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(event);
    const auto &help = static_cast<const QHelpEvent &>(*event);
    const QModelIndex index = indexAt(help.pos());
    if (!index.isValid() || !ShowsTextFitHint(index.column()))
        return QTableWidget::viewportEvent(event);
    // The text fits, so a tip still open from another cell is taken down. Returning true keeps the
    // base class from showing a tip of its own.
    if (!TextCut(index.row(), index.column())) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QString hint = index.data(Qt::DisplayRole).toString();
    // A description is data, never markup.
    if (Qt::mightBeRichText(hint))
        hint = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(hint.toHtmlEscaped());
    // The cell's rectangle ties the tip to the cell: it disappears when the mouse leaves that
    // area.
    QToolTip::showText(help.globalPos(), hint, viewport(), visualRect(index));
    return true;
}

// Stores the text of an open editor as if the user had finished typing. The commit must come
// before the close, which lets go of the editor and its text; NoHint keeps another cell from being
// opened for editing.
void TNextGrid::EndEdit()
{
    if (!Editing())
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

namespace client {

// An empty result can mean an empty value or a key that could not be opened; callers cannot tell
// these apart. The key is opened and closed for each value, so calls may come in any order.
std::string ReadClientValue(const std::string &name)
{
    if (!OpenClientKey())
        return std::string();
    std::string value = Reg->ReadString(name);
    Reg->CloseKey();
    return value;
}

void WriteClientValue(const std::string &name, const std::string &value)
{
    if (!OpenClientKey())
        return;
    Reg->WriteString(name, value);
    Reg->CloseKey();
}

QString LangText(const char *key)
{
    return QString::fromLocal8Bit(LangStrings.Value(key));
}

int LastSourceNamed(const std::vector<std::string> &productNames, const std::string &stored)
{
    return scansetup::FindStoredSource(productNames, stored);
}

void ShowScannerStatus()
{
    if (ScanF == nullptr)
        return;
    const std::string sourceName =
        LocalMode ? scansetup::ProductNameOf(*ScanF->Twain1, SelectedSource) : std::string();
    ScanF->StatusBar1->SetPanelText(0, QString::fromLocal8Bit(ScannerStatusText(
                                           LangStrings, LocalMode, SelectedSource, sourceName,
                                           RemoteConnected, RemoteDescription)));
}

// Separate from the TScanF constructor, since it needs a window whose image lists are loaded:
// TScanchF receives ImageList2, and each window receives scanF. The pointers from new are not kept
// here.
void CreateOtherWindows(TScanF &scanF)
{
    new TViewF(&scanF);
    new TScanchF(scanF.ImageList2, &scanF);
    new TLanguageF(&scanF);
    new TaboutF(&scanF);
    new TSearchF(&scanF);
}

} // namespace client

TScanF::TScanF(QWidget *parent, int commandPort)
    : QWidget(parent), ImageList1(LargeImages()), ImageList2(SmallImages()),
      commandPort_(commandPort)
{
    // Set before FormCreate runs, because ShowScannerStatus returns without writing anything while
    // ScanF is null.
    ScanF = this;
    CreateComponents();
    FormCreate();
}

// The test leaves the pointer alone when it already belongs to another window.
TScanF::~TScanF()
{
    if (ScanF == this)
        ScanF = nullptr;
}

// Gives -1 for a button not made by MakeToolButton, which is where the property is set.
int TScanF::ImageIndexOf(const QToolButton &button)
{
    const QVariant index = button.property(kImageProperty);
    return index.isValid() ? index.toInt() : -1;
}

// Creates the controls at fixed places and then connects them. The connections come last because
// they use the finished controls, and creation order also decides which of two overlapping widgets
// lies on top.
void TScanF::CreateComponents()
{
    setObjectName(QStringLiteral("ScanF"));
    // Single border with the system menu and minimize only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setFixedSize(ClientWidth, ClientHeight);
    move(270, 113);
    setWindowTitle(QString::fromLatin1(MainCaption));
    setWindowIcon(QIcon(QStringLiteral(":/client/orvane.png")));

    // Has the same rectangle as Image1 and is created before it, so the preview lies over the
    // frame.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(351, 13, 300, 400);

    Image1 = new client::PreviewCanvas(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(351, 13, 300, 400);

    // Four narrow strips around the preview. Their repainting is the sign that the markers have to
    // be drawn again; the watcher for it is set up further down.
    PaintBox1 = MakePaintBox(*this, "PaintBox1", {336, 0, 337, 9});
    PaintBox2 = MakePaintBox(*this, "PaintBox2", {656, 16, 9, 385});
    PaintBox3 = MakePaintBox(*this, "PaintBox3", {336, 16, 9, 385});
    PaintBox4 = MakePaintBox(*this, "PaintBox4", {336, 414, 337, 9});

    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(false);
    ComboBox2->setGeometry(496, 436, 65, 21);

    NextGrid2 = new TNextGrid(*this, "NextGrid2", {16, 64, 281, 169});
    NxTextColumn2 = new TNxTextColumn(*NextGrid2, 0, "NxTextColumn2", 265);
    NxTextColumn2->SetShowTextFitHint(true);
    NextGrid2->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    NextGrid1 = new TNextGrid(*this, "NextGrid1", {16, 248, 281, 161});
    NxTextColumn1 = new TNxTextColumn(*NextGrid1, 0, "NxTextColumn1", 265);
    // The cells hold the paths by which NextGrid1SelectCell and ToolButton3Click find the files,
    // so the user must not change them.
    NextGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const QSize small(23, 22);
    ToolBar1 = MakeToolBar(*this, "ToolBar1", {304, 128, 25, 65});
    ToolButton2 = MakeToolButton(*ToolBar1, "ToolButton2", {{0, 0}, small}, ImageList2, 6);
    // ToolButton2 ends its row.
    ToolButton1 = MakeToolButton(*ToolBar1, "ToolButton1", {{0, 22}, small}, ImageList2, 9);
    ToolBar2 = MakeToolBar(*this, "ToolBar2", {304, 320, 25, 57});
    ToolButton3 = MakeToolButton(*ToolBar2, "ToolButton3", {{0, 0}, small}, ImageList2, 22);
    ToolBar3 = MakeToolBar(*this, "ToolBar3", {624, 432, 41, 25});
    ToolButton4 = MakeToolButton(*ToolBar3, "ToolButton4", {{0, 0}, small}, ImageList2, 8);

    const QSize large(39, 38);
    ToolBar4 = MakeToolBar(*this, "ToolBar4", {16, 424, 169, 41});
    ToolButton5 = MakeToolButton(*ToolBar4, "ToolButton5", {{0, 0}, large}, ImageList1, 0);
    ToolButton13 = MakeSeparator(*ToolBar4, "ToolButton13", 39, 30, 38);
    ToolButton14 = MakeToolButton(*ToolBar4, "ToolButton14", {{69, 0}, large}, ImageList1, 13);
    ToolButton15 = MakeToolButton(*ToolBar4, "ToolButton15", {{108, 0}, large}, ImageList1, 15);
    ToolBar5 = MakeToolBar(*this, "ToolBar5", {24, 8, 193, 49});
    ToolButton6 = MakeToolButton(*ToolBar5, "ToolButton6", {{0, 0}, large}, ImageList1, 3);
    ToolButton7 = MakeToolButton(*ToolBar5, "ToolButton7", {{39, 0}, large}, ImageList1, 2);
    ToolButton8 = MakeSeparator(*ToolBar5, "ToolButton8", 78, 39, 38);
    ToolButton9 = MakeToolButton(*ToolBar5, "ToolButton9", {{117, 0}, large}, ImageList1, 8);
    ToolBar6 = MakeToolBar(*this, "ToolBar6", {368, 424, 129, 41});
    ToolButton11 = MakeToolButton(*ToolBar6, "ToolButton11", {{0, 0}, large}, ImageList1, 9);
    ToolButton10 = MakeToolButton(*ToolBar6, "ToolButton10", {{39, 0}, large}, ImageList1, 10);
    ToolButton12 = MakeSeparator(*ToolBar6, "ToolButton12", 78, 39, 38);
    // Grey and colour are one group: one of them is down, colour at start.
    auto *colourGroup = new QButtonGroup(ToolBar6);
    colourGroup->setExclusive(true);
    for (QToolButton *button : {ToolButton11, ToolButton10}) {
        button->setCheckable(true);
        colourGroup->addButton(button);
    }
    ToolButton10->setChecked(true);

    StatusBar1 = new TStatusBar({250, 50}, this, TStatusBar::LastPanel::ReachesEdge);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, ClientHeight - 19, ClientWidth, 19);

    // Reaches across parts of NextGrid2 and Image1, and is created after both so that it is drawn
    // above them.
    QProgressBar1 = new platform::TQProgressBar(this);
    QProgressBar1->setObjectName(QStringLiteral("QProgressBar1"));
    QProgressBar1->setGeometry(216, 216, 250, 20);
    busy_ = std::make_unique<client::BusyIndicator>(*QProgressBar1);

    Twain1 = new twain::TTwainManager(this);
    Twain1->setObjectName(QStringLiteral("Twain1"));
    Twain1->Info.MajorVersion = 1;
    Twain1->Info.MinorVersion = 0;
    Twain1->Info.CountryCode = 1;
    Twain1->Info.VersionInfo = "Application name";
    Twain1->Info.Manufacturer = "Application manufacturer";
    Twain1->Info.ProductFamily = "App product family";
    Twain1->Info.ProductName = "Quillon";

    IdTCPClient1.SetPort(0);

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setDefaultSuffix(QStringLiteral("jpg"));
    SaveDialog1->setNameFilter(QStringLiteral("Jpeg (*.jpg)"));

    Timer1 = MakeTimer(*this, "Timer1", 100);
    // The interval is in milliseconds: a poll follows 4 seconds after ArmPoll.
    Timer2 = MakeTimer(*this, "Timer2", 4000);
    Timer3 = MakeTimer(*this, "Timer3", 10);

    // Tab order: the list box, the two grids, then the tool bars in turn.
    const std::vector<QWidget *> order = {ComboBox2,    NextGrid1,    NextGrid2,   ToolButton2,
                                          ToolButton1,  ToolButton3,  ToolButton4, ToolButton5,
                                          ToolButton14, ToolButton15, ToolButton6, ToolButton7,
                                          ToolButton9,  ToolButton11, ToolButton10};
    // Each call places the second widget right after the first, so the pairs have to be set in the
    // order of the list.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(ToolButton14, &QToolButton::clicked, this, &TScanF::ToolButton14Click);
    connect(ToolButton15, &QToolButton::clicked, this, &TScanF::ToolButton15Click);
    connect(ToolButton5, &QToolButton::clicked, this, &TScanF::ToolButton5Click);
    connect(Timer2, &QTimer::timeout, this, &TScanF::Timer2Timer);
    ConnectDestinationList();
    ConnectSavedList();
    connect(ToolButton9, &QToolButton::clicked, this, &TScanF::Button3Click);

    markerEditor_ = std::make_unique<client::MarkerEditor>(UnitMarkerState(), *Image1);
    connect(Image1, &client::PreviewCanvas::MouseDown, this, &TScanF::Image1MouseDown);
    connect(Image1, &client::PreviewCanvas::MouseMove, this, &TScanF::Image1MouseMove);
    connect(Image1, &client::PreviewCanvas::MouseUp, this, &TScanF::Image1MouseUp);
    // One watcher serves all four strips, so a repaint of any of them runs PaintBox1Paint.
    auto *strips = new client::PaintWatcher([this] { PaintBox1Paint(); }, this);
    for (QWidget *strip : {PaintBox1, PaintBox2, PaintBox3, PaintBox4})
        strips->Watch(*strip);
    connect(ToolButton4, &QToolButton::clicked, this, &TScanF::ToolButton4Click);
    connect(Timer1, &QTimer::timeout, this, &TScanF::Timer1Timer);
    ConnectScanRun();
}

void TScanF::FormCreate()
{
    // A fresh start of the shared state, also for a window created again.
    LanguageName.clear();
    LocalMode = false;
    RemoteConnected = false;
    RemoteDescription.clear();
    ImagePath.clear();
    closed_ = false;

    // 1.
    if (RestoreMessage != nullptr)
        connect(RestoreMessage, &platform::TSingleInstance::RestoreRequested, this,
                &TScanF::AppMessage);
    // 2.
    Reg = std::make_unique<platform::TRegistry>(platform::RootKey::CurrentUser);
    LangStrings.Clear();
    // 3.
    LanguageName = ReadClientValue("Language");
    // 4. Texts for the start-up's own status and messages; the windows get them on first show.
    LoadLanguage(LanguageName);
    // 5.
    SelectedSource = -1;
    SuppressViewer = false;
    // 6.
    ShowScannerStatus();
    // 7.
    StatusBar1->SetPanelText(1, QString());
    // 8. Only this exact text means local.
    if (ReadClientValue("Scanner") == "local") {
        LocalMode = true;
        const std::string stored = ReadClientValue("Local");
        Twain1->LoadLibrary();
        Twain1->LoadSourceManager();
        const int count = Twain1->LibraryLoaded() ? Twain1->SourceCount() : 0;
        if (count > 0) {
            SelectedSource = LastSourceNamed(scansetup::SourceProductNames(*Twain1, count), stored);
            ShowScannerStatus();
            SetupLocalSource();
        }
    } else {
        LocalMode = false;
        const std::string host = ReadClientValue("Remote");
        // Blocks until the exchange ends; a failure is reported before the window shows.
        if (!host.empty()) {
            IdTCPClient1.SetHost(host);
            SendCommand(wire::BuildLine({wire::GetPar}));
        }
    }
    // 11.
    LoadRecentFiles();
    // 12.
    MarkerCount = 0;
    // 13.
    WorkJpeg = std::make_unique<platform::TJPEGImage>();
}

void TScanF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from minimized is no new show.
    if (!event->spontaneous())
        FormShow();
}

void TScanF::FormShow()
{
    ApplyLanguage(LanguageName);
}

void TScanF::closeEvent(QCloseEvent *event)
{
    // A window can receive more than one close event, and FormClose must not store the lists and
    // delete the file a second time. FormCreate resets the flag for a new window.
    if (!closed_)
        FormClose();
    event->accept();
}

void TScanF::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    FormClick();
}

void TScanF::FormClose()
{
    // Set before anything else, so that a close event arriving during the steps below does not
    // start them again.
    closed_ = true;
    // 1. The text being typed belongs to the list that is stored next.
    NextGrid2->EndEdit();
    // 2.
    SaveRecentFiles();
    // 3.
    if (!ImagePath.empty())
        QFile::remove(QString::fromLocal8Bit(ImagePath.c_str()));
    // 4.
    LangStrings.Clear();
    // Comes last: a receiver finds the recent files stored, but can no longer count on LangText,
    // as the texts are already cleared.
    emit Closed();
}

void TScanF::AppMessage()
{
    platform::RestoreWindow(*this);
}

void TScanF::ToolButton14Click()
{
    if (aboutF != nullptr)
        aboutF->exec();
}

void TScanF::ToolButton15Click()
{
    if (LanguageF != nullptr)
        LanguageF->exec();
}

void TScanF::SendCommand(const std::string &line)
{
    client::remote::ExchangeOptions options;
    options.port = commandPort_;
    // The window thread handles no event inside an exchange; the bar alone moves.
    options.betweenWaits = [this] { busy_->RepaintIfAdvanced(); };
    client::remote::Apply(client::remote::SendCommand(IdTCPClient1, line,
                                                      platform::LocaleDecimalSeparator(), options),
                          *this);
}

void TScanF::Timer2Timer()
{
    // Stopped before the exchange, since applying its outcome may call ArmPoll; a stop afterwards
    // would cancel that new wait.
    Timer2->stop();
    SendCommand(client::remote::GetImageLine(ScanId));
}

void TScanF::StartBusyIndicator()
{
    busy_->StartBusyIndicator();
}

void TScanF::thvege()
{
    busy_->thvege();
}

const client::pth *TScanF::BusyThread() const
{
    return busy_->BusyThread();
}

// Only stores the text. The status bar shows it after the next ShowScannerStatus, as it does a
// change made by SetRemoteConnected.
void TScanF::SetRemoteDescription(const std::string &text)
{
    RemoteDescription = text;
}

void TScanF::SetPhysicalWidth(long double inches)
{
    PhysicalWidth = inches;
}

void TScanF::SetPhysicalHeight(long double inches)
{
    PhysicalHeight = inches;
}

void TScanF::SetRemoteConnected(bool connected)
{
    RemoteConnected = connected;
}

void TScanF::ShowScannerStatus()
{
    client::ShowScannerStatus();
}

// Replaces the whole list and selects its first entry, or nothing (-1) when there are no items, so
// an earlier choice is not kept.
void TScanF::SetResolutions(const std::vector<std::string> &items)
{
    ComboBox2->clear();
    for (const std::string &item : items)
        ComboBox2->addItem(QString::fromLocal8Bit(item.c_str()));
    ComboBox2->setCurrentIndex(items.empty() ? -1 : 0);
}

void TScanF::SetScanId(const std::string &id)
{
    ScanId = id;
}

// Starting a timer that already runs begins its interval anew, so repeated calls put the poll off
// and do not add further ones.
void TScanF::ArmPoll()
{
    Timer2->start();
}

// Handles user input too, so a caller must expect clicks, or even the closing of the window, to
// take effect during this call.
void TScanF::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

void TScanF::ShowMessage(const std::string &key, const std::string &suffix)
{
    platform::ShowMessage(LangText(key.c_str()) + QString::fromLocal8Bit(suffix.c_str()), this);
}

void TScanF::StopBusy()
{
    busy_->thvege();
}

void TScanF::Image1MouseDown(int X, int Y)
{
    markerEditor_->MouseDown(X, Y);
}

void TScanF::Image1MouseMove(Qt::MouseButtons Shift, int X, int Y)
{
    markerEditor_->MouseMove(Shift.testFlag(Qt::LeftButton), X, Y);
}

void TScanF::Image1MouseUp()
{
    markerEditor_->MouseUp();
}

void TScanF::PaintBox1Paint()
{
    client::RedrawMarkers(UnitMarkerState(), *Image1);
}

void TScanF::ToolButton4Click()
{
    client::ClearMarkers(UnitMarkerState(), *Image1);
}

// Draws the markers once per start of the timer, which would otherwise fire again every 100 ms.
void TScanF::Timer1Timer()
{
    client::RedrawMarkers(UnitMarkerState(), *Image1);
    Timer1->stop();
}
