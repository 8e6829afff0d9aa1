/*
 * Runs the scan preparation steps against a recording source that turns requests into lines of
 * text, so one comparison covers which requests were made, their values and their order. A test
 * sets the source's switches first, calls one scansetup function and then compares the log.
 * Transfer events go the other way: the test raises them on a TTwainManager and a logging window
 * receives them. The choices of file format, file name and stored source are checked by tables of
 * inputs and results.
 */
#include "shared/scansetup.h"

#include <QImage>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace twain;
using Calls = std::vector<std::string>;

// Writes down every request in order; refuses what it is told to.
class RecordingSource : public TTwainSource
{
public:
    RecordingSource(std::string family, std::string name)
    {
        identity_.ProductFamily = std::move(family);
        identity_.ProductName = std::move(name);
    }

    const TTwainIdentity &Identity() const override { return identity_; }
    bool Loaded() const override { return loaded_; }
    void SetLoaded(bool open) override
    {
        loaded_ = open;
        calls.push_back(open ? "open" : "close");
    }
    // Reads find no value and leave no entry in calls, so the code under test may query without
    // changing the expected lists.
    std::optional<CapabilityValues> GetCapability(std::uint16_t) const override
    {
        return std::nullopt;
    }
    std::uint16_t SetCapability(std::uint16_t capability, long double value) override
    {
        std::ostringstream call;
        // The capability is written in lower-case hex without a prefix, the value with the
        // stream's usual six significant digits: 0x1118 and 150.5 give "set 1118=150.5".
        call << "set " << std::hex << capability << std::dec << '=' << value;
        calls.push_back(call.str());
        // The entry is already logged, so a refused request still appears. Only file transfer can
        // be refused; the native mode asked for next succeeds.
        const bool refused = capability == ICAP_XFERMECH && value == TWSX_FILE && refuseFile;
        return refused ? TWRC_FAILURE : TWRC_SUCCESS;
    }
    bool GetPhysicalWidth(long double &) const override { return false; }
    bool GetPhysicalHeight(long double &) const override { return false; }
    std::uint16_t TransferMode() const override { return TWSX_NATIVE; }
    std::uint16_t SetImageLayoutFrame(double left, double top, double right, double bottom) override
    {
        std::ostringstream call;
        call << "frame " << left << ' ' << top << ' ' << right << ' ' << bottom;
        calls.push_back(call.str());
        return TWRC_SUCCESS;
    }
    std::uint16_t SetupFileTransfer(const std::string &, std::uint16_t) override
    {
        calls.push_back("file transfer");
        return TWRC_SUCCESS;
    }
    bool EnableSource(bool showUI, bool modal) override
    {
        calls.push_back(std::string("enable ") + (showUI ? "ui " : "no-ui ") +
                        (modal ? "modal" : "modeless"));
        return enables;
    }
    bool Enabled() const override { return false; }
    void SetOfferedTransferMechanisms(std::vector<std::uint16_t>) override {}
    void SetOfferedFileFormats(std::vector<std::uint16_t>) override {}

    Calls calls;
    bool refuseFile = false;
    bool enables = true;

private:
    TTwainIdentity identity_;
    bool loaded_ = false;
};

// Capability numbers as the recording writes them.
const std::string XferMech = "set 103=";
const std::string BitDepth = "set 112b=";
const std::string PixelType = "set 101=";
const std::string Units = "set 102=";
const std::string XRes = "set 1118=";
const std::string YRes = "set 1119=";
const std::string Indicators = "set 100b=";

