#include "platform/singleinstance.h"
#include "platform/statusbar.h"
#include "platform/trayicon.h"
#include "platform/twain/selectdialog.h"
#include "platform/twain/twain.h"
#include "tests/server/formfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace server;

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WriteFile;

namespace {

const QString Prompt = QStringLiteral("Select a scanner!!");
const QString NeedDescription = QStringLiteral("Please enter the Server description!!");
// Compared with the recorder's list where no message box may have been shown.
const std::vector<QString> NoMessages;

// Runs action on the modal window the code under test opens, once it shows.
void WhenModal(std::function<void(QWidget &)> action)
{
    // The call that opens a modal window returns only when that window closes, so this must be set
    // up beforehand. The timer then fires inside the modal window's own event loop. It belongs to
    // qApp and polls until some modal window is there.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before the action runs, since an action that handles events itself could
            // otherwise be entered a second time.
            timer->stop();
            timer->deleteLater();
            action(*modal);
        }
    });
    timer->start(10);
}

using testsupport::Eventually;

using MainWindow = FormFixture;

TEST_F(MainWindow, LaysOutItsComponentsAsDesigned)
{
    TForm1 &f = Create();
    EXPECT_EQ(f.size(), QSize(427, 279));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "a single border cannot be resized";
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(f.pos(), QPoint(306, 205));
    EXPECT_EQ(f.font().pointSize(), 8);

    // Positions are relative to each widget's parent, so the buttons count from the tool bar's
    // corner and not from the window's. They stand side by side: ToolButton1 covers 0 to 38 and
    // ToolButton2 starts at 39.
    const struct
    {
        const char *name;
        QRect place;
    } places[] = {
        {"Memo1", {0, 0, 427, 169}},       {"Edit1", {184, 176, 233, 21}},
        {"ToolBar1", {8, 208, 169, 41}},   {"ToolButton1", {0, 0, 39, 38}},
        {"ToolButton2", {39, 0, 18, 38}},  {"ToolButton3", {57, 0, 39, 38}},
        {"ToolButton5", {96, 0, 17, 38}},  {"ToolButton4", {113, 0, 39, 38}},
        {"StatusBar1", {0, 260, 427, 19}},
    };
    for (const auto &p : places) {
        const auto *widget = f.findChild<QWidget *>(QString::fromLatin1(p.name));
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->geometry(), p.place) << p.name;
    }
    // The boxes keep their place and grow only to show their whole text.
    for (const auto &[box, place] : {std::pair{f.CheckBox2, QRect(184, 208, 217, 17)},
                                     std::pair{f.CheckBox1, QRect(184, 232, 225, 17)}}) {
        EXPECT_EQ(box->pos(), place.topLeft()) << box->objectName().toStdString();
        EXPECT_EQ(box->height(), place.height());
        // From x = 184, a box may be at most 427 - 184 - 2 = 241 pixels wide, which leaves two
        // pixels to the window's edge. A text that needs more than that is allowed to be cut,
        // which is why the smaller of the two widths is the lower limit.
        EXPECT_GE(box->width(), std::min(box->sizeHint().width(), 427 - 184 - 2));
        EXPECT_GE(box->width(), place.width());
        EXPECT_LE(box->geometry().right(), 427 - 2);
    }
    EXPECT_EQ(f.Label1->pos(), QPoint(72, 180));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Server description:"));
    EXPECT_EQ(f.CheckBox2->text(), QStringLiteral("Start the program on Windows startup"));
    EXPECT_EQ(f.CheckBox1->text(), QStringLiteral("Start the server on program start"));
    EXPECT_EQ(f.ToolButton1->toolTip(), QStringLiteral("Select a Twain Source"));
    EXPECT_EQ(f.ToolButton3->toolTip(), QStringLiteral("Start/Stop Server"));
    EXPECT_EQ(f.ToolButton4->toolTip(), QStringLiteral("About"));
    EXPECT_EQ(f.ToolButton1->iconSize(), QSize(32, 32));
    EXPECT_EQ(TForm1::ImageIndexOf(*f.ToolButton1), 0);
    // Image 2 belongs to the stopped state. The button changes to image 1 while the service runs,
    // as the start and stop tests check.
    EXPECT_EQ(TForm1::ImageIndexOf(*f.ToolButton3), 2);
    EXPECT_EQ(TForm1::ImageIndexOf(*f.ToolButton4), 4);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(f.ImageList1.Image(i).isNull()) << "image " << i;
    EXPECT_EQ(f.StatusBar1->PanelCount(), 2);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.Timer1->interval(), 1000);
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_EQ(f.Timer2->interval(), 15000);
    EXPECT_EQ(f.Twain1->Info.ProductName, "App product name");
    EXPECT_EQ(f.Twain1->Info.Manufacturer, "Application manufacturer");

    // Tab order: the log, the tool bar, CheckBox1, CheckBox2, Edit1.
    QStringList chain;
    // The walk follows Qt's focus chain, which also contains widgets that take no focus. The inner
    // loop passes over those, so the seven names collected are the stops a user reaches with Tab.
    QWidget *w = f.Memo1;
    for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        chain << w->objectName();
    }
    EXPECT_EQ(
        chain.join(QLatin1Char(',')),
        QStringLiteral("Memo1,ToolButton1,ToolButton3,ToolButton4,CheckBox1,CheckBox2,Edit1"));

    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvane Server v1.0"));
}

