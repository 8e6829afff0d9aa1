// The layer against SANE's virtual test scanner (two devices, 1..1200 dpi in
// steps of 1, a 200 x 200 mm bed), as the test configuration sets it up.
#include "platform/locale.h"
#include "platform/twain/sanesource.h"
#include "platform/twain/twain.h"
#include "shared/capvalues.h"
#include "tests/twain/describe.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace twain;
using twaintest::Describe;

namespace {

// The bed's 200 mm in inches, about 7.874016, left unrounded so that a source's FIX32 answer can
// be measured against the true size.
constexpr long double BedInches = 200 / 25.4L;
// The half added before rounding may put a FIX32 value up to one count high.
constexpr double Fix32Step = 2.0 / 65536;

// Builds the text of a FIX32 number: the whole part, the locale's decimal separator, then the raw
// count of 65536ths. The second part is not decimal digits, so Fix("7", "57280") stands for 7 +
// 57280/65536 = 7.874023. Asking the platform for the separator keeps the expectations valid where
// it is a comma.
std::string Fix(const char *whole, const char *frac)
{
    return std::string(whole) + platform::LocaleDecimalSeparator() + frac;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own manager, two
// listed devices and neither of them opened.
class TestDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on
        // both sources being listed.
        ASSERT_TRUE(manager.LoadLibrary());
        ASSERT_TRUE(manager.LoadSourceManager());
        ASSERT_EQ(manager.SourceCount(), 2);
    }

    // The first device, opened.
    TTwainSource &Opened()
    {
        TTwainSource *source = manager.Source(0);
        source->SetLoaded(true);
        // ASSERT_TRUE would not compile here, since it returns without a value from a function
        // that has to return a reference. After an unload the manager no longer lists the source,
        // so tests call Opened() again instead of keeping the old reference.
        EXPECT_TRUE(source->Loaded());
        return *source;
    }

    TTwainManager manager;
};

TEST_F(TestDevice, ListsBothDevicesWithTheirSaneNames)
{
    EXPECT_TRUE(manager.LibraryLoaded());
    EXPECT_TRUE(manager.SourceManagerLoaded());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(manager.Source(i), nullptr);
        EXPECT_EQ(manager.Source(i)->ProductName(), "Noname frontend-tester");
        EXPECT_EQ(manager.Source(i)->ProductFamily(), "virtual device");
        EXPECT_FALSE(manager.Source(i)->Loaded());
    }
    // The indexes just outside both ends, -1 and the count itself, must give null and not a
    // neighbouring source.
    EXPECT_EQ(manager.Source(-1), nullptr);
    EXPECT_EQ(manager.Source(2), nullptr);
}

TEST_F(TestDevice, LoadingTheLibraryAgainIsHarmless)
{
    TTwainSource *before = manager.Source(0);
    EXPECT_TRUE(manager.LoadLibrary());
    // The same pointer must come back: a repeated load may not rebuild the list under callers that
    // hold a source.
    EXPECT_EQ(manager.Source(0), before);
    EXPECT_EQ(manager.SourceCount(), 2);
}

TEST_F(TestDevice, OpensAndClosesEachDevice)
{
    TTwainSource *first = manager.Source(0);
    TTwainSource *second = manager.Source(1);
    first->SetLoaded(true);
    second->SetLoaded(true);
    EXPECT_TRUE(first->Loaded());
    EXPECT_TRUE(second->Loaded());
    first->SetLoaded(true); // opening an open source does nothing
    EXPECT_TRUE(first->Loaded());
    first->SetLoaded(false);
    EXPECT_FALSE(first->Loaded());
    // Closing a closed source is a no-op too, just as opening is idempotent.
    first->SetLoaded(false);
    EXPECT_FALSE(first->Loaded());
    // The second device was never closed, so it must still answer after the first one has been
    // closed twice.
    EXPECT_TRUE(second->GetCapability(ICAP_XRESOLUTION).has_value());
}

TEST_F(TestDevice, ClosedSourceHasNoCapabilities)
{
    TTwainSource *source = manager.Source(0);
    for (const std::uint16_t capability :
         {ICAP_XRESOLUTION, ICAP_PHYSICALWIDTH, ICAP_UNITS, ICAP_PIXELTYPE, ICAP_XFERMECH}) {
        SCOPED_TRACE(capability);
        EXPECT_FALSE(source->GetCapability(capability));
    }
    EXPECT_EQ(source->SetCapability(ICAP_UNITS, TWUN_INCHES), TWRC_FAILURE);
    // Marker values that no bed size would give by chance. They must survive the failed calls,
    // which shows that the output arguments are written only on success.
    long double width = 42;
    long double height = 43;
    EXPECT_FALSE(source->GetPhysicalWidth(width));
    EXPECT_FALSE(source->GetPhysicalHeight(height));
    EXPECT_EQ(width, 42);
    EXPECT_EQ(height, 43);

    // Filling from a closed source must neither clear the list nor add to it.
    std::vector<std::string> list{"kept"};
    capvalues::FillCapabilityValues(manager, 0, ICAP_XRESOLUTION, list);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
}