TEST(ReopenForTransfer, EveryScanStartsFromAFreshSourceAndFallsBackToNative)
{
    const struct
    {
        const char *name;
        bool refuseFile;
        Calls expected;
    } cases[] = {
        {"file accepted", false, {"close", "open", XferMech + "1"}},
        {"file refused", true, {"close", "open", XferMech + "1", XferMech + "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The source starts out closed, yet "close" is expected first: the reopening does not
        // depend on whether it was open. After a refusal "set 103=1" is followed by "set 103=0",
        // from file to native transfer.
        RecordingSource source("", "");
        source.refuseFile = c.refuseFile;
        scansetup::ReopenForTransfer(source);
        EXPECT_EQ(source.calls, c.expected);
        EXPECT_TRUE(source.Loaded());
    }
}

TEST(SetScanSettings, ColourUnitsResolutionAndIndicatorsInOrder)
{
    // The requests that come before the resolution: 8 bits and grey, or 24 bits and RGB, then
    // inches as the unit. A refused resolution leaves exactly these behind.
    const Calls greyTail = {BitDepth + "8", PixelType + "1", Units + "0"};
    const Calls colourTail = {BitDepth + "24", PixelType + "2", Units + "0"};
    // Takes the list by value, so the shared beginnings stay as they are. The one resolution goes
    // to both axes, and switching the indicators off comes last.
    const auto withResolution = [](Calls calls, const std::string &dpi) {
        calls.insert(calls.end(), {XRes + dpi, YRes + dpi, Indicators + "0"});
        return calls;
    };
    const struct
    {
        const char *name;
        bool grey;
        // Accepted from 1 to 32767, both included. Not-a-number fails every ordered comparison, so
        // a test of the form "below 1 or above 32767" would let it through; the range has to be
        // asked for positively.
        long double resolution;
        bool accepted;
        Calls expected;
    } cases[] = {
        {"grey 300", true, 300, true, withResolution(greyTail, "300")},
        {"colour 150.5", false, 150.5L, true, withResolution(colourTail, "150.5")},
        {"lowest", false, 1, true, withResolution(colourTail, "1")},
        {"highest", true, 32767, true, withResolution(greyTail, "32767")},
        // Colour and units are set before the resolution is looked at.
        {"below 1", true, 0.5L, false, greyTail},
        {"zero", false, 0, false, colourTail},
        {"negative", false, -300, false, colourTail},
        {"above 32767", true, 32768, false, greyTail},
        {"not a number", false, std::numeric_limits<long double>::quiet_NaN(), false, colourTail},
        {"infinite", false, std::numeric_limits<long double>::infinity(), false, colourTail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSource source("", "");
        EXPECT_EQ(scansetup::SetScanSettings(source, c.grey, c.resolution), c.accepted);
        EXPECT_EQ(source.calls, c.expected);
    }
}

TEST(SetFrameAndEnable, WiaSourcesTakeWidthAndHeightAndTheSourceShowsNoWindow)
{
    const struct
    {
        const char *name;
        // Either text may mark a WIA source, whatever the case of its letters: "my Wia" as family
        // or "wia-Acme" as name.
        std::string family, product;
        bool enables;
        // The frame given is left 1, top 2, right 5, bottom 7. WIA sources get the size in place
        // of the far corner: 5 - 1 = 4 and 7 - 2 = 5. The frame must be set before the source is
        // enabled.
        Calls expected;
    } cases[] = {
        {"plain", "Flatbeds", "Acme", true, {"frame 1 2 5 7", "enable no-ui modeless"}},
        {"wia family", "my Wia", "Acme", true, {"frame 1 2 4 5", "enable no-ui modeless"}},
        {"wia name", "Flatbeds", "wia-Acme", true, {"frame 1 2 4 5", "enable no-ui modeless"}},
        {"cannot be enabled",
         "Flatbeds",
         "Acme",
         false,
         {"frame 1 2 5 7", "enable no-ui modeless"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSource source(c.family, c.product);
        source.enables = c.enables;
        EXPECT_EQ(scansetup::SetFrameAndEnable(source, {1, 2, 5, 7}), c.enables);
        EXPECT_EQ(source.calls, c.expected);
    }
}

CapabilityValues Formats(std::uint16_t container, std::vector<std::string> items)
{
    CapabilityValues values;
    values.Container = container;
    values.Items = std::move(items);
    return values;
}

TEST(ChooseFileFormat, JfifOnlyFromAnEnumerationThatOffersIt)
{
    const struct
    {
        const char *name;
        // An empty optional is a failed read and falls back to BMP. Items are compared as whole
        // texts, so "40" and "04" are not the "4" that stands for JFIF.
        std::optional<CapabilityValues> formats;
        bool jfif;
    } cases[] = {
        {"BMP and JFIF", Formats(TWON_ENUMERATION, {"2", "4"}), true},
        {"JFIF alone", Formats(TWON_ENUMERATION, {"4"}), true},
        {"BMP alone", Formats(TWON_ENUMERATION, {"2"}), false},
        {"no item", Formats(TWON_ENUMERATION, {}), false},
        {"a text that only begins with 4", Formats(TWON_ENUMERATION, {"2", "40"}), false},
        {"a text with a leading zero", Formats(TWON_ENUMERATION, {"04"}), false},
        {"one value", Formats(TWON_ONEVALUE, {"4"}), false},
        {"array", Formats(TWON_ARRAY, {"2", "4"}), false},
        {"failed read", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const scansetup::FileFormat chosen = scansetup::ChooseFileFormat(c.formats);
        EXPECT_EQ(chosen.extension, c.jfif ? ".jpg" : ".bmp");
        EXPECT_EQ(chosen.format, c.jfif ? TWFF_JFIF : TWFF_BMP);
    }
}

TEST(WithJpegExtension, ReplacesOnlyTheFileNamesExtension)
{
    // Only a dot behind the last slash counts, and only the last such dot. A name that is all
    // extension loses it, "/t/.bmp" becoming "/t/.jpg", where std::filesystem's replace_extension
    // would give "/t/.bmp.jpg".
    const struct
    {
        const char *path, *expected;
    } cases[] = {
        {"/t/sctmp.bmp", "/t/sctmp.jpg"},
        {"/t/temp.jpg", "/t/temp.jpg"},
        {"/t/a.b.bmp", "/t/a.b.jpg"},
        {"/t.d/temp", "/t.d/temp.jpg"},
        {"/t/.bmp", "/t/.jpg"},
        {"temp.bmp", "temp.jpg"},
        {"temp", "temp.jpg"},
        {"", ".jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scansetup::WithJpegExtension(c.path), c.expected) << c.path;
}

TEST(FindStoredSource, TheLastExactMatchWins)
{
    // "Acme" stands at 0 and 2, and 2 is the answer. Case and trailing blanks count, and -1 means
    // no match.
    const std::vector<std::string> names = {"Acme", "Noname", "Acme", "acme"};
    const struct
    {
        const char *stored;
        int expected;
    } cases[] = {
        {"Acme", 2}, {"Noname", 1}, {"acme", 3}, {"Acme ", -1}, {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scansetup::FindStoredSource(names, c.stored), c.expected) << c.stored;
    // An empty stored name is no special case: it matches an empty entry, and gives -1 in the
    // table because that list has none.
    EXPECT_EQ(scansetup::FindStoredSource({"", "x"}, ""), 0) << "an unnamed source";
    EXPECT_EQ(scansetup::FindStoredSource({}, "Acme"), -1);
}

// Stands in for a window: notes which handler got what.
struct HandlerLog
{
    // The struct has no base, so ConnectTransferEvents has to find these methods by name; renaming
    // one or changing its parameters here breaks the connection.
    void Twain1SourceSetupFileXfer(TTwainManager *sender, int index)
    {
        Note(sender, "setup " + std::to_string(index));
    }
    void Twain1SourceFileTransfer(TTwainManager *sender, int index, const std::string &file,
                                  std::uint16_t format, bool &cancel)
    {
        Note(sender, "file " + std::to_string(index) + ' ' + file + ' ' + std::to_string(format));
        // Cancel is a reference. Setting it here lets the test see whether the caller's own
        // variable is reached through the connection.
        cancel = true;
    }
    void Twain1TwainAcquire(TTwainManager *sender, int index, const QImage &image, bool &cancel)
    {
        Note(sender, "acquire " + std::to_string(index) + ' ' + std::to_string(image.width()));
        cancel = true;
    }
    void Twain1AcquireError(TTwainManager *sender, int index, std::uint16_t errorCode,
                            std::uint16_t additional)
    {
        Note(sender, "error " + std::to_string(index) + ' ' + std::to_string(errorCode) + ' ' +
                         std::to_string(additional));
    }
    void Twain1AcquireCancel(TTwainManager *sender, int index)
    {
        Note(sender, "cancel " + std::to_string(index));
    }
    void Note(TTwainManager *sender, const std::string &what)
    {
        calls.push_back((sender == expectedSender ? "" : "other sender: ") + what);
    }

    TTwainManager *expectedSender = nullptr;
    Calls calls;
};

TEST(ConnectTransferEvents, EachEventReachesItsHandlerWithItsArguments)
{
    TTwainManager manager;
    HandlerLog window;
    window.expectedSender = &manager;
    scansetup::ConnectTransferEvents(manager, window);

    bool fileCancel = false;
    bool acquireCancel = false;
    // Each event has its own index, so a crossed connection would show up in the list. The error
    // event carries return code 1 and condition code 20, written in that order.
    manager.OnSourceSetupFileXfer(&manager, 1);
    manager.OnSourceFileTransfer(&manager, 2, "/t/temp.bmp", TWFF_BMP, fileCancel);
    manager.OnTwainAcquire(&manager, 3, QImage(7, 5, QImage::Format_RGB32), acquireCancel);
    manager.OnAcquireError(&manager, 4, TWRC_FAILURE, TWCC_PAPERJAM);
    manager.OnAcquireCancel(&manager, 5);

    EXPECT_EQ(window.calls, (Calls{"setup 1", "file 2 /t/temp.bmp 2", "acquire 3 7", "error 4 1 20",
                                   "cancel 5"}));
    EXPECT_TRUE(fileCancel) << "a handler's Cancel goes back to the layer";
    EXPECT_TRUE(acquireCancel);
}

} // namespace