TEST_F(MainWindow, StartsStoppedWithNothingStoredAndWritesNothing)
{
    TForm1 &f = Create();
    EXPECT_EQ(messages.Messages(), NoMessages);
    EXPECT_EQ(SelectedSource, -1);
    // With no source chosen, the first panel holds the prompt in place of a scanner name.
    EXPECT_EQ(f.StatusBar1->PanelText(0), Prompt);
    EXPECT_EQ(f.StatusBar1->PanelText(1), QString());
    EXPECT_TRUE(ResolutionList.empty());
    EXPECT_EQ(PhysicalWidth, 0);
    EXPECT_EQ(PhysicalHeight, 0);
    EXPECT_FALSE(ServerRunning);
    EXPECT_FALSE(f.isMinimized());
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.CheckBox2->isChecked());
    EXPECT_EQ(f.CHTrayIcon1->Hint(), QString()) << "no hint before the first change";
    EXPECT_EQ(f.Memo1->toPlainText(), QString());
    // Creating the window only reads: a missing settings file must not come into being through
    // start-up alone.
    EXPECT_FALSE(Exists(IniFile()));
    EXPECT_FALSE(platform::AutostartEntry(AutostartName).ReadCommand());
}

TEST_F(MainWindow, TheLaterOfTwoSourcesWithTheStoredNameIsChosen)
{
    Store("Scanner", TestDevice);
    TForm1 &f = Create();
    // The test needs two sources under one name, so both the count and the equal names are
    // confirmed before the choice is judged.
    ASSERT_EQ(f.Twain1->SourceCount(), 2);
    ASSERT_EQ(f.Twain1->Source(0)->ProductName(), f.Twain1->Source(1)->ProductName());
    // Index 1, not 0: when several sources match the stored name, the last match wins.
    EXPECT_EQ(SelectedSource, 1);
    EXPECT_EQ(f.StatusBar1->PanelText(0), QString::fromStdString(TestDevice));
    // The test device: a 200 mm bed, 1 to 1200 dpi in steps of 1.
    EXPECT_NEAR(static_cast<double>(PhysicalWidth), 200 / 25.4, 0.01);
    // The sizes are in inches: 200 mm / 25.4 is about 7.87. The tolerance covers rounding in the
    // stored value.
    EXPECT_NEAR(static_cast<double>(PhysicalHeight), 200 / 25.4, 0.01);
    // The device accepts every whole dpi value from 1 to 1200, yet the list holds just these
    // seven, as text and in rising order.
    EXPECT_EQ(ResolutionList,
              (std::vector<std::string>{"75", "100", "150", "200", "300", "600", "1200"}));
    EXPECT_FALSE(f.Twain1->Source(1)->Loaded()) << "the source is closed again";
    EXPECT_FALSE(ServerRunning) << "no AutoStart";
}