TEST_F(TestDevice, CapabilitiesOfAnOpenDevice)
{
    TTwainSource &source = Opened();
    const std::string range = "range " + Fix("1", "0") + ".." + Fix("1200", "0") + " step " +
                              Fix("1", "0") + " def " + Fix("100", "0") + " cur " + Fix("100", "0");
    // Where the separator is a point, the expected text reads "range 1.0..1200.0 step 1.0 def
    // 100.0 cur 100.0".
    EXPECT_EQ(Describe(source.GetCapability(ICAP_XRESOLUTION)), range);
    EXPECT_EQ(Describe(source.GetCapability(ICAP_YRESOLUTION)), range);
    // 200 / 25.4 is 7.874016, whose fraction is 57279.5 counts of 1/65536; it is reported as
    // 57280.
    EXPECT_EQ(Describe(source.GetCapability(ICAP_PHYSICALWIDTH)), "one[" + Fix("7", "57280") + "]");
    EXPECT_EQ(Describe(source.GetCapability(ICAP_PHYSICALHEIGHT)),
              "one[" + Fix("7", "57280") + "]");
    EXPECT_EQ(Describe(source.GetCapability(ICAP_UNITS)), "one[0]");
    // The numbers after @ are positions in the list, not values. In enum[3 24 48]@1/1 below,
    // position 1 means 24; setting a capability moves both numbers, as the transfer test shows.
    EXPECT_EQ(Describe(source.GetCapability(ICAP_PIXELTYPE)), "enum[1 2]@1/1"); // Color
    EXPECT_EQ(Describe(source.GetCapability(ICAP_BITDEPTH)), "enum[3 24 48]@1/1");
    EXPECT_EQ(Describe(source.GetCapability(ICAP_XFERMECH)), "enum[0 1]@0/0");
    EXPECT_EQ(Describe(source.GetCapability(ICAP_IMAGEFILEFORMAT)), "enum[2 4]@0/0");
    EXPECT_EQ(Describe(source.GetCapability(0x9999)), "none");
}

TEST_F(TestDevice, FillsTheStandardResolutionsOfTheRange)
{
    Opened();
    // The list starts with an entry that the fill will also produce. New values are appended
    // without clearing or removing duplicates, which is why "75" is expected twice.
    std::vector<std::string> list{"75"};
    capvalues::FillCapabilityValues(manager, 0, ICAP_XRESOLUTION, list);
    EXPECT_EQ(list,
              (std::vector<std::string>{"75", "75", "100", "150", "200", "300", "600", "1200"}));

    std::vector<std::string> untouched{"x"};
    // An index below or above the list, or a capability the source does not know, leaves the
    // caller's list as it was.
    capvalues::FillCapabilityValues(manager, -1, ICAP_XRESOLUTION, untouched);
    capvalues::FillCapabilityValues(manager, 2, ICAP_XRESOLUTION, untouched);
    capvalues::FillCapabilityValues(manager, 0, 0x9999, untouched);
    EXPECT_EQ(untouched, std::vector<std::string>{"x"});
}

TEST_F(TestDevice, BedSizeInTheSourcesUnits)
{
    TTwainSource &source = Opened();
    long double width = 0;
    long double height = 0;
    ASSERT_TRUE(source.GetPhysicalWidth(width));
    ASSERT_TRUE(source.GetPhysicalHeight(height));
    EXPECT_NEAR(static_cast<double>(width), static_cast<double>(BedInches), Fix32Step);
    EXPECT_NEAR(static_cast<double>(height), static_cast<double>(BedInches), Fix32Step);

    // The cases run on one open source, so each starts from the units the previous one left.
    // Inches come last to show that switching back restores the first answer.
    const struct
    {
        std::uint16_t units;
        long double size;
    } cases[] = {
        {TWUN_CENTIMETERS, 20.0L},
        {TWUN_PIXELS, BedInches * 100}, // at the configured 100 dpi
        {TWUN_INCHES, BedInches},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.units);
        ASSERT_EQ(source.SetCapability(ICAP_UNITS, c.units), TWRC_SUCCESS);
        EXPECT_EQ(Describe(source.GetCapability(ICAP_UNITS)),
                  "one[" + std::to_string(c.units) + "]");
        ASSERT_TRUE(source.GetPhysicalWidth(width));
        // The tolerance stays at two counts, about 0.00003, even for pixels. Multiplying the
        // already rounded 7.874023 by 100 would be off by about 0.0008 and fail, so each unit has
        // to be computed from the unrounded size.
        EXPECT_NEAR(static_cast<double>(width), static_cast<double>(c.size), Fix32Step);
    }
}

