#include "client/gridcursor.h"
#include "platform/jpeg/jpeg.h"
#include "platform/linklabel.h"
#include "platform/twain/twain.h"
#include "tests/client/clientfixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <functional>

using namespace client;

using namespace clienttest;

namespace {

using MainWindow = ClientFixture;

TEST_F(MainWindow, BuildsTheWindowWithEveryComponentInItsPlace)
{
    TScanF &f = Create();
    EXPECT_EQ(f.size(), QSize(682, 495));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "a single border cannot be resized";
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(f.pos(), QPoint(270, 113));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvane v1.01"));
    EXPECT_EQ(f.font().pointSize(), 8);

    // Coordinates count from the parent's corner, so the buttons start at zero in their bars. In
    // ToolBar4 the widths add up: ToolButton13 stands at 39 and is 30 wide, so ToolButton14 stands
    // at 69 and ToolButton15 at 69 + 39 = 108.
    const struct
    {
        QWidget *widget;
        const char *name;
        QRect place; // in its parent
    } places[] = {
        {f.Bevel1, "Bevel1", {351, 13, 300, 400}},
        {f.Image1, "Image1", {351, 13, 300, 400}},
        {f.PaintBox1, "PaintBox1", {336, 0, 337, 9}},
        {f.PaintBox2, "PaintBox2", {656, 16, 9, 385}},
        {f.PaintBox3, "PaintBox3", {336, 16, 9, 385}},
        {f.PaintBox4, "PaintBox4", {336, 414, 337, 9}},
        {f.ComboBox2, "ComboBox2", {496, 436, 65, 21}},
        {f.NextGrid2, "NextGrid2", {16, 64, 281, 169}},
        {f.NextGrid1, "NextGrid1", {16, 248, 281, 161}},
        {f.ToolBar1, "ToolBar1", {304, 128, 25, 65}},
        {f.ToolButton2, "ToolButton2", {0, 0, 23, 22}},
        {f.ToolButton1, "ToolButton1", {0, 22, 23, 22}},
        {f.ToolBar2, "ToolBar2", {304, 320, 25, 57}},
        {f.ToolButton3, "ToolButton3", {0, 0, 23, 22}},
        {f.ToolBar3, "ToolBar3", {624, 432, 41, 25}},
        {f.ToolButton4, "ToolButton4", {0, 0, 23, 22}},
        {f.ToolBar4, "ToolBar4", {16, 424, 169, 41}},
        {f.ToolButton5, "ToolButton5", {0, 0, 39, 38}},
        {f.ToolButton13, "ToolButton13", {39, 0, 30, 38}},
        {f.ToolButton14, "ToolButton14", {69, 0, 39, 38}},
        {f.ToolButton15, "ToolButton15", {108, 0, 39, 38}},
        {f.ToolBar5, "ToolBar5", {24, 8, 193, 49}},
        {f.ToolButton6, "ToolButton6", {0, 0, 39, 38}},
        {f.ToolButton7, "ToolButton7", {39, 0, 39, 38}},
        {f.ToolButton8, "ToolButton8", {78, 0, 39, 38}},
        {f.ToolButton9, "ToolButton9", {117, 0, 39, 38}},
        {f.ToolBar6, "ToolBar6", {368, 424, 129, 41}},
        {f.ToolButton11, "ToolButton11", {0, 0, 39, 38}},
        {f.ToolButton10, "ToolButton10", {39, 0, 39, 38}},
        {f.ToolButton12, "ToolButton12", {78, 0, 39, 38}},
        {f.StatusBar1, "StatusBar1", {0, 476, 682, 19}},
        {f.QProgressBar1, "QProgressBar1", {216, 216, 250, 20}},
    };
    for (const auto &p : places) {
        // This has to be an ASSERT: the lines below dereference the pointer, and a failed EXPECT
        // would go on to them.
        ASSERT_NE(p.widget, nullptr) << p.name;
        EXPECT_EQ(p.widget->objectName().toStdString(), p.name);
        EXPECT_EQ(p.widget->geometry(), p.place) << p.name;
        EXPECT_EQ(f.findChild<QWidget *>(QString::fromLatin1(p.name)), p.widget) << p.name;
    }
    // Tool buttons in their bars.
    EXPECT_EQ(f.ToolButton2->parentWidget(), f.ToolBar1);
    EXPECT_EQ(f.ToolButton9->parentWidget(), f.ToolBar5);
    EXPECT_EQ(f.ToolButton10->parentWidget(), f.ToolBar6);

    EXPECT_FALSE(f.ComboBox2->isEditable()) << "a list without free text";
    // isVisibleTo asks whether the bar would show if the window did. Plain isVisible would be
    // false for a child of a hidden window and prove nothing.
    EXPECT_FALSE(f.QProgressBar1->isVisibleTo(&f));
    EXPECT_EQ(f.StatusBar1->PanelCount(), 2);
    EXPECT_EQ(f.NextGrid2->columnCount(), 1);
    EXPECT_EQ(f.NextGrid1->columnCount(), 1);
    EXPECT_FALSE(f.NextGrid2->horizontalHeader()->isHidden());
    EXPECT_FALSE(f.NextGrid2->verticalHeader()->isHidden()) << "row indicator";
    // The grids differ here: a destination in NextGrid2 can be edited in place, which the closing
    // test relies on, while the user cannot edit NextGrid1.
    EXPECT_NE(f.NextGrid2->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(f.NextGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(f.NxTextColumn2->objectName(), QStringLiteral("NxTextColumn2"));
    EXPECT_EQ(f.NxTextColumn1->objectName(), QStringLiteral("NxTextColumn1"));

    // Grey and colour: one group, colour down.
    EXPECT_TRUE(f.ToolButton10->isChecked());
    EXPECT_FALSE(f.ToolButton11->isChecked());
    // Clicking one button has to release the other, so the check after the click proves the
    // grouping and not just the initial state.
    f.ToolButton11->click();
    EXPECT_FALSE(f.ToolButton10->isChecked());

    const struct
    {
        QTimer *timer;
        int interval;
    } timers[] = {{f.Timer1, 100}, {f.Timer2, 4000}, {f.Timer3, 10}};
    for (const auto &t : timers) {
        EXPECT_EQ(t.timer->interval(), t.interval);
        EXPECT_FALSE(t.timer->isActive());
    }

    EXPECT_EQ(f.Twain1->Info.ProductName, "Quillon");
    EXPECT_EQ(f.Twain1->Info.MajorVersion, 1);
    EXPECT_EQ(f.Twain1->Info.CountryCode, 1);
    EXPECT_EQ(f.IdTCPClient1.Port(), 0);
    EXPECT_EQ(f.SaveDialog1->defaultSuffix(), QStringLiteral("jpg"));
    EXPECT_EQ(f.SaveDialog1->nameFilters(), QStringList{QStringLiteral("Jpeg (*.jpg)")});
}

// An index has meaning only together with its list: 9 belongs to ToolButton1 in the small list and
// to ToolButton11 in the large one. The large flag therefore picks both the list and the expected
// icon size.
TEST_F(MainWindow, EachButtonShowsTheImageOfItsIndex)
{
    TScanF &f = Create();
    const struct
    {
        QToolButton *button;
        int index;
        bool large;
    } images[] = {
        {f.ToolButton2, 6, false},  {f.ToolButton1, 9, false}, {f.ToolButton3, 22, false},
        {f.ToolButton4, 8, false},  {f.ToolButton5, 0, true},  {f.ToolButton14, 13, true},
        {f.ToolButton15, 15, true}, {f.ToolButton6, 3, true},  {f.ToolButton7, 2, true},
        {f.ToolButton9, 8, true},   {f.ToolButton11, 9, true}, {f.ToolButton10, 10, true},
    };
    for (const auto &i : images) {
        const TImageList &list = i.large ? f.ImageList1 : f.ImageList2;
        EXPECT_EQ(TScanF::ImageIndexOf(*i.button), i.index) << i.button->objectName().toStdString();
        EXPECT_FALSE(list.Image(i.index).isNull()) << i.button->objectName().toStdString();
        // Equal cache keys mean that the button holds a shared copy of the list's image; an icon
        // loaded separately from the same pixels would have another key. The null check above
        // keeps two empty images from passing as a match.
        EXPECT_EQ(i.button->icon().cacheKey(), list.Image(i.index).cacheKey());
        EXPECT_EQ(i.button->iconSize(), i.large ? QSize(32, 32) : QSize(16, 16));
    }
    EXPECT_TRUE(f.ImageList1.Image(1).isNull()) << "an unused index stays empty";
    EXPECT_TRUE(f.ImageList2.Image(23).isNull());
    EXPECT_FALSE(ScanchF->ToolButton1->icon().isNull()) << "image 13 of the small list";
    EXPECT_FALSE(f.windowIcon().isNull());
}

// Walks Qt's focus chain, a ring through the window's widgets, and keeps those that Tab can reach.
// The expected order does not follow the numbering: NextGrid1 comes before NextGrid2, and
// ToolButton11 before ToolButton10.
TEST_F(MainWindow, TheTabOrderRunsFromTheListBoxThroughTheGridsToTheToolBars)
{
    TScanF &f = Start();
    const std::vector<QWidget *> expected = {
        f.ComboBox2,   f.NextGrid1,   f.NextGrid2,   f.ToolButton2,  f.ToolButton1,
        f.ToolButton3, f.ToolButton4, f.ToolButton5, f.ToolButton14, f.ToolButton15,
        f.ToolButton6, f.ToolButton7, f.ToolButton9, f.ToolButton11, f.ToolButton10};
    std::vector<QWidget *> order;
    QWidget *w = f.ComboBox2;
    // The walk starts on the widget that also ends it, so the condition has to come after the
    // first step. The limit of 100 counts collected widgets and ends a walk that circles among
    // them without coming back to the list box.
    do {
        if (w->focusPolicy() & Qt::TabFocus && w->window() == &f && w->isVisibleTo(&f))
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != f.ComboBox2 && order.size() < 100);
    EXPECT_EQ(order, expected);
}

// The comparison is exact in case and blanks, so "Local" and " local" both mean remote mode. A
// device name is stored in each round as well, which shows that its presence alone does not select
// local mode.
TEST_F(MainWindow, OnlyTheExactTextLocalStartsInLocalMode)
{
    const struct
    {
        std::optional<std::string> scanner;
        bool local;
    } cases[] = {
        {std::string("local"), true},   {std::string("Local"), false},
        {std::string("LOCAL"), false},  {std::string(" local"), false},
        {std::string("local "), false}, {std::string("remote"), false},
        {std::string(""), false},       {std::nullopt, false},
    };
    for (const auto &c : cases) {
        if (c.scanner)
            Store("Scanner", *c.scanner);
        Store("Local", TestDevice);
        Start();
        EXPECT_EQ(LocalMode, c.local) << c.scanner.value_or("(missing)");
        EXPECT_EQ(Status(), c.local ? QString::fromStdString(TestDevice)
                                    : QStringLiteral("Remote scanner: Not connected"))
            << c.scanner.value_or("(missing)");
        Destroy();
    }
    // No Remote value is stored here, so the remote rounds have no server to ask and no failed
    // connection to report.
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(MainWindow, LocalModeChoosesTheLastSourceOfTheStoredName)
{
    Store("Scanner", "local");
    Store("Local", TestDevice);
    TScanF &f = Start();
    // With a single source the first and the last index would be the same, and the next check
    // could not tell which one the search takes. With two sources the expected index is 1.
    ASSERT_GE(f.Twain1->SourceCount(), 2) << "the test configuration has two test devices";
    EXPECT_EQ(SelectedSource, f.Twain1->SourceCount() - 1);
    EXPECT_EQ(Status(), QString::fromStdString(TestDevice));
    EXPECT_TRUE(f.Twain1->LibraryLoaded());
    EXPECT_TRUE(f.Twain1->SourceManagerLoaded());
    EXPECT_TRUE(messages.Messages().empty());
}

// A name that matches no source leaves the index at -1 but does not fall back to remote mode. The
// lower-case name shows that case counts in the match.
TEST_F(MainWindow, LocalModeWithAnUnknownOrNoStoredNameHasNoSourceAndSaysNothing)
{
    for (const char *stored : {"No such scanner", "noname frontend-tester", ""}) {
        Store("Scanner", "local");
        Store("Local", stored);
        Start();
        EXPECT_TRUE(LocalMode);
        EXPECT_EQ(SelectedSource, -1) << stored;
        EXPECT_EQ(Status(), QStringLiteral("Select a scanner")) << stored;
        Destroy();
    }
    EXPECT_TRUE(messages.Messages().empty());
}

// No Scanner value is stored, so the window starts in remote mode and takes the Remote text as the
// host unchanged. A server that does not answer costs one message and leaves the status
// unconnected, but the window still starts.
TEST_F(MainWindow, RemoteModeTakesTheStoredServerAsTheHost)
{
    Store("Remote", "127.0.0.9");
    TScanF &f = Start();
    EXPECT_FALSE(LocalMode);
    EXPECT_EQ(f.IdTCPClient1.Host(), "127.0.0.9");
    EXPECT_EQ(SelectedSource, -1);
    // Asked before the window shows; nobody answers there.
    EXPECT_EQ(messages.Messages(), std::vector<QString>{QStringLiteral(
                                       "No connection with the remote PC ( 127.0.0.9 )")});
    EXPECT_EQ(Status(), QStringLiteral("Remote scanner: Not connected"));
    Destroy();
    messages.Clear();

    // Without one, no server is asked and the status says so.
    Store("Remote", "");
    TScanF &g = Start();
    EXPECT_EQ(g.IdTCPClient1.Host(), "");
    EXPECT_EQ(Status(), QStringLiteral("Remote scanner: Not connected"));
    EXPECT_EQ(g.StatusBar1->PanelText(1), QString()) << "no current destination at start";
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(MainWindow, AStoredServerIsAskedForItsParametersBeforeTheWindowShows)
{
    // Declared before the server, whose handler refers to it, so that it outlives the server.
    // Being atomic, the count stays right if the handler runs on another thread.
    std::atomic<int> asked{0};
    platform::TIdTCPServer server(0, [&](platform::TIdTCPConnection &connection) {
        if (connection.ReadLn() == "GETPAR")
            ++asked;
        // The reply is one line with fields parted by semicolons. The window takes from it the
        // description, the width 7.87 and the list 75#150#300#, where the closing # ends the third
        // entry and starts no fourth, so the combo box gets three.
        connection.WriteLn("OK;Room 2 (Noname frontend-tester);7.87;7.87;75#150#300#");
    });
    // The server must listen before the window is built, because Create already asks it and has
    // its answer when it returns. Port 0 lets the system choose a port, and BoundPort gives the
    // number to hand on.
    ASSERT_TRUE(server.SetActive(true));
    Store("Remote", "127.0.0.1");
    TScanF &f = Create(server.BoundPort());
    EXPECT_EQ(asked.load(), 1);
    EXPECT_TRUE(RemoteConnected);
    EXPECT_EQ(RemoteDescription, "Room 2 (Noname frontend-tester)");
    // The L suffix matters: where long double is wider than double, 7.87 and 7.87L are different
    // values, and a width that had passed through a double would not be equal.
    EXPECT_EQ(PhysicalWidth, 7.87L);
    EXPECT_EQ(f.ComboBox2->count(), 3);
    EXPECT_EQ(f.ComboBox2->currentText(), QStringLiteral("75"));
    f.show();
    EXPECT_EQ(Status(), QStringLiteral("Remote scanner: Room 2 (Noname frontend-tester)"));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_FALSE(f.QProgressBar1->isVisible()) << "nothing was started";
}

// These globals outlive a window, so the test first leaves them as if used: a count of 7, the
// viewer suppressed and no work picture. Start must overwrite the first two and create WorkJpeg,
// as there is none to reuse.
TEST_F(MainWindow, StartUpSetsTheSharedStateAfresh)
{
    MarkerCount = 7;
    SuppressViewer = true;
    WorkJpeg.reset();
    Start();
    EXPECT_EQ(MarkerCount, 0);
    EXPECT_FALSE(SuppressViewer);
    ASSERT_NE(WorkJpeg, nullptr);
    EXPECT_EQ(WorkJpeg->Quality(), 90);
    EXPECT_FALSE(WorkJpeg->Grayscale());
    ASSERT_NE(Reg, nullptr);
    EXPECT_EQ(Reg->GetRootKey(), platform::RootKey::CurrentUser);
}

TEST_F(MainWindow, AValueOfAnyLengthOrAnUnreadableSettingsFileStartsAsAFirstRun)
{
    // This is 1048576 characters long and begins with the same letter as "local", but it is still
    // just another text and means remote mode. The host below likewise keeps its full 100000
    // characters.
    Store("Scanner", std::string(1 << 20, 'l'));
    Store("Remote", std::string(100000, 'h'));
    TScanF &f = Start();
    EXPECT_FALSE(LocalMode);
    EXPECT_EQ(f.IdTCPClient1.Host().size(), 100000u);
    EXPECT_EQ(messages.Messages().size(), 1u) << "no such host: the connection message";
    Destroy();
    messages.Clear();

    // A damaged file: no key opens, nothing is read or written, nothing shown.
    const std::string file = platform::TRegistry::FileNameFor(platform::RootKey::CurrentUser);
    const std::string damaged = "\x00\x01garbage[[[\n\xff\xfe=\n";
    testsupport::WriteFile(file, damaged);
    Start();
    EXPECT_EQ(LanguageName, "english");
    EXPECT_EQ(Status(), QStringLiteral("Remote scanner: Not connected"));
    EXPECT_TRUE(messages.Messages().empty());
}

// Closing has two duties here: it commits the text still in the open cell editor, and it removes
// the picture that ImagePath names. The row and the item have to exist before the cell can be made
// current and edited.
TEST_F(MainWindow, ClosingKeepsTheDestinationBeingEditedAndDeletesTheLastLocalPicture)
{
    TScanF &f = Start();
    f.NextGrid2->setRowCount(1);
    f.NextGrid2->setItem(0, 0, new QTableWidgetItem(QStringLiteral("/old.jpg")));
    f.NextGrid2->setCurrentCell(0, 0);
    f.NextGrid2->editItem(f.NextGrid2->item(0, 0));
    ASSERT_TRUE(f.NextGrid2->Editing());
    // While a cell is being edited, indexWidget returns its editor. The editor's text is separate
    // from the item's until it is committed, so the item still holds /old.jpg when close() is
    // called.
    auto *editor = qobject_cast<QLineEdit *>(f.NextGrid2->indexWidget(f.NextGrid2->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("/home/u/new.jpg"));

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("temp.jpg"));
    testsupport::WriteFile(picture.toStdString(), "jpeg");
    ImagePath = picture.toStdString();

    bool closedSignal = false;
    QObject::connect(&f, &TScanF::Closed, [&] { closedSignal = true; });
    f.close();
    EXPECT_TRUE(closedSignal);
    EXPECT_FALSE(f.NextGrid2->Editing());
    EXPECT_EQ(f.NextGrid2->item(0, 0)->text(), QStringLiteral("/home/u/new.jpg"));
    EXPECT_FALSE(QFile::exists(picture));
    EXPECT_TRUE(LangStrings.Empty());
}

// The file is a witness: with ImagePath empty, closing must leave it alone. The second round names
// a file that was not written at all, so there is nothing to delete, and closing stays silent
// about it.
TEST_F(MainWindow, ClosingWithoutALocalPictureDeletesNothing)
{
    QTemporaryDir dir;
    const QString bystander = dir.filePath(QStringLiteral("keep.jpg"));
    testsupport::WriteFile(bystander.toStdString(), "x");
    TScanF &f = Start();
    EXPECT_EQ(ImagePath, "");
    f.close();
    EXPECT_TRUE(QFile::exists(bystander));

    // A picture that is gone already is no error.
    TScanF &g = Start();
    ImagePath = dir.filePath(QStringLiteral("gone.jpg")).toStdString();
    g.close();
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(MainWindow, TheAboutAndLanguageButtonsShowTheirBoxesModally)
{
    TScanF &f = Start();
    for (QToolButton *button : {f.ToolButton14, f.ToolButton15}) {
        QWidget *shown = nullptr;
        // Registered before the click, because click() does not return until the modal box is
        // closed. Closing the box from inside is what lets the test go on.
        WhenModal([&](QWidget &modal) {
            shown = &modal;
            modal.close();
        });
        button->click();
        // The casts give both branches one type, as the two boxes are of different classes. The
        // pointer starts as null in each round, so a box that did not open fails here too.
        EXPECT_EQ(shown, button == f.ToolButton14 ? static_cast<QWidget *>(aboutF)
                                                  : static_cast<QWidget *>(LanguageF));
    }
}

// Every dialog of the main window opens with its frame centred on the main
// window's frame, also after the main window moved, and Escape closes none:
// each closes only by what its layout gives it.
TEST_F(MainWindow, EveryDialogOpensCentredOnTheMainWindowAndEscapeClosesNone)
{
    TScanF &f = Start();
    // The search listens and probes on loopback ports of no one.
    SearchF->SetProbeHost("127.0.0.1");
    // A port without a listener leaves the probes unanswered, and listening on port 0 takes a free
    // port, so the test does not collide with another program on a fixed one.
    SearchF->IdUDPClient1.SetPort(ClosedPort());
    SearchF->IdUDPServer1.SetDefaultPort(0);
    const struct
    {
        const char *name;
        QDialog *dialog;
        std::function<void()> closeItsOwnWay;
    } dialogs[] = {
        {"scanner choice", ScanchF, [] { ScanchF->Button2->click(); }},
        {"language", LanguageF, [] { LanguageF->close(); }},
        {"about", aboutF, [] { aboutF->FormClick(); }},
        {"search", SearchF, [] { SearchF->Button2->click(); }},
    };
    // The first position is the one the window starts at. The second proves that the centre is
    // worked out on opening and not remembered.
    for (const QPoint mainAt : {QPoint(270, 113), QPoint(40, 30)}) {
        f.move(mainAt);
        for (const auto &d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + " over the window at " + std::to_string(mainAt.x()));
            bool centred = false, openAfterEscape = false;
            WhenModal([&](QWidget &modal) {
                const QRect main = f.frameGeometry(), frame = modal.frameGeometry();
                // The offset is half the difference in size, frames included, in whole pixels.
                // Leaving the frames aside, the 312 by 103 about box over the 682 by 495 window
                // gives (370 / 2, 392 / 2), that is (185, 196).
                centred = frame.topLeft() - main.topLeft() ==
                          QPoint((main.width() - frame.width()) / 2,
                                 (main.height() - frame.height()) / 2);
                QWidget *focused = QApplication::focusWidget();
                // Escape goes to the focused child first and then to the dialog itself, since a
                // child could swallow the key and hide how the dialog reacts. The visibility is
                // read before the dialog is closed its own way, and that closing is what lets
                // exec() return.
                QTest::keyClick(focused != nullptr ? focused : &modal, Qt::Key_Escape);
                QTest::keyClick(&modal, Qt::Key_Escape);
                openAfterEscape = modal.isVisible();
                d.closeItsOwnWay();
            });
            d.dialog->exec();
            EXPECT_TRUE(centred);
            EXPECT_TRUE(openAfterEscape);
            EXPECT_FALSE(d.dialog->isVisible());
            // Moved by the user, it is centred again at the next opening.
            d.dialog->move(5, 5);
        }
    }
}

// The row indicator shows every row's number whole, however many rows: the
// destination list, the saved-pictures list and the search list.
TEST_F(MainWindow, TheRowIndicatorFitsTheLargestRowNumber)
{
    TScanF &f = Start();
    for (TNextGrid *grid : {f.NextGrid2, f.NextGrid1, SearchF->NextGrid1}) {
        SCOPED_TRACE(grid->window()->objectName().toStdString() + "." +
                     grid->objectName().toStdString());
        QHeaderView &indicator = *grid->verticalHeader();
        QFont bold = indicator.font();
        bold.setBold(true); // the selected row's number
        const int margins =
            2 * indicator.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &indicator);
        // The text width plus both margins must not exceed the indicator's width. The rows are
        // checked from the first on, because with digits of unequal width the last number need not
        // be the widest.
        const auto wholeNumbersFit = [&] {
            for (int row = 0; row < grid->rowCount(); ++row) {
                const QString number = indicator.model()->headerData(row, Qt::Vertical).toString();
                if (QFontMetrics(bold).horizontalAdvance(number) + margins > indicator.width())
                    return false;
            }
            return true;
        };
        EXPECT_GE(indicator.width(), TNextGrid::IndicatorMinWidth);
        client::TGridCursor &rows = client::TGridCursor::Of(*grid);
        for (int n = 1; n <= 120; ++n) {
            rows.AppendRow(QStringLiteral("row %1").arg(n));
            // The checks lie where the numbers gain a digit, from 9 to 10 and from 99 to 100, and
            // at the end.
            if (n <= 12 || n == 99 || n == 100 || n == 120) {
                ASSERT_TRUE(wholeNumbersFit()) << n << " rows";
            }
        }
        const int wide = indicator.width();
        // The last column still takes the rest of the width: no sideways scrolling.
        EXPECT_TRUE(Eventually(
            [&] { return grid->horizontalHeader()->length() == grid->viewport()->width(); }));
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        rows.ClearRows();
        EXPECT_LT(indicator.width(), wide) << "narrow again without rows";
    }
}

// The destination column shows a cut destination whole as its hint; the
// saved-pictures column has no such hint.
TEST_F(MainWindow, OnlyTheDestinationListHintsACutText)
{
    TScanF &f = Start();
    const QString path = QStringLiteral("/home/someone/Pictures/scans/of/a/long/folder/path/"
                                        "that/does/not/fit/into/the/column/page.jpg");
    // Both grids get the same two texts, one that is cut and one that fits, so a different outcome
    // points to the grid and not to the text.
    for (TNextGrid *grid : {f.NextGrid2, f.NextGrid1}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        client::TGridCursor::Of(*grid).AppendRow(path);
        client::TGridCursor::Of(*grid).AppendRow(QStringLiteral("/tmp/a.jpg"));
        QCoreApplication::processEvents();
        // These are preconditions: if the long path fitted or the short one were cut, the hint
        // checks below would prove nothing.
        ASSERT_TRUE(grid->TextCut(0, 0));
        ASSERT_FALSE(grid->TextCut(1, 0));
        for (const int row : {0, 1}) {
            QToolTip::hideText(); // goes after a short delay
            ASSERT_TRUE(Eventually([] { return !QToolTip::isVisible(); }));
            const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
            // Takes the place of a resting mouse. The event carries the point in viewport
            // coordinates and again in screen coordinates, and it goes to the viewport because
            // that is the widget which receives such events in an item view.
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(grid->viewport(), &help);
            const bool hinted = QToolTip::isVisible() && QToolTip::text() == path;
            EXPECT_EQ(hinted, grid == f.NextGrid2 && row == 0) << "row " << row;
        }
    }
    QToolTip::hideText();
}

TEST_F(MainWindow, EscapeInTheScannerChoiceIsNoCancel)
{
    TScanF &f = Start();
    // Stored after Start, so the window has not tried to reach this host. The value is there to
    // show that confirming the choice replaces it.
    Store("Remote", "before");
    bool openAfterEscape = false;
    WhenModal([&](QWidget &modal) {
        ScanchF->Edit2->setFocus();
        ScanchF->Edit2->setText(QStringLiteral("127.0.0.1"));
        QTest::keyClick(ScanchF->Edit2, Qt::Key_Escape);
        openAfterEscape = modal.isVisible();
        // Confirmed afterwards, the typed address is taken: Escape dropped nothing.
        ScanchF->Button1->click();
    });
    f.ToolButton5Click();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(Stored("Remote"), std::optional<std::string>("127.0.0.1"));
}

TEST_F(MainWindow, TheAboutBoxClosesOnAClickOnItsSurfaceAndItsLinkOpensThePage)
{
    TScanF &f = Start();
    TaboutF &box = *aboutF;
    EXPECT_EQ(box.size(), QSize(312, 103));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(box.Bevel1->geometry(), QRect(23, 44, 257, 5));
    EXPECT_EQ(box.CHAdvancedLabel1->pos(), QPoint(114, 80));
    EXPECT_EQ(box.CHAdvancedLabel1->size(), box.CHAdvancedLabel1->sizeHint());
    EXPECT_EQ(box.CHAdvancedLabel1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(box.CHAdvancedLabel1->font().underline());
    EXPECT_EQ(box.CHAdvancedLabel1->Link(), QUrl(QString::fromLatin1(TaboutF::WebAddress)));
    EXPECT_EQ(box.font().pointSize(), 8);

    std::vector<QUrl> opened;
    // Replaces the way a link is opened, so the address is recorded here and no browser starts.
    box.CHAdvancedLabel1->SetOpener([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    bool stillOpenAfterLink = false;
    WhenModal([&](QWidget &) {
        // The click on the label must leave the box open. The one at (10, 10) lies clear of the
        // label at (114, 80) and the bevel at (23, 44), so it reaches the box's own surface and
        // closes it.
        QTest::mouseClick(box.CHAdvancedLabel1, Qt::LeftButton);
        stillOpenAfterLink = box.isVisible();
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 10));
    });
    f.ToolButton14Click();
    EXPECT_TRUE(stillOpenAfterLink);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(TaboutF::WebAddress))});
    EXPECT_FALSE(box.isVisible());
    // Centred on the main window.
    EXPECT_LE(std::abs(box.geometry().center().x() - f.geometry().center().x()), 2);
}

TEST_F(MainWindow, TheOtherWindowsStandWithTheirLayouts)
{
    Start();
    EXPECT_EQ(ScanchF->size(), QSize(241, 156));
    EXPECT_FALSE(ScanchF->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    const struct
    {
        QWidget *widget;
        QRect place;
    } scanch[] = {
        {ScanchF->Edit1, {16, 24, 185, 21}},   {ScanchF->ToolBar1, {200, 24, 33, 29}},
        {ScanchF->Edit2, {16, 84, 185, 21}},   {ScanchF->ToolBar2, {200, 84, 33, 29}},
        {ScanchF->Button1, {16, 120, 75, 21}}, {ScanchF->Button2, {144, 120, 75, 21}},
    };
    for (const auto &s : scanch)
        EXPECT_EQ(s.widget->geometry(), s.place) << s.widget->objectName().toStdString();
    EXPECT_EQ(ScanchF->Label1->pos(), QPoint(16, 8));
    EXPECT_EQ(ScanchF->Label2->pos(), QPoint(16, 68));
    EXPECT_TRUE(ScanchF->Edit1->isReadOnly());
    EXPECT_FALSE(ScanchF->Edit2->isReadOnly());
    // In a dialog, Enter presses a default or auto-default button. With both off on both buttons,
    // Enter in the address field neither confirms nor cancels.
    EXPECT_FALSE(ScanchF->Button1->isDefault() || ScanchF->Button1->autoDefault());
    EXPECT_FALSE(ScanchF->Button2->isDefault() || ScanchF->Button2->autoDefault());

    EXPECT_EQ(SearchF->NextGrid1->geometry(), QRect(8, 16, 369, 105));
    EXPECT_EQ(SearchF->NextGrid1->columnCount(), 2);
    EXPECT_EQ(SearchF->NextGrid1->columnWidth(0), 110);
    EXPECT_EQ(SearchF->Label1->pos(), QPoint(16, 132));
    EXPECT_EQ(SearchF->QProgressBar1->geometry(), QRect(16, 150, 161, 9));
    EXPECT_EQ(SearchF->QProgressBar1->maximum(), 15);
    EXPECT_EQ(SearchF->Button1->geometry(), QRect(200, 140, 75, 21));
    EXPECT_EQ(SearchF->Button2->geometry(), QRect(296, 140, 75, 21));
    EXPECT_EQ(SearchF->Timer1->interval(), 5000);
    EXPECT_EQ(SearchF->Timer2->interval(), 800);
    EXPECT_FALSE(SearchF->Timer1->isActive() || SearchF->Timer2->isActive());

    EXPECT_EQ(ViewF->size(), QSize(202, 250));
    EXPECT_TRUE(ViewF->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(ViewF->SpeedButton1->geometry(), QRect(8, 12, 28, 20));
    EXPECT_EQ(ViewF->SpeedButton2->geometry(), QRect(40, 12, 28, 20));
    EXPECT_EQ(ViewF->SpeedButton3->geometry(), QRect(80, 12, 28, 20));
    EXPECT_EQ(ViewF->Image1->geometry(), ViewF->rect());
    EXPECT_EQ(ViewF->Shape1->geometry(), ViewF->rect());
    // Shown before it is resized, because a hidden widget gets its resize event only when it is
    // shown, and the picture is expected to follow at once.
    ViewF->show();
    ViewF->resize(300, 150);
    EXPECT_EQ(ViewF->Image1->geometry(), QRect(0, 0, 300, 150)) << "the picture fills the window";
    ViewF->hide();

    // All start hidden.
    Destroy();
    Start();
    // The windows are of different classes, so the element type has to be spelled out; it cannot
    // be deduced from a braced list of mixed pointers.
    for (QWidget *w : std::initializer_list<QWidget *>{ViewF, ScanchF, LanguageF, aboutF, SearchF})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(LanguageF->size(), QSize(199, 64));
    EXPECT_EQ(LanguageF->ComboBox1->geometry(), QRect(8, 32, 185, 21));
    EXPECT_TRUE(LanguageF->ComboBox1->isEditable());
}

// The pointers are globals, and code such as the search fixture's destructor tests them for null
// before using them. One that kept its old value would pass that test and lead to a destroyed
// window.
TEST_F(MainWindow, ClosingTheMainWindowLeavesNoWindowPointerBehind)
{
    Start();
    Destroy();
    EXPECT_EQ(ScanF, nullptr);
    for (QWidget *w : std::initializer_list<QWidget *>{ViewF, ScanchF, LanguageF, aboutF, SearchF})
        EXPECT_EQ(w, nullptr);
}

} // namespace