TEST_F(MainWindow, AutoStartComesUpMinimizedStartedAndWritesNothingBack)
{
    Store("Scanner", TestDevice);
    Store("Description", "Scanner room 2");
    Store("AutoStart", "1");
    // The entry has to equal the running program's quoted path, or CheckBox2 would come up
    // unticked and the check for an unwanted rewrite would prove nothing.
    ASSERT_TRUE(platform::AutostartEntry(AutostartName)
                    .Write(platform::QuotedProgramPath(), "Orvane Server"));
    const std::string iniBefore = ReadFile(IniFile());
    const std::string entryFile = platform::AutostartEntry(AutostartName).FileName();
    const std::string entryBefore = ReadFile(entryFile);
    // Taken besides the content, because a rewrite with identical bytes shows only in the inode or
    // the modification time.
    const auto entryStamp = Stamp(entryFile);

    TForm1 &f = Create();
    // The fixture only constructs the window; how it first appears is decided by this separate
    // call.
    f.ShowAtStart();
    EXPECT_EQ(messages.Messages(), NoMessages);
    EXPECT_TRUE(ServerRunning);
    EXPECT_TRUE(f.isMinimized());
    // With a tray the window may be hidden behind its icon, so visibility is demanded only where
    // there is none.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(f.isVisible()) << "without a tray it stays reachable as a window";
    }
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Server started")));
    EXPECT_EQ(f.CHTrayIcon1->Hint(),
              QStringLiteral("Orvane Server - Started - ") + QString::fromStdString(TestDevice));
    // The running state shows image 1 and locks the source button, so the scanner can't be changed
    // under a running service.
    EXPECT_EQ(TForm1::ImageIndexOf(*f.ToolButton3), 1);
    EXPECT_FALSE(f.ToolButton1->isEnabled());
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.CheckBox2->isChecked());
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("Scanner room 2"));
    EXPECT_EQ(ReadFile(IniFile()), iniBefore);
    EXPECT_EQ(ReadFile(entryFile), entryBefore);
    EXPECT_EQ(Stamp(entryFile), entryStamp) << "ticking the box to show it rewrote the entry";

    // The network thread follows the flag both ways.
    ASSERT_NE(NetThread, nullptr);
    // ServerRunning changes at once with the click, while the servers themselves are switched by
    // the network thread a little later, hence the wait.
    EXPECT_TRUE(Eventually([] { return NetThread->ServersActive(); }));
    f.ToolButton3->click();
    EXPECT_FALSE(ServerRunning);
    EXPECT_TRUE(Eventually([] { return !NetThread->ServersActive(); }));
}

