// The server search dialog on loopback ports: the probe it sends, the replies
// it lists, Select and Cancel, the bar, and a listener that cannot be bound.
#include "client/gridcursor.h"
#include "platform/net/udpclient.h"
#include "platform/net/udpserver.h"
#include "platform/progressbar.h"
#include "tests/client/clientfixture.h"

#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <mutex>
#include <vector>

using namespace client;

using namespace clienttest;

namespace {

// A probe and a reply header differ only in their first byte, 00 against 99, so a listener has to
// compare that byte to tell them apart.
const QByteArray Probe = QByteArray::fromHex("00107060");
const QByteArray Header = QByteArray::fromHex("99107060");

// A scan server's discovery side on a loopback port: records the probes and
// answers the dialog's listener when asked.
class FakeServer
{
public:
    // Port 0 lets the system choose a free port, which is why Port() asks the bound socket for its
    // number.
    FakeServer()
        : server_(0, [this](const QByteArray &bytes, const std::string &, quint16) {
              probes_.push_back(bytes);
          })
    {
        server_.SetActive(true);
        sender_.SetActive(true);
    }
    int Port() const { return server_.BoundPort(); }
    const std::vector<QByteArray> &Probes() const { return probes_; }
    // The reply leaves from sender_, not from the probed socket, so the dialog sees a source port
    // other than the one it probed.
    bool Send(int port, const QByteArray &bytes)
    {
        return sender_.SendBuffer("127.0.0.1", port, bytes);
    }

private:
    // Declared before server_, so the list exists before the handler can run and is destroyed only
    // after the server is gone.
    std::vector<QByteArray> probes_;
    platform::TIdUDPServer server_;
    platform::TIdUDPClient sender_;
};

class Search : public ClientFixture
{
protected:
    // Start() comes first because the lines after it dereference SearchF. Both sockets are
    // redirected before any show(), since showing the dialog is what sends the probe and binds the
    // listener.
    Search()
    {
        Start();
        SearchF->SetProbeHost("127.0.0.1");
        SearchF->IdUDPClient1.SetPort(fake.Port());
        SearchF->IdUDPServer1.SetDefaultPort(0); // a free port, read after showing
    }
    // This body runs before the members are destroyed, so the dialog has closed its listener and
    // stopped its timers by the time fake goes away.
    ~Search() override
    {
        if (SearchF != nullptr)
            SearchF->hide();
    }
    // Meaningful only after show(): with default port 0 the number is settled when the listener
    // binds, and it may differ at the next opening.
    int ListenPort() const { return SearchF->IdUDPServer1.BoundPort(); }
    int Rows() const { return SearchF->NextGrid1->rowCount(); }
    QString Cell(int row, int column) const
    {
        return client::TGridCursor::Of(*SearchF->NextGrid1).Text(row, column);
    }
    // Sends a reply and waits until its row is listed.
    void Reply(const QByteArray &text, int expectedRows)
    {
        // A failing ASSERT leaves only this helper, so the calling test still goes on to its next
        // line.
        ASSERT_TRUE(fake.Send(ListenPort(), Header + text));
        ASSERT_TRUE(Eventually([&] { return Rows() == expectedRows; }));
    }