TEST_F(TestDevice, RefusedUnitsChangeNothingAndReopeningRestoresInches)
{
    TTwainSource &source = Opened();
    // Centimetres are set first because they differ from the opening value: a refused call that
    // fell back to inches would show up as one[0].
    ASSERT_EQ(source.SetCapability(ICAP_UNITS, TWUN_CENTIMETERS), TWRC_SUCCESS);
    // Each value catches a different shortcut: 3 is whole but not supported, 0.5 would truncate to
    // inches, -1 is negative, 70000 does not fit 16 bits, and NaN makes every ordered comparison
    // false.
    for (const long double bad : {3.0L, 0.5L, -1.0L, 70000.0L, std::nanl("")}) {
        SCOPED_TRACE(static_cast<double>(bad));
        EXPECT_EQ(source.SetCapability(ICAP_UNITS, bad), TWRC_FAILURE);
        EXPECT_EQ(Describe(source.GetCapability(ICAP_UNITS)), "one[1]");
    }
    // The units last only as long as the source is open, so closing and opening it brings back
    // inches.
    source.SetLoaded(false);
    source.SetLoaded(true);
    EXPECT_EQ(Describe(source.GetCapability(ICAP_UNITS)), "one[0]");
}

TEST_F(TestDevice, SettingTheResolutionReachesTheDevice)
{
    TTwainSource &source = Opened();
    ASSERT_EQ(source.SetCapability(ICAP_XRESOLUTION, 300), TWRC_SUCCESS);
    EXPECT_EQ(source.GetCapability(ICAP_XRESOLUTION)->Current, Fix("300", "0"));
    // In pixels the bed width depends on the resolution, so it reveals whether the new value is
    // really in force: 7.874016 * 300 is about 2362.2, against 787.4 at 100 dpi.
    ASSERT_EQ(source.SetCapability(ICAP_UNITS, TWUN_PIXELS), TWRC_SUCCESS);
    long double width = 0;
    ASSERT_TRUE(source.GetPhysicalWidth(width));
    EXPECT_NEAR(static_cast<double>(width), static_cast<double>(BedInches * 300), Fix32Step);
    // The device clamps what lies beyond its range; the caller hears of it.
    EXPECT_EQ(source.SetCapability(ICAP_XRESOLUTION, 5000), TWRC_CHECKSTATUS);
    EXPECT_EQ(source.GetCapability(ICAP_XRESOLUTION)->Current, Fix("1200", "0"));
    // NaN cannot be clamped to either end of the range, so it is refused outright and the 1200
    // from the previous call stays.
    EXPECT_EQ(source.SetCapability(ICAP_XRESOLUTION, std::nanl("")), TWRC_FAILURE);
    EXPECT_EQ(source.GetCapability(ICAP_XRESOLUTION)->Current, Fix("1200", "0"));
}

TEST_F(TestDevice, TransferSettingsAcceptOnlyWhatIsOffered)
{
    TTwainSource &source = Opened();
    EXPECT_EQ(source.SetCapability(ICAP_XFERMECH, TWSX_FILE), TWRC_SUCCESS);
    // TWSX_FILE is 1 and happens to sit at position 1; for the file format below, position 1 holds
    // the value 4, TWFF_JFIF.
    EXPECT_EQ(Describe(source.GetCapability(ICAP_XFERMECH)), "enum[0 1]@1/1");
    EXPECT_EQ(source.SetCapability(ICAP_XFERMECH, 2), TWRC_FAILURE); // memory transfer
    EXPECT_EQ(source.SetCapability(ICAP_IMAGEFILEFORMAT, TWFF_JFIF), TWRC_SUCCESS);
    EXPECT_EQ(Describe(source.GetCapability(ICAP_IMAGEFILEFORMAT)), "enum[2 4]@1/1");
    EXPECT_EQ(source.SetCapability(ICAP_IMAGEFILEFORMAT, 0), TWRC_FAILURE); // TIFF
    // Accepted although it is no image setting, while an unknown capability is refused.
    EXPECT_EQ(source.SetCapability(CAP_INDICATORS, 0), TWRC_SUCCESS);
    EXPECT_EQ(source.SetCapability(0x9999, 1), TWRC_FAILURE);
}

