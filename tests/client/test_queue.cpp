// The scan queue: the number form of areas, resolutions of list entries, the
// queue of a run, and the window's Preview, Scan, mode buttons and Timer3.
#include "client/queue.h"
#include "shared/scanforms.h"
#include "tests/client/clientfixture.h"

#include <QComboBox>
#include <QTimer>
#include <QToolButton>
#include <cstdint>
#include <string>
#include <vector>

using namespace client;

namespace {

using scanforms::FormatGeneral;

TEST(ScanQueueNumbers, GeneralFormInTheLocalesNotation)
{
    // The thirds show the limit of 15 significant digits, with the last one rounded: 2/3 ends in
    // 7. That rounding also hides binary error, so 30 * (8.5 / 300) comes out as 0.85. Trailing
    // zeros and a needless separator are dropped.
    const struct
    {
        long double value;
        char separator;
        const char *expected;
    } cases[] = {
        {8.5L, '.', "8.5"},
        {8.5L, ',', "8,5"},
        {11.69L, ',', "11,69"},
        {300, '.', "300"},
        {0, '.', "0"},
        {1.0L / 3, '.', "0.333333333333333"},
        {2.0L / 3, ',', "0,666666666666667"},
        {30 * (8.5L / 300), '.', "0.85"},
        {200 * (11.69L / 400), '.', "5.845"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatGeneral(c.value, c.separator), c.expected) << c.expected;
}

TEST(ScanQueueNumbers, ResolutionBeforeTheFirstComma)
{
    // The text before the first comma must be a number as a whole, so "30a", "1.5" and the empty
    // start of ",300" fall back to 100. A value that fits 32 bits is cut to 16: 70000 - 65536 =
    // 4464.
    const struct
    {
        const char *entry;
        std::uint16_t expected;
    } cases[] = {
        {"300", 300},         {"300,5", 300}, {"75,", 75},   {"", 100},       {"abc", 100},
        {"30a", 100},         {"1.5", 100},   {",300", 100}, {"70000", 4464}, // the low 16 bits
        {"99999999999", 100},                                                 // no 32-bit integer
    };
    for (const auto &c : cases)
        EXPECT_EQ(client::queue::ResolutionOfEntry(c.entry), c.expected) << c.entry;
}

TEST(ScanQueueBuild, WholeBedWithoutMarkers)
{
    // With no markers the queue holds one area, from 0|0 to the bed's full size. Fields are split
    // by | and areas end with ;, so a decimal comma can't be mistaken for either.
    EXPECT_EQ(client::queue::BuildScanQueue({}, {300, 400}, 8.5L, 11.69L, '.'), "0|0|8.5|11.69;");
    EXPECT_EQ(client::queue::BuildScanQueue({}, {300, 400}, 8.5L, 11.69L, ','), "0|0|8,5|11,69;");
}

TEST(ScanQueueBuild, MarkersBecomeInchesUnroundedInDrawingOrder)
{
    // setCoords takes the edges as they are, and each is scaled by bed size over preview size: 30
    // * 8.5 / 300 = 0.85 across and 40 * 11.69 / 400 = 1.169 down.
    QRect first;
    first.setCoords(30, 40, 150, 200);
    QRect second;
    second.setCoords(100, 0, 200, 100);
    QRect third;
    // Edges of 300 and 400, the full preview size, give exactly the bed's 8.5 and 11.69. A right
    // edge of 299, the last pixel, would give about 8.47.
    third.setCoords(0, 300, 300, 400);
    EXPECT_EQ(client::queue::BuildScanQueue({first}, {300, 400}, 8.5L, 11.69L, '.'),
              "0.85|1.169|4.25|5.845;");
    EXPECT_EQ(client::queue::BuildScanQueue({first, second, third}, {300, 400}, 8.5L, 11.69L, ','),
              "0,85|1,169|4,25|5,845;"
              "2,83333333333333|0|5,66666666666667|2,9225;"
              "0|8,7675|8,5|11,69;");
}

TEST(ScanQueueBuild, ModeWordAndNextArea)
{
    // "ff" needs the first flag set and the second clear; the other combinations tested give "sz".
    EXPECT_EQ(client::queue::ModeWord(true, false), "ff");
    EXPECT_EQ(client::queue::ModeWord(true, true), "sz");
    EXPECT_EQ(client::queue::ModeWord(false, false), "sz");
    EXPECT_EQ(client::queue::TakeNextArea(""), std::nullopt);
    // The split is at the first semicolon, which ends up in neither part. The rest keeps its own,
    // so it can be passed in again until the queue is empty and nullopt comes back.
    const auto next = client::queue::TakeNextArea("0|0|1|2;3|4|5|6;");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->area, "0|0|1|2");
    EXPECT_EQ(next->rest, "3|4|5|6;");
    EXPECT_EQ(client::queue::StartScanLine(300, "0.85|1.169|4.25|5.845", "ff", '.'),
              "STARTSCAN;300;0.85|1.169|4.25|5.845;ff");
}

class ScanRunWindow : public clienttest::ClientFixture
{
protected:
    void SetUp() override
    {
        // Comes first, because the lines below use the form it makes.
        Create();
        form->ComboBox2->clear();
        for (const char *item : {"75", "300,5", "600"})
            form->ComboBox2->addItem(QString::fromLatin1(item));
        // The selected entry differs from the first one, so the tests can tell Preview, which uses
        // the first, from Scan, which uses the selection.
        form->ComboBox2->setCurrentIndex(1);
        // The handlers read these values besides the form's controls. The bed size feeds the inch
        // conversion, and the rest describe a window with no scanner chosen and nothing queued.
        PhysicalWidth = 8.5L;
        PhysicalHeight = 11.69L;
        LocalMode = false;
        SelectedSource = -1;
        RemoteConnected = false;
        ScanQueue.clear();
    }
    void AddMarker(int left, int top, int right, int bottom)
    {
        // Fills the next free slot without drawing anything or going through the mouse handlers.
        // The count must be below the table's size.
        Markers[static_cast<std::size_t>(MarkerCount++)].setCoords(left, top, right, bottom);
    }
    std::vector<QString> Messages() const { return messages.Messages(); }
};

TEST_F(ScanRunWindow, PreviewWithoutAScannerEmptiesTheMarkersAndQueuesNothing)
{
    AddMarker(30, 40, 150, 200);
    // Leftover text that a refused Preview must leave alone.
    ScanQueue = "left|over;";
    form->ToolButton6Click();
    // Markers, resolution and the preview flag change before the scanner check, so they keep their
    // new values even though the click is refused.
    EXPECT_EQ(MarkerCount, 0);
    EXPECT_EQ(ScanResolution, 75) << "the first entry, whatever is selected";
    EXPECT_TRUE(IsPreview);
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Select a scanner!!")});
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(ScanQueue, "left|over;");

    // A local choice without a source is no ready scanner either.
    LocalMode = true;
    // A remote connection doesn't help in local mode, where a selected source is what counts.
    // Messages weren't cleared, so the second refusal makes two.
    RemoteConnected = true;
    form->ToolButton6Click();
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(ScanRunWindow, PreviewQueuesTheWholeBedAtTheFirstResolution)
{
    RemoteConnected = true;
    // An empty list gives the same fallback of 100 as an entry that can't be read.
    form->ComboBox2->clear();
    form->ToolButton6Click();
    EXPECT_EQ(ScanResolution, 100) << "an empty list";
    EXPECT_EQ(ScanQueue, "0|0|8.5|11.69;");
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ScanRunWindow, ScanChecksTheSourceBeforeTheDestination)
{
    // Source and destination are both lacking here, so the message that appears shows which is
    // checked first.
    form->StatusBar1->SetPanelText(1, QString());
    LocalMode = true;
    form->Button5Click();
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Select a scanner!!")});
    EXPECT_FALSE(form->Timer3->isActive());

    messages.Clear();
    LocalMode = false;
    // Set beforehand, so that a refused Scan that cleared the flag would be noticed.
    IsPreview = true;
    form->Button5Click();
    EXPECT_EQ(Messages(), std::vector<QString>{LangText("m024")}) << "no destination";
    EXPECT_TRUE(IsPreview) << "nothing changes";

    messages.Clear();
    // A path alone isn't enough: its folder doesn't exist. The message begins with the language
    // text and may go on, hence the prefix test.
    form->StatusBar1->SetPanelText(1, QStringLiteral("/no/such/folder/doc.jpg"));
    form->Button5Click();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].startsWith(LangText("m035"))) << Messages()[0].toStdString();
    EXPECT_FALSE(form->Timer3->isActive());
}