TEST_F(MainWindow, AutoStartNeedsExactlyOneADescriptionAndAKnownSource)
{
    // Each row gives the three stored values, then whether CheckBox1 is ticked, whether the
    // service runs and which messages appear. Only the exact text 1 ticks the box, so a leading
    // space already counts as off. A missing description prevents the start with a message, an
    // unknown scanner without one.
    const struct
    {
        const char *autoStart, *scanner, *description;
        bool ticked, running;
        std::vector<QString> shown;
    } cases[] = {
        {"1", TestDevice.c_str(), "Room 2", true, true, {}},
        {"1", TestDevice.c_str(), "", true, false, {NeedDescription}},
        {"1", "Gone scanner", "Room 2", true, false, {}},
        {"0", TestDevice.c_str(), "Room 2", false, false, {}},
        {"yes", TestDevice.c_str(), "Room 2", false, false, {}},
        {" 1", TestDevice.c_str(), "Room 2", false, false, {}},
    };
    for (const auto &c : cases) {
        const std::string label = std::string("AutoStart '") + c.autoStart + "', scanner '" +
                                  c.scanner + "', description '" + c.description + "'";
        // A settings folder for this round only, so that no value from the previous row is left
        // over.
        testsupport::TempConfigHome caseHome;
        messages.Clear();
        Store("AutoStart", c.autoStart);
        Store("Scanner", c.scanner);
        Store("Description", c.description);
        // The values have to be stored before this, since the window reads them during its
        // creation.
        TForm1 &f = Create();
        EXPECT_EQ(f.CheckBox1->isChecked(), c.ticked) << label;
        EXPECT_EQ(ServerRunning.load(), c.running) << label;
        EXPECT_EQ(f.isMinimized(), c.running) << label;
        EXPECT_EQ(messages.Messages(), c.shown) << label;
        // The stored text stays as it was, even where it is not a plain 0 or 1: showing it as an
        // unticked box must not normalise it.
        EXPECT_EQ(Stored("AutoStart"), std::string(c.autoStart)) << label;
        // The window has to close while this round's folder still exists, because caseHome goes
        // away at the end of the loop body.
        Destroy();
    }
}

TEST_F(MainWindow, TickingTheStoredAutoStartRewritesNothing)
{
    // No description and no scanner: nothing else at start-up writes either.
    Store("AutoStart", "1");
    // The inode and modification time reveal a rewrite even when the file ends up with the same
    // bytes.
    const auto before = Stamp(IniFile());
    TForm1 &f = Create();
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(Stamp(IniFile()), before);
}

TEST_F(MainWindow, TheAutostartEntryIsComparedExactly)
{
    const platform::AutostartEntry entry(AutostartName);
    // A well-formed entry for the same program in another folder. It differs from the running
    // program's path, so the box stays unticked.
    const std::string moved = "\"/opt/elsewhere/OrvaneServer\"";
    ASSERT_TRUE(entry.Write(moved, "Orvane Server"));
    TForm1 &f = Create();
    EXPECT_FALSE(f.CheckBox2->isChecked());
    EXPECT_EQ(entry.ReadCommand(), moved) << "the old entry stays until the box is used";
}

TEST_F(MainWindow, TheBoxesWriteTheirSettingsWhenTicked)
{
    TForm1 &f = Create();
    const platform::AutostartEntry entry(AutostartName);

    f.CheckBox1->click();
    EXPECT_EQ(Stored("AutoStart"), "1");
    // Unticking stores 0 and keeps the value, whereas unticking CheckBox2 below removes its entry
    // altogether.
    f.CheckBox1->click();
    EXPECT_EQ(Stored("AutoStart"), "0");

    f.CheckBox2->click();
    EXPECT_EQ(entry.ReadCommand(), platform::QuotedProgramPath());
    f.CheckBox2->click();
    EXPECT_FALSE(entry.ReadCommand());
    EXPECT_EQ(messages.Messages(), NoMessages);
}