    FakeServer fake;
};

TEST_F(Search, ShowingProbesOnceAndListensOnlyWhileShown)
{
    EXPECT_FALSE(SearchF->IdUDPServer1.Active());
    SearchF->show();
    EXPECT_TRUE(SearchF->IdUDPServer1.Active());
    EXPECT_FALSE(SearchF->Button1->isEnabled());
    EXPECT_FALSE(SearchF->IdUDPClient1.BroadcastEnabled()) << "on only around the send";
    EXPECT_TRUE(SearchF->Timer1->isActive() && SearchF->Timer2->isActive());
    EXPECT_EQ(SearchF->QProgressBar1->value(), 0);
    // The probe crosses a real socket and arrives some time after show() returns, hence the wait.
    ASSERT_TRUE(Eventually([&] { return !fake.Probes().empty(); }));
    EXPECT_EQ(fake.Probes().front(), Probe);

    // Calling the timer's slot directly gives the second probe without waiting for the interval.
    SearchF->Timer1Timer();
    ASSERT_TRUE(Eventually([&] { return fake.Probes().size() == 2; }));
    EXPECT_EQ(fake.Probes().back(), Probe);

    SearchF->hide();
    EXPECT_FALSE(SearchF->IdUDPServer1.Active());
    EXPECT_FALSE(SearchF->Timer1->isActive() || SearchF->Timer2->isActive());
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(Search, RepliesAreListedOncePerAddressWithTheirFirstDescription)
{
    SearchF->show();
    Reply("Office  (Noname frontend-tester)", 1);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Office  (Noname frontend-tester)"));
    EXPECT_TRUE(SearchF->Button1->isEnabled()) << "enabled with the first reply";

    // A changed description, a probe and a foreign header add nothing; a reply
    // from another address sent after them shows that they were handled.
    ASSERT_TRUE(fake.Send(ListenPort(), Header + "Renamed"));
    ASSERT_TRUE(fake.Send(ListenPort(), Probe));
    ASSERT_TRUE(fake.Send(ListenPort(), QByteArray::fromHex("99107061") + "x"));
    ASSERT_TRUE(fake.Send(ListenPort(), QByteArray::fromHex("991070")));
    SearchF->IdUDPServer1UDPRead(Header + "Second", "127.0.0.2");
    ASSERT_TRUE(Eventually([&] { return Rows() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Office  (Noname frontend-tester)"));
}

TEST_F(Search, TheHandlerListsByExactAddress)
{
    SearchF->show();
    const struct
    {
        QByteArray datagram;
        std::string from;
        int rows;
        const char *why;
    } cases[] = {
        {Header + "First", "10.0.0.1", 1, "a new server"},
        {Header + "Longer", "10.0.0.10", 2, "an address that begins with a listed one"},
        {Header + "Again", "10.0.0.1", 2, "a listed address"},
        {Header, "10.0.0.2", 3, "the header alone"},
        {Probe, "10.0.0.3", 3, "a probe"},
        {QByteArray::fromHex("9910"), "10.0.0.4", 3, "shorter than the header"},
        {QByteArray::fromHex("9810706041"), "10.0.0.5", 3, "another header"},
    };
    for (const auto &c : cases) {
        SearchF->IdUDPServer1UDPRead(c.datagram, c.from);
        EXPECT_EQ(Rows(), c.rows) << c.why;
    }
    EXPECT_EQ(Cell(0, 0), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("First"));
    EXPECT_EQ(Cell(1, 0), QStringLiteral("10.0.0.10"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("Longer"));
    EXPECT_EQ(Cell(2, 0), QStringLiteral("10.0.0.2"));
    // A datagram of just the four header bytes is a valid reply: it gets a row whose description
    // is empty, while anything shorter is dropped.
    EXPECT_EQ(Cell(2, 1), QString()) << "an empty description";
}

TEST_F(Search, ALongReplyIsListedCutToTheBuffer)
{
    SearchF->show();
    const QByteArray text(200, 'd');
    Reply(text, 1);
    // Of the 200 characters sent 97 remain, which makes 101 bytes together with the 4-byte header.
    // The row is still added; an overlong reply is cut, not refused.
    EXPECT_EQ(Cell(0, 1), QString(97, QLatin1Char('d')));
}

// Edit2Click() runs the dialog modally and returns only once it is closed. The actions inside it
// must therefore be registered with WhenModal beforehand, or nothing would press a button.
TEST_F(Search, SelectWritesTheSelectedAddressCancelWritesNothing)
{
    ScanchF->Edit2->setText(QStringLiteral("before"));
    // Cancel: the address field keeps its text.
    WhenModal([](QWidget &) {
        SearchF->IdUDPServer1UDPRead(Header + "A", "10.0.0.7");
        SearchF->Button2->click();
    });
    ScanchF->Edit2Click();
    EXPECT_EQ(ScanchF->Edit2->text(), QStringLiteral("before"));
    EXPECT_FALSE(SearchF->isVisible());

    // The first row counts as selected without a click.
    WhenModal([](QWidget &) {
        // The previous round listed this address too, but every opening starts with an empty grid,
        // so it becomes row 0 again.
        SearchF->IdUDPServer1UDPRead(Header + "A", "10.0.0.7");
        SearchF->Button1->click();
    });
    ScanchF->Edit2Click();
    EXPECT_EQ(ScanchF->Edit2->text(), QStringLiteral("10.0.0.7"));

    // The user's selection stays on its row while replies come.
    WhenModal([](QWidget &) {
        SearchF->IdUDPServer1UDPRead(Header + "A", "10.0.0.7");
        SearchF->IdUDPServer1UDPRead(Header + "B", "10.0.0.8");
        // SelectCell takes the column before the row, the reverse of Text(row, column). (0, 1) is
        // thus the second row, 10.0.0.8.
        client::TGridCursor::Of(*SearchF->NextGrid1).SelectCell(0, 1);
        // Servers answer each probe, so listed addresses report again while the user is choosing.
        // These repeats must neither add rows nor move the selection back to the first one.
        SearchF->IdUDPServer1UDPRead(Header + "A", "10.0.0.7");
        SearchF->IdUDPServer1UDPRead(Header + "B", "10.0.0.8");
        SearchF->Button1->click();
    });
    ScanchF->Edit2Click();
    EXPECT_EQ(ScanchF->Edit2->text(), QStringLiteral("10.0.0.8"));
    EXPECT_FALSE(SearchF->IdUDPServer1.Active());
}

TEST_F(Search, ReopeningStartsEmpty)
{
    SearchF->show();
    Reply("First opening", 1);
    SearchF->hide();
    // Hiding closes the listener but leaves the rows alone; the clearing happens in the next
    // show().
    EXPECT_EQ(Rows(), 1) << "kept unseen while hidden";

    SearchF->show();
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(SearchF->Button1->isEnabled());
    EXPECT_EQ(SearchF->QProgressBar1->value(), 0);
    // The same address is accepted again, which shows that the duplicate check starts afresh along
    // with the grid.
    Reply("Second opening", 1);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Second opening"));
}

TEST_F(Search, TheBarCyclesOneToFifteen)
{
    SearchF->show();
    std::vector<int> positions;
    // 31 steps cover two full cycles and the start of a third. The loop handles no events, so the
    // running Timer2 adds no ticks of its own.
    for (int step = 0; step < 31; ++step) {
        SearchF->Timer2Timer();
        positions.push_back(SearchF->QProgressBar1->value());
    }
    std::vector<int> expected;
    // Step 0 gives 1, step 14 gives 15 and step 15 wraps to 1. The value 0 is never reached by a
    // tick; it is only the state right after opening.
    for (int step = 0; step < 31; ++step)
        expected.push_back(step % 15 + 1);
    EXPECT_EQ(positions, expected);
}

TEST_F(Search, TheBarIsABlockBarOfTenPixelBlocksWithOnePixelSpaces)
{
    SearchF->show();
    platform::TQProgressBar &bar = *SearchF->QProgressBar1;
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.isTextVisible());
    EXPECT_TRUE(bar.toolTip().isEmpty());
    EXPECT_EQ(bar.BlockSize(), 10);
    EXPECT_EQ(bar.BlockSpace(), 1);
    EXPECT_EQ(bar.BarColor(), QColor(166, 202, 240));
    EXPECT_EQ(bar.ShapeColor(), QColor(0, 60, 116));
    // 157 px inside the frame: full blocks only, so the last step shows 14.
    for (const auto &[position, blocks] :
         {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}, std::pair{15, 14}}) {
        SCOPED_TRACE(position);
        bar.setValue(position);
        // With 15 as the full 157 px, position 2 fills about 20.9 px. Two blocks and their space
        // need 21, so one block shows. Position 3 fills 31.4 px, short of the 32 for three blocks,
        // so two show.
        EXPECT_EQ(bar.FullBlocks(), blocks);
        const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(QColor(image.pixel(80, 0)), QColor(0, 60, 116)) << "the frame";
        for (int x = 2; x < 159; ++x) {
            const int offset = x - 2;
            // Each block with its space takes 11 px: offsets 0 to 9 are coloured, 10 is the space
            // and 11 starts the next block. At 14 blocks the last coloured offset is 152 and the
            // remaining pixels stay white.
            const bool inBlock = offset / 11 < blocks && offset % 11 < 10;
            ASSERT_EQ(QColor(image.pixel(x, 4)),
                      inBlock ? QColor(166, 202, 240) : QColor(Qt::white))
                << "at x " << x;
        }
    }
}

// A text cut by its column shows whole as the cell's hint; a text that fits
// shows none. Both columns do so.
TEST_F(Search, ACutTextShowsWholeAsTheCellsHint)
{
    SearchF->show();
    const QString longText = QStringLiteral("Scanner in the back office of the second floor  "
                                            "(Noname frontend-tester with a long product name)");
    // A tooltip that looks like markup is rendered as rich text, which would swallow the tags. The
    // expected hint is therefore escaped, and its pre style keeps the spacing.
    const QString markup = QStringLiteral("<b>bold</b> & more text than the column has room for, "
                                          "much more than it can show");
    SearchF->IdUDPServer1UDPRead(Header + "Short", "10.0.0.1");
    SearchF->IdUDPServer1UDPRead(Header + longText.toLocal8Bit(), "10.0.0.2");
    SearchF->IdUDPServer1UDPRead(Header + markup.toLocal8Bit(), "10.0.0.3");
    TNextGrid &grid = *SearchF->NextGrid1;
    grid.setColumnWidth(0, 40); // narrower than an address
    // Lets the grid settle after the width change, before cell rectangles are taken from it.
    QCoreApplication::processEvents();

    const struct
    {
        int row;
        int column;
        bool cut;
        QString hint;
    } cases[] = {
        {0, 1, false, QString()},
        {1, 1, true, longText},
        {2, 1, true,
         QStringLiteral("<p style='white-space:pre'>") + markup.toHtmlEscaped() +
             QStringLiteral("</p>")},
        {0, 0, true, QStringLiteral("10.0.0.1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        EXPECT_EQ(grid.TextCut(c.row, c.column), c.cut);
        QToolTip::hideText(); // goes after a short delay
        // A hint still visible from the previous case would make the visibility check below pass
        // or fail for the wrong reason.
        ASSERT_TRUE(Eventually([] { return !QToolTip::isVisible(); }));
        const QPoint at = grid.visualRect(grid.model()->index(c.row, c.column)).center();
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        // sendEvent delivers at once, so the hint can be checked on the next line without waiting
        // for the hover delay.
        QCoreApplication::sendEvent(grid.viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), c.cut);
        if (c.cut) {
            EXPECT_EQ(QToolTip::text(), c.hint);
        }
    }
    QToolTip::hideText();
}

TEST_F(Search, AListenerThatCannotBindIsReportedAndCancelStillCloses)
{
    // Holds a port for the whole test; giving that port to the dialog makes its bind fail on
    // showing.
    platform::TIdUDPServer taken(0, {});
    ASSERT_TRUE(taken.SetActive(true));
    SearchF->IdUDPServer1.SetDefaultPort(taken.BoundPort());

    bool shown = false, idle = false;
    WhenModal([&](QWidget &) {
        ASSERT_TRUE(Eventually([&] { return !messages.Messages().empty(); }));
        // Recorded while the dialog is open: once it has closed, it is hidden and its timers are
        // stopped in any case, so checks after exec() would prove nothing.
        shown = SearchF->isVisible();
        idle = !SearchF->Timer1->isActive() && !SearchF->Timer2->isActive();
        SearchF->Button2->click();
    });
    SearchF->exec();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(idle) << "no probe and no timer after the failing step";
    // No probe went out, so the listener has to be bound before the first probe is sent.
    EXPECT_TRUE(fake.Probes().empty());
    EXPECT_FALSE(SearchF->isVisible());
    EXPECT_FALSE(SearchF->IdUDPServer1.Active());
}

} // namespace