TEST_F(ScanRunWindow, ScanQueuesTheMarkersAtTheSelectedResolution)
{
    // The folder is deleted when this object goes, so it has to live until the click has been
    // handled.
    const QTemporaryDir dir;
    form->StatusBar1->SetPanelText(1, dir.path() + QStringLiteral("/doc.jpg"));
    // The conversion to inches divides by the preview's size, so the expected numbers hold only at
    // 300 x 400: the second marker's top is 300 * 11.69 / 400 = 8.7675.
    form->Image1->resize(300, 400);
    AddMarker(30, 40, 150, 200);
    AddMarker(0, 300, 300, 400);
    // LocalMode and RemoteConnected are both false, and Scan still queues; Preview asks for a
    // scanner in that state.
    form->Button5Click();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ScanResolution, 300) << "300,5 counts as 300";
    EXPECT_FALSE(IsPreview);
    EXPECT_EQ(ScanQueue, "0.85|1.169|4.25|5.845;0|8.7675|8.5|11.69;");
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(MarkerCount, 2) << "Scan keeps the markers";
}

TEST_F(ScanRunWindow, EveryClickOnAModeButtonSwitchesTheMode)
{
    ASSERT_TRUE(form->ToolButton10->isChecked());
    // Clicking the button that is already down releases it and presses the other, where an
    // ordinary exclusive pair would stay as it is. Clicking the one that is up, as further below,
    // selects it in the usual way.
    form->ToolButton10->click(); // colour, already down
    EXPECT_TRUE(form->ToolButton11->isChecked());
    EXPECT_FALSE(form->ToolButton10->isChecked());
    form->ToolButton11->click(); // grey, already down
    EXPECT_FALSE(form->ToolButton11->isChecked());
    EXPECT_TRUE(form->ToolButton10->isChecked());
    form->ToolButton11->click();
    EXPECT_TRUE(form->ToolButton11->isChecked());
    form->ToolButton10->click();
    EXPECT_TRUE(form->ToolButton10->isChecked());
    EXPECT_FALSE(form->ToolButton11->isChecked());
}

TEST_F(ScanRunWindow, TimerWithAnEmptyQueueStopsTheIndicator)
{
    form->StartBusyIndicator();
    ASSERT_NE(form->BusyThread(), nullptr);
    // Started so that finding it inactive afterwards proves the handler stopped it. The handler is
    // then called directly instead of waiting for the interval.
    form->Timer3->start();
    form->Timer3Timer();
    EXPECT_FALSE(form->Timer3->isActive()) << "one-shot";
    // The thread object must still exist after the handler returns; what is checked is its
    // termination flag, not that it has finished.
    EXPECT_TRUE(form->BusyThread()->Terminated());
}

} // namespace