TEST_F(MainWindow, EveryChangeOfTheDescriptionIsWrittenAnEmptyOneStopsNothing)
{
    // The scanner is stored so that the later start depends on the description alone.
    Store("Scanner", TestDevice);
    TForm1 &f = Create();
    // No button or loss of focus is needed: setting the text is enough to write it.
    f.Edit1->setText(QStringLiteral("Room"));
    EXPECT_EQ(Stored("Description"), "Room");
    f.Edit1->setText(QStringLiteral("Room 2"));
    EXPECT_EQ(Stored("Description"), "Room 2");

    f.ToolButton3->click();
    ASSERT_TRUE(ServerRunning);
    f.Edit1->clear();
    EXPECT_EQ(Stored("Description"), "") << "an empty description is written too";

    // Neither stop nor start from the button with an empty description.
    f.ToolButton3->click();
    // The description is checked before the button decides between start and stop, so an empty one
    // blocks both and the service keeps running.
    EXPECT_TRUE(ServerRunning);
    EXPECT_EQ(messages.Messages(), std::vector<QString>{NeedDescription});

    // Closing still stops the service, without a message.
    messages.Clear();
    // Closing doesn't go through that check, so the empty description can neither hold up the stop
    // nor raise a message.
    f.close();
    EXPECT_FALSE(ServerRunning);
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Server stopped")));
    EXPECT_EQ(f.CHTrayIcon1->Hint(), QStringLiteral("Orvane Server - Stopped"));
    EXPECT_EQ(messages.Messages(), NoMessages);
}

TEST_F(MainWindow, StartAndStopFollowTheDescriptionAndTheSource)
{
    // Nothing is stored, so the first click lacks both a description and a source, and the second
    // only a source.
    TForm1 &f = Create();
    f.ToolButton3->click();
    f.Edit1->setText(QStringLiteral("Room 2"));
    f.ToolButton3->click();
    // One message for each click, in this order: the description is asked for before the source,
    // and the first refusal ends the attempt.
    EXPECT_EQ(messages.Messages(), (std::vector<QString>{NeedDescription, Prompt}));
    EXPECT_FALSE(ServerRunning);
    EXPECT_EQ(f.Memo1->toPlainText(), QString()) << "refusals log nothing";

    // Set directly in place of the dialog, as the start only looks at the index.
    SelectedSource = 0;
    // Occupies the job as a client's scan would, so that the stop further down has something to
    // free. A nonzero id confirms that the job was taken.
    ASSERT_TRUE(
        Job.TryStart("300", "0|0|1|1", "SZ", QDateTime::currentDateTime(), "10.0.0.1", '.').id);
    f.ToolButton3->click();
    EXPECT_TRUE(ServerRunning);
    EXPECT_EQ(TForm1::ImageIndexOf(*f.ToolButton3), 1);
    EXPECT_FALSE(f.ToolButton1->isEnabled());
    EXPECT_TRUE(f.Edit1->isEnabled()) << "the description stays editable";
    f.ToolButton3->click();
    EXPECT_FALSE(ServerRunning);
    EXPECT_EQ(TForm1::ImageIndexOf(*f.ToolButton3), 2);
    EXPECT_TRUE(f.ToolButton1->isEnabled());
    EXPECT_EQ(f.CHTrayIcon1->Hint(), QStringLiteral("Orvane Server - Stopped"));
    EXPECT_FALSE(Job.Snapshot().busy) << "a stop frees the job";
    // The three lines are the empty first one, the start and the stop. The two refused clicks
    // added none.
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Server started")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" Server stopped")));
}

TEST_F(MainWindow, TheFirstLogEntryStandsBelowAnEmptyLineAndTheLogIsBounded)
{
    TForm1 &f = Create();
    f.AddLog("Search from :192.168.1.20");
    QStringList lines = LogLines();
    // An empty text document already has one empty line, and the first entry goes below it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString());
    // Only the part before the first space is compared, which leaves out the time of day. A second
    // passing between the entry and this call therefore does no harm.
    const QString stamp = LogDateTimeText(QDateTime::currentDateTime(), QLocale::system());
    // The stamp's date opens the line (the clock may have moved on since).
    EXPECT_TRUE(lines[1].startsWith(stamp.section(QLatin1Char(' '), 0, 0)))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Search from :192.168.1.20")));

    // Entries are UTF-8 bytes: the two bytes c3 a9 must arrive in the log as a single character.
    f.AddLog("Caf\xc3\xa9");
    EXPECT_TRUE(LogLines().last().endsWith(QString::fromUtf8(" Caf\xc3\xa9")));

    // The empty line holds until the bound is reached; then the oldest go.
    for (int i = 3; i < TForm1::LogMaxLines; ++i)
        f.AddLog("entry " + std::to_string(i));
    lines = LogLines();
    // Three lines were there before the loop: the empty one, the search and the accented word.
    // Counting from 3 therefore fills the log exactly to its limit, with nothing dropped yet.
    ASSERT_EQ(lines.size(), TForm1::LogMaxLines);
    EXPECT_EQ(lines[0], QString());
    f.AddLog("one more");
    lines = LogLines();
    ASSERT_EQ(lines.size(), TForm1::LogMaxLines);
    // The entry over the limit pushed out just one line, the empty one, so the search entry has
    // moved up to the top.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" Search from :192.168.1.20")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" one more")));
}