TEST_F(TestDevice, UnloadingTheSourceManagerDropsTheSources)
{
    Opened();
    manager.UnloadSourceManager(false); // an open device is closed on the way
    EXPECT_FALSE(manager.SourceManagerLoaded());
    // Without a source manager the list is empty and Source(0) is null, but the library stays
    // loaded. The two levels are unloaded separately.
    EXPECT_EQ(manager.SourceCount(), 0);
    EXPECT_EQ(manager.Source(0), nullptr);
    EXPECT_TRUE(manager.LibraryLoaded());

    ASSERT_TRUE(manager.LoadSourceManager());
    ASSERT_EQ(manager.SourceCount(), 2);
    // The device was open when the source manager was unloaded; that state is not carried over to
    // the new list.
    EXPECT_FALSE(manager.Source(0)->Loaded());
    EXPECT_TRUE(Opened().GetCapability(ICAP_XRESOLUTION).has_value());
}

TEST_F(TestDevice, LibraryCanBeUnloadedAndLoadedAgain)
{
    Opened();
    // Unloading the library takes the source manager and its sources along, the reverse of the
    // loading order.
    manager.UnloadLibrary();
    EXPECT_FALSE(manager.LibraryLoaded());
    EXPECT_FALSE(manager.SourceManagerLoaded());
    EXPECT_EQ(manager.SourceCount(), 0);

    ASSERT_TRUE(manager.LoadSourceManager()); // brings the library back in
    EXPECT_TRUE(manager.LibraryLoaded());
    ASSERT_EQ(manager.SourceCount(), 2);
    EXPECT_TRUE(Opened().GetCapability(ICAP_XRESOLUTION).has_value());
}

TEST_F(TestDevice, ManagersShareTheLibrary)
{
    {
        TTwainManager other;
        ASSERT_TRUE(other.LoadSourceManager());
        ASSERT_EQ(other.SourceCount(), 2);
        // Left open on purpose, so that the other manager ends with a device still in use.
        other.Source(1)->SetLoaded(true);
    } // the other manager ends; SANE must stay up for this one
    // SANE is initialised once for the whole process, and sane_exit closes every handle. If the
    // first manager to end called it, this open would fail.
    EXPECT_TRUE(Opened().GetCapability(ICAP_XRESOLUTION).has_value());
    manager.UnloadSourceManager(false);
    ASSERT_TRUE(manager.LoadSourceManager());
    EXPECT_EQ(manager.SourceCount(), 2);
}

TEST(SaneSource, DeviceThatCannotBeOpenedStaysClosed)
{
    // Declared before the source that is built on it, so it is destroyed after that source.
    const std::unique_ptr<detail::SaneLibrary> library = detail::SaneLibrary::Acquire();
    ASSERT_NE(library, nullptr);
    // A name the virtual scanner does not offer. The identity comes from the descriptor alone and
    // is therefore available without a successful open; SetLoaded reports the failure only through
    // Loaded().
    detail::SaneSource source(*library, {"test:99", "Nobody", "Nothing", "ghost"});
    EXPECT_EQ(source.ProductName(), "Nobody Nothing");
    source.SetLoaded(true);
    EXPECT_FALSE(source.Loaded());
    EXPECT_FALSE(source.GetCapability(ICAP_XRESOLUTION));
    source.SetLoaded(false);
    EXPECT_FALSE(source.Loaded());
}

// The space goes in only when both parts are present, so an empty vendor or model leaves no stray
// blank at either end. The descriptor's last field becomes the product family.
TEST(SaneSource, IdentityJoinsVendorAndModel)
{
    EXPECT_EQ(detail::IdentityOf({"n", "Noname", "frontend-tester", "virtual device"}).ProductName,
              "Noname frontend-tester");
    EXPECT_EQ(detail::IdentityOf({"n", "", "Model", "t"}).ProductName, "Model");
    EXPECT_EQ(detail::IdentityOf({"n", "Vendor", "", "t"}).ProductName, "Vendor");
    EXPECT_EQ(detail::IdentityOf({"n", "Vendor", "Model", "flatbed scanner"}).ProductFamily,
              "flatbed scanner");
}

} // namespace
