/*
 * Turns the markers, or the whole bed, into a text queue of scan areas and starts them one at a
 * time. The two start buttons set the resolution and the preview flag, fill the queue and start a
 * timer; each tick takes one area off the front and scans it on a local source or sends it to the
 * server. A tick that finds the queue empty stops the busy indicator. The free functions hold the
 * rules without touching the window.
 */
#include "client/queue.h"

#include "client/saving.h"
#include "client/scan.h"
#include "platform/locale.h"
#include "platform/messagebox.h"
#include "shared/numberparse.h"
#include "shared/protocol.h"
#include "shared/rutinok.h"
#include "shared/scanforms.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cstdio>

namespace client::queue {

using scanforms::FormatGeneral;

// An entry starting with 300 before its comma gives 300; 70000 does not fit 16 bits and gives
// 70000 - 65536 = 4464.
std::uint16_t ResolutionOfEntry(const std::string &entry)
{
    const std::optional<std::int32_t> value = numberparse::ParseInteger(
        rutinok::GetField(entry, ',', 1), {numberparse::Blanks::LeadingSpaces});
    if (!value)
        return 100;
    // The low 16 bits, as the 16-bit variable keeps them.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFFu);
}

std::string WholeBedArea(long double width, long double height, char decimalSeparator)
{
    return "0|0|" + FormatGeneral(width, decimalSeparator) + "|" +
           FormatGeneral(height, decimalSeparator) + ";";
}

// Each axis has its own scale. With a bed 8.5 inches wide and a preview of 425 pixels, kx is 0.02,
// so a marker from 100 to 200 becomes 2 to 4 inches.
std::string BuildScanQueue(const std::vector<QRect> &markers, QSize preview, long double width,
                           long double height, char decimalSeparator)
{
    if (markers.empty())
        return WholeBedArea(width, height, decimalSeparator);
    const long double kx = width / preview.width();
    const long double ky = height / preview.height();
    const auto number = [decimalSeparator](long double v) {
        return FormatGeneral(v, decimalSeparator);
    };
    std::string queue;
    for (const QRect &m : markers) {
        // The table keeps the corners as drawn (QRect coordinates), not a width.
        queue += number(m.left() * kx) + "|" + number(m.top() * ky) + "|" + number(m.right() * kx) +
                 "|" + number(m.bottom() * ky) + ";";
    }
    return queue;
}

std::string ModeWord(bool greyDown, bool isPreview)
{
    return std::string(greyDown && !isPreview ? wire::GreyMode : wire::ColourMode);
}

std::optional<NextArea> TakeNextArea(const std::string &queue)
{
    if (queue.empty())
        return std::nullopt;
    // Each area ends in a semicolon, so "A;B;" gives "A" with rest "B;", then "B" with an empty
    // rest, then none. Text without a semicolon is taken whole as the last area.
    const std::size_t end = queue.find(';');
    if (end == std::string::npos)
        return NextArea{queue, std::string()};
    return NextArea{queue.substr(0, end), queue.substr(end + 1)};
}

std::string StartScanLine(long double resolution, const std::string &area, const std::string &mode,
                          char decimalSeparator)
{
    return wire::BuildLine(
        {wire::StartScan, FormatGeneral(resolution, decimalSeparator), area, mode});
}

bool ScannerReady(bool localMode, int selectedSource, bool remoteConnected)
{
    return localMode ? selectedSource >= 0 : remoteConnected;
}

} // namespace client::queue

using namespace client;

void client::BuildScanQueue()
{
    const int count = std::clamp(MarkerCount, 0, client::MarkerTableSize);
    const std::vector<QRect> markers(Markers.begin(), Markers.begin() + count);
    const QSize preview = ScanF != nullptr ? ScanF->Image1->size() : QSize();
    ScanQueue = client::queue::BuildScanQueue(markers, preview, PhysicalWidth, PhysicalHeight,
                                              platform::LocaleDecimalSeparator());
}

// A preview uses the first resolution in the list, whichever is selected. The markers are dropped
// and IsPreview is set before the readiness check, so both changes stay even when the scan is
// refused.
void TScanF::ToolButton6Click()
{
    // The outlines stay on the screen until the new preview is drawn.
    MarkerCount = 0;
    ScanResolution = client::queue::ResolutionOfEntry(
        ComboBox2->count() > 0 ? ComboBox2->itemText(0).toLocal8Bit().toStdString()
                               : std::string());
    IsPreview = true;
    if (client::queue::ScannerReady(LocalMode, SelectedSource, RemoteConnected)) {
        ScanQueue = client::queue::WholeBedArea(PhysicalWidth, PhysicalHeight,
                                                platform::LocaleDecimalSeparator());
        Timer3->start();
    } else {
        platform::ShowMessage(LangText("m016") + QStringLiteral("!!"), this);
    }
}

// Both checks come before the first change, so a refused start leaves the resolution, IsPreview
// and the queue as they were.
void TScanF::Button5Click()
{
    if (LocalMode && SelectedSource == -1) {
        platform::ShowMessage(LangText("m016") + QStringLiteral("!!"), this);
        return;
    }
    if (!CheckDestination())
        return;
    ScanResolution = client::queue::ResolutionOfEntry(
        ComboBox2->currentIndex() >= 0 ? ComboBox2->currentText().toLocal8Bit().toStdString()
                                       : std::string());
    IsPreview = false;
    BuildScanQueue();
    StartScanQueueNames();
    Timer3->start();
}

void TScanF::ToolButton11Click()
{
    ToolButton11->setChecked(!ToolButton11->isChecked());
    ToolButton10->setChecked(!ToolButton11->isChecked());
}

void TScanF::Timer3Timer()
{
    // The timer is stopped first so that one start yields one area. The shortened queue is stored
    // before the scan begins, so a later tick goes on with the next area.
    Timer3->stop();
    const std::string mode = client::queue::ModeWord(ToolButton11->isChecked(), IsPreview);
    if (const std::optional<client::queue::NextArea> next =
            client::queue::TakeNextArea(ScanQueue)) {
        ScanQueue = next->rest;
        StartScan(next->area, mode, ScanResolution);
    } else {
        thvege();
    }
}

void TScanF::StartScan(const std::string &area, const std::string &mode, long double resolution)
{
    StartBusyIndicator();
    if (LocalMode)
        StartLocalScan(area, mode, resolution);
    else
        SendCommand(client::queue::StartScanLine(resolution, area, mode,
                                                 platform::LocaleDecimalSeparator()));
}

// Call once, since a second set of connections would run each handler twice and the two mode
// switches would cancel out.
void TScanF::ConnectScanRun()
{
    connect(ToolButton6, &QToolButton::clicked, this, &TScanF::ToolButton6Click);
    connect(ToolButton7, &QToolButton::clicked, this, &TScanF::Button5Click);
    // The two mode buttons follow the handler's rule alone: a click on the
    // button already down switches too, which an exclusive group would refuse.
    if (QButtonGroup *group = ToolButton11->group())
        group->setExclusive(false);
    // Either button flips the pair. With ToolButton11 down, a click on it raises it, the lambda
    // puts it down again, and the handler then raises it and lowers ToolButton10. setChecked does
    // not emit clicked, so this does not recurse.
    for (QToolButton *button : {ToolButton11, ToolButton10}) {
        connect(button, &QToolButton::clicked, this, [this, button] {
            // Undo the button's own toggle; the handler decides both states.
            button->setChecked(!button->isChecked());
            ToolButton11Click();
        });
    }
    connect(Timer3, &QTimer::timeout, this, &TScanF::Timer3Timer);
    ConnectLocalScan();
}