TEST_F(MainWindow, ChoosingASourceStoresItAndReadsItsParameters)
{
    TForm1 &f = Create();
    ASSERT_FALSE(Exists(IniFile()));
    WhenModal([](QWidget &modal) {
        // Confirms that the modal window is the source dialog before it is used as one. If it is
        // another window, the assertion leaves the action without closing it.
        auto *dialog = qobject_cast<twain::TSourceSelectDialog *>(&modal);
        ASSERT_NE(dialog, nullptr);
        dialog->SetSelectedIndex(0);
        dialog->accept();
    });
    f.ToolButton1->click();
    EXPECT_EQ(SelectedSource, 0);
    EXPECT_EQ(f.StatusBar1->PanelText(0), QString::fromStdString(TestDevice));
    EXPECT_EQ(Stored("Scanner"), TestDevice) << "the key is created to store the name";
    // A list of seven shows that the source was opened and its parameters were read, since the
    // list is empty when nothing is stored.
    EXPECT_EQ(ResolutionList.size(), 7u);
    EXPECT_TRUE(LogLines().last().endsWith(QStringLiteral(" Source: ") +
                                           QString::fromStdString(TestDevice)));
    // The date is the part of the stamp before its first space, compared without the time of day.
    const QString date =
        LogDateTimeText(QDateTime::currentDateTime(), QLocale::system()).section(' ', 0, 0);
    EXPECT_TRUE(LogLines().last().startsWith(date));

    // A second choice leaves only that source's resolutions.
    WhenModal([](QWidget &modal) {
        auto *dialog = qobject_cast<twain::TSourceSelectDialog *>(&modal);
        ASSERT_NE(dialog, nullptr);
        dialog->SetSelectedIndex(1);
        dialog->accept();
    });
    f.ToolButton1->click();
    EXPECT_EQ(SelectedSource, 1);
    // Still seven, not fourteen: the list is emptied before the second source's values are added.
    EXPECT_EQ(ResolutionList.size(), 7u);

    // Cancelling keeps the choice, the stored name and the parameters.
    const std::string iniBefore = ReadFile(IniFile());
    const int logBefore = f.Memo1->document()->blockCount();
    WhenModal([](QWidget &modal) { static_cast<QDialog &>(modal).reject(); });
    f.ToolButton1->click();
    // The status panel goes back to the prompt although source 1 stays selected, so the panel
    // alone doesn't tell whether a source is chosen.
    EXPECT_EQ(f.StatusBar1->PanelText(0), Prompt);
    EXPECT_EQ(SelectedSource, 1);
    EXPECT_EQ(ResolutionList.size(), 7u);
    EXPECT_EQ(ReadFile(IniFile()), iniBefore);
    // Cancelling adds no log line either.
    EXPECT_EQ(f.Memo1->document()->blockCount(), logBefore);
}

TEST_F(MainWindow, ADamagedSettingsFileIsReadAsNothingAndKeptAsItIs)
{
    // The section header has no closing bracket and the file ends in control bytes, so it can't be
    // read as settings.
    const std::string damaged = "[SOFTWARE\\Brindel\\OrvaneServer\nScanner=x\n\x01\x02";
    ::mkdir(home.file("orvane").c_str(), 0700);
    // The folder was made by hand just before, because no window has been created yet that could
    // have made it.
    WriteFile(IniFile(), damaged);
    TForm1 &f = Create();
    EXPECT_EQ(SelectedSource, -1);
    EXPECT_EQ(f.Edit1->text(), QString());
    // Both changes would normally be written at once. Here they must leave the damaged file alone,
    // so that what it holds isn't lost, and they must do so without a message.
    f.Edit1->setText(QStringLiteral("Room 2"));
    f.CheckBox1->click();
    EXPECT_EQ(messages.Messages(), NoMessages);
    EXPECT_EQ(ReadFile(IniFile()), damaged);
}

TEST_F(MainWindow, ADescriptionThatIsNotTextSurvivesStartUpByteForByte)
{
    // The bytes ff and fe never occur in UTF-8, so a round trip through the text of Edit1 would
    // replace them.
    const std::string description = "Scanner \xff\xfe room";
    Store("Description", description);
    TForm1 &f = Create();
    EXPECT_EQ(Stored("Description"), description);
    // The original bytes are handed out, not the text in the box, which can't represent them.
    EXPECT_EQ(f.DescriptionBytes(), description);
    // A real edit ends this: from here on the box's text is what is stored.
    f.Edit1->setText(QStringLiteral("Room 3"));
    EXPECT_EQ(Stored("Description"), "Room 3");
}

TEST_F(MainWindow, ClosingDeletesTheImageAndLetsTheThreadGo)
{
    QTemporaryDir temp;
    const std::string image = temp.filePath(QStringLiteral("sctmp.jpg")).toStdString();
    TForm1 &f = Create();
    // Any content will do, as only the file's existence is checked after the close.
    WriteFile(image, "jpeg");
    Job.SetImagePath(image);
    // A QPointer turns null when the thread object is deleted, which a plain pointer couldn't
    // show.
    QPointer<net> thread = NetThread;
    ASSERT_NE(thread, nullptr);
    f.close();
    EXPECT_FALSE(Exists(image));
    EXPECT_EQ(Reg, nullptr);
    // Read straight after the close: the object is still there, because its deletion waits for a
    // later turn of the event loop.
    EXPECT_TRUE(thread->Terminated());
    EXPECT_TRUE(Eventually([&] { return thread == nullptr; })) << "it frees itself";
}

TEST_F(MainWindow, ARunningServiceIsStoppedAndWaitedForOnClose)
{
    // All three settings are needed for the service to run as soon as the window is created.
    Store("Scanner", TestDevice);
    Store("Description", "Room 2");
    Store("AutoStart", "1");
    TForm1 &f = Create();
    ASSERT_TRUE(ServerRunning);
    // The servers must really be on first, or finding them off after the close would mean nothing.
    ASSERT_TRUE(Eventually([] { return NetThread->ServersActive(); }));
    QPointer<net> thread = NetThread;
    // The wait gives the network thread its turn to switch the servers off.
    f.SetCloseStopWait(1000);
    f.close();
    ASSERT_NE(thread, nullptr);
    // No waiting here: with a wait allowed, the servers have to be off by the time close returns.
    // The assertion before it makes sure that the thread object can still be asked.
    EXPECT_FALSE(thread->ServersActive());
}

TEST_F(MainWindow, TheAboutButtonShowsTheBoxModallyOverTheWindow)
{
    TForm1 &f = Create();
    f.show();
    QRect shownAt;
    bool modal = false;
    WhenModal([&](QWidget &box) {
        // The address is compared, so a second box of the same kind wouldn't pass for the
        // fixture's one.
        modal = &box == about;
        shownAt = box.frameGeometry();
        // Ends the modal loop, which lets the click below return.
        box.close();
    });
    f.ToolButton4->click();
    EXPECT_TRUE(modal);
    EXPECT_EQ(about->size(), QSize(297, 101));
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    // Its frame centred on the window's frame, in whole pixels.
    const QRect main = f.frameGeometry();
    // Measured from the window's own corner, so the result doesn't depend on where the window
    // stands on the screen.
    EXPECT_EQ(shownAt.topLeft() - main.topLeft(),
              QPoint((main.width() - shownAt.width()) / 2, (main.height() - shownAt.height()) / 2));
}

TEST_F(MainWindow, TheAboutBoxFollowsTheWindowAndOnlyItsCloseBoxClosesIt)
{
    TForm1 &f = Create();
    f.show();
    // Both windows are moved away from their first places, so a position kept from creation or
    // from an earlier opening would show.
    f.move(20, 30);
    about->move(700, 500); // left there by the user at an earlier opening
    QRect shownAt;
    bool openAfterEscape = false;
    WhenModal([&](QWidget &box) {
        shownAt = box.frameGeometry();
        QTest::keyClick(&box, Qt::Key_Escape);
        // Noted before the box is closed, because afterwards it is hidden in either case.
        openAfterEscape = box.isVisible();
        box.close(); // the close box
    });
    f.ToolButton4->click();
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(about->isVisible());
    const QRect main = f.frameGeometry();
    EXPECT_EQ(shownAt.topLeft() - main.topLeft(),
              QPoint((main.width() - shownAt.width()) / 2, (main.height() - shownAt.height()) / 2));
}

TEST_F(MainWindow, ASecondStartBringsTheWindowBack)
{
    QTemporaryDir runtime;
    // Points the runtime folder at a temporary one for this test, keeping its lock apart from that
    // of a server really running for this user.
    const ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().toStdString());
    platform::TSingleInstance first(QString::fromLatin1(MutexName),
                                    QString::fromLatin1(RestoreMessageName));
    ASSERT_EQ(first.Acquire(), platform::TSingleInstance::Outcome::First);
    // Has to be set before the window is created, which is when the window connects to it. It is
    // cleared right after, so that windows of later tests don't pick up an object that is gone by
    // then.
    RestoreMessage = &first;
    TForm1 &f = Create();
    RestoreMessage = nullptr;
    f.show();
    f.showMinimized();
    ASSERT_TRUE(f.isMinimized());

    platform::TSingleInstance second(QString::fromLatin1(MutexName),
                                     QString::fromLatin1(RestoreMessageName));
    // The attempt itself is what tells the first instance; nothing further is called on the
    // second.
    EXPECT_EQ(second.Acquire(), platform::TSingleInstance::Outcome::Second);
    // The request arrives through the event loop, so the window comes back only while events are
    // handled.
    EXPECT_TRUE(Eventually([&] { return !f.isMinimized() && f.isVisible(); }));
}

TEST_F(MainWindow, CreatingTheWindowAgainStartsFromScratch)
{
    Store("Scanner", TestDevice);
    Store("Description", "Room 2");
    Store("AutoStart", "1");
    Create();
    // Leaves a path behind in the global job, which the next window must not take over.
    Job.SetImagePath("/nonexistent/sctmp.jpg");
    ASSERT_TRUE(ServerRunning);
    Destroy();
    Store("AutoStart", "0");
    Store("Scanner", "Gone scanner");
    TForm1 &f = Create();
    // These values are globals that outlive the first window, so each has to be reset for the
    // second one.
    EXPECT_FALSE(ServerRunning);
    EXPECT_EQ(SelectedSource, -1);
    EXPECT_TRUE(ResolutionList.empty());
    EXPECT_EQ(PhysicalWidth, 0);
    EXPECT_TRUE(Job.ImagePath().empty());
    // The global pointers must have moved on to the new window and its new About box, as the old
    // ones are deleted.
    EXPECT_EQ(Form1, &f);
    EXPECT_EQ(AboutF, about);
}

} // namespace
