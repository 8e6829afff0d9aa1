/*
 * Checks how SANE option descriptors become TWAIN capability values, and how numbers turn into
 * option words and back. FakeOption plays the backend: its setters fill a descriptor along with
 * the storage for the constraint, and Get hands both to the conversion under test. Most tests run
 * a table whose setup functions shape a fresh option, then compare the result as the text Describe
 * makes of it, or as inches for the bed size. Missing, inactive or wrongly typed options are
 * covered beside the ordinary ones, because they must give no value or a defined fallback.
 */
#include "platform/twain/optionconvert.h"
#include "shared/capvalues.h"
#include "tests/twain/describe.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace twain;
using namespace twain::detail;
using twaintest::Describe;

namespace {

// SANE's fixed-point word has 16 fractional bits: 150.5 becomes 150.5 * 65536 = 9863168. Rounding
// matters for values such as 0.7, which have no exact word.
SANE_Word Fixed(long double value)
{
    return static_cast<SANE_Word>(std::lround(value * 65536));
}

// A descriptor as a backend would hand it out, with storage for its constraint.
class FakeOption
{
public:
    // Starts out active, settable and without a constraint or a value; a case adds only what it is
    // about.
    FakeOption(SANE_Value_Type type, SANE_Unit unit)
    {
        descriptor_.name = "fake";
        descriptor_.type = type;
        descriptor_.unit = unit;
        descriptor_.size = static_cast<SANE_Int>(sizeof(SANE_Word));
        descriptor_.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        descriptor_.constraint_type = SANE_CONSTRAINT_NONE;
    }
    // The descriptor points into this object's own range and vectors, so a copy would still point
    // at the storage of the original.
    FakeOption(const FakeOption &) = delete;
    FakeOption &operator=(const FakeOption &) = delete;

    FakeOption &Range(SANE_Word min, SANE_Word max, SANE_Word quant)
    {
        range_ = {min, max, quant};
        descriptor_.constraint_type = SANE_CONSTRAINT_RANGE;
        descriptor_.constraint.range = &range_;
        return *this;
    }
    // The option claims a constraint but has no data for it. The constraint is a union of
    // pointers, so clearing one member clears the word list and string list as well.
    FakeOption &NullConstraint(SANE_Constraint_Type type)
    {
        descriptor_.constraint_type = type;
        descriptor_.constraint.range = nullptr;
        return *this;
    }
    FakeOption &Words(const std::vector<SANE_Word> &words)
    {
        // A SANE word list begins with its length: 75 and 150 are stored as 2, 75, 150. An empty
        // list is therefore the single word 0, not a null pointer.
        words_ = {static_cast<SANE_Word>(words.size())};
        words_.insert(words_.end(), words.begin(), words.end());
        descriptor_.constraint_type = SANE_CONSTRAINT_WORD_LIST;
        // The address is taken only after the insertion, which may have moved the vector's
        // storage.
        descriptor_.constraint.word_list = words_.data();
        return *this;
    }
    FakeOption &Strings(const std::vector<const char *> &strings)
    {
        strings_ = strings;
        // A SANE string list has no count and ends at a null pointer.
        strings_.push_back(nullptr);
        descriptor_.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        descriptor_.constraint.string_list = strings_.data();
        return *this;
    }
    FakeOption &Inactive()
    {
        descriptor_.cap |= SANE_CAP_INACTIVE;
        return *this;
    }
    // An option on which this is never called has an empty value, which is how the cases express a
    // value that could not be read.
    FakeOption &Value(SANE_Word word)
    {
        value_ = {word};
        return *this;
    }
    FakeOption &Text(std::string text)
    {
        text_ = std::move(text);
        return *this;
    }

    // The result refers to the descriptor inside this object, so the FakeOption has to outlive it.
    SaneOption Get() const { return {&descriptor_, value_, text_}; }

private:
    SANE_Option_Descriptor descriptor_{};
    SANE_Range range_{};
    std::vector<SANE_Word> words_;
    std::vector<const char *> strings_;
    std::vector<SANE_Word> value_;
    std::string text_;
};

using Setup = std::function<void(FakeOption &)>;

// The expected text shows lists as enum[...], followed by two positions counted from 0: 300 among
// 75, 150, 300 and 600 gives @2/2.
struct ResolutionCase
{
    const char *name;
    SANE_Value_Type type;
    Setup setup;
    char separator;
    std::string expected;
};

// The digits after the separator are the raw count of 65536ths, not a decimal fraction: 0.5 is
// written 0.32768 and 0.25 is 0.16384. If the constraint is unusable, the current value alone is
// offered, and without that nothing is.
TEST(ResolutionCapability, FromRangesWordListsAndPlainValues)
{
    const ResolutionCase cases[] = {
        {"fixed range", SANE_TYPE_FIXED,
         [](FakeOption &o) { o.Range(Fixed(1), Fixed(1200), Fixed(1)).Value(Fixed(100)); }, '.',
         "range 1.0..1200.0 step 1.0 def 100.0 cur 100.0"},
        {"integer range", SANE_TYPE_INT, [](FakeOption &o) { o.Range(50, 1200, 50).Value(300); },
         '.', "range 50.0..1200.0 step 50.0 def 300.0 cur 300.0"},
        {"quantisation 0 stays a step of 0", SANE_TYPE_INT,
         [](FakeOption &o) { o.Range(75, 9600, 0).Value(150); }, '.',
         "range 75.0..9600.0 step 0.0 def 150.0 cur 150.0"},
        {"fractions as raw FIX32 counts", SANE_TYPE_FIXED,
         [](FakeOption &o) { o.Range(Fixed(0.5), Fixed(600), Fixed(0.25)).Value(Fixed(150.5)); },
         '.', "range 0.32768..600.0 step 0.16384 def 150.32768 cur 150.32768"},
        {"comma separator", SANE_TYPE_INT, [](FakeOption &o) { o.Range(50, 1200, 50).Value(300); },
         ',', "range 50,0..1200,0 step 50,0 def 300,0 cur 300,0"},
        {"range without a readable value falls back to the minimum", SANE_TYPE_INT,
         [](FakeOption &o) { o.Range(50, 1200, 50); }, '.',
         "range 50.0..1200.0 step 50.0 def 50.0 cur 50.0"},
        {"integer word list", SANE_TYPE_INT,
         [](FakeOption &o) {
             o.Words({75, 150, 300, 600}).Value(300);
         },
         '.', "enum[75.0 150.0 300.0 600.0]@2/2"},
        {"fixed word list, comma", SANE_TYPE_FIXED,
         [](FakeOption &o) {
             o.Words({Fixed(150.5), Fixed(300)}).Value(Fixed(150.5));
         },
         ',', "enum[150,32768 300,0]@0/0"},
        {"current value outside the list marks the first", SANE_TYPE_INT,
         [](FakeOption &o) {
             o.Words({100, 200}).Value(250);
         },
         '.', "enum[100.0 200.0]@0/0"},
        {"no constraint", SANE_TYPE_INT, [](FakeOption &o) { o.Value(200); }, '.', "one[200.0]"},
        {"range pointer missing", SANE_TYPE_INT,
         [](FakeOption &o) { o.NullConstraint(SANE_CONSTRAINT_RANGE).Value(300); }, '.',
         "one[300.0]"},
        {"word list pointer missing", SANE_TYPE_INT,
         [](FakeOption &o) { o.NullConstraint(SANE_CONSTRAINT_WORD_LIST).Value(300); }, '.',
         "one[300.0]"},
        {"empty word list", SANE_TYPE_INT, [](FakeOption &o) { o.Words({}).Value(300); }, '.',
         "one[300.0]"},
        {"nothing known at all", SANE_TYPE_INT,
         [](FakeOption &o) { o.NullConstraint(SANE_CONSTRAINT_RANGE); }, '.', "none"},
        {"inactive", SANE_TYPE_INT, [](FakeOption &o) { o.Range(50, 1200, 50).Inactive(); }, '.',
         "none"},
        {"text option", SANE_TYPE_STRING,
         [](FakeOption &o) {
             o.Strings({"300", "600"}).Text("300");
         },
         '.', "none"},
        {"boolean option", SANE_TYPE_BOOL, [](FakeOption &o) { o.Value(1); }, '.', "none"},
    };
    for (const ResolutionCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOption option(c.type, SANE_UNIT_DPI);
        c.setup(option);
        EXPECT_EQ(Describe(ResolutionCapability(option.Get(), c.separator)), c.expected);
    }
}

// A backend's resolution range, through the capability texts, to the
// resolutions offered: the steps SANE uses for "any value" and fractions.
TEST(ResolutionCapability, RangesOfferTheirStandardResolutions)
{
    using List = std::vector<std::string>;
    // What a range must offer if it reaches from 75 or below up to 1200 and its steps hit every
    // entry. A step of 37.5 starting at 37.5 loses 100 and 200, as 200 lies between 187.5 and 225.
    const List upTo1200 = {"75", "100", "150", "200", "300", "600", "1200"};
    const struct
    {
        const char *name;
        SANE_Value_Type type;
        // Raw words in the option's own type, so the fixed cases pass them through Fixed and the
        // integer cases do not. A quant of 0 means that any value in the range is allowed.
        SANE_Word min, max, quant;
        List offered;
    } cases[] = {
        {"fixed 1..1200 step 0.5", SANE_TYPE_FIXED, Fixed(1), Fixed(1200), Fixed(0.5), upTo1200},
        {"fixed 37.5..1200 step 37.5",
         SANE_TYPE_FIXED,
         Fixed(37.5),
         Fixed(1200),
         Fixed(37.5),
         {"75", "150", "300", "600", "1200"}},
        {"fixed 1..1200, any value", SANE_TYPE_FIXED, Fixed(1), Fixed(1200), 0, upTo1200},
        {"integer 50..600, any value",
         SANE_TYPE_INT,
         50,
         600,
         0,
         {"75", "100", "150", "200", "300", "600"}},
        {"fixed step 0.7 (an odd count, read one high)",
         SANE_TYPE_FIXED,
         0,
         Fixed(9600),
         Fixed(0.7),
         {}},
        {"fixed 0..1200 step 25", SANE_TYPE_FIXED, 0, Fixed(1200), Fixed(25), upTo1200},
    };
    // The separator is used both to write the values and to read them again, so the two must
    // agree. The offered resolutions are whole numbers and come out the same either way.
    for (const char separator : {'.', ','}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", separator " + separator);
            FakeOption option(c.type, SANE_UNIT_DPI);
            option.Range(c.min, c.max, c.quant).Value(c.min);
            const std::optional<CapabilityValues> values =
                ResolutionCapability(option.Get(), separator);
            // Fatal, since the value is dereferenced just below.
            ASSERT_TRUE(values);
            List offered;
            capvalues::AppendCapabilityValues(*values, offered, separator);
            EXPECT_EQ(offered, c.offered);
        }
    }
}

TEST(ResolutionCapability, MissingOptionGivesNoValue)
{
    // An option without a descriptor, as when the device does not have it at all.
    EXPECT_EQ(Describe(ResolutionCapability(SaneOption{}, '.')), "none");
}

struct BedCase
{
    const char *name;
    SANE_Value_Type type;
    SANE_Unit unit;
    Setup setup;
    // Empty where the edge cannot be expressed in inches.
    std::optional<long double> inches;
};

// The bed is as long as the largest value the edge option permits, not its current one: 215.9 mm /
// 25.4 is 8.5 inches although the option stands at 100. The word list is unsorted, so taking its
// last entry would give 50 mm instead of 254.
TEST(BedEdgeInches, LargestEdgeValueInInches)
{
    const BedCase cases[] = {
        {"fixed millimetres", SANE_TYPE_FIXED, SANE_UNIT_MM,
         [](FakeOption &o) { o.Range(0, Fixed(215.9), 0).Value(Fixed(100)); }, 8.5L},
        {"integer millimetres", SANE_TYPE_INT, SANE_UNIT_MM,
         [](FakeOption &o) { o.Range(0, 254, 1).Value(10); }, 10.0L},
        {"pixels at 300 dpi", SANE_TYPE_INT, SANE_UNIT_PIXEL,
         [](FakeOption &o) { o.Range(0, 2550, 1).Value(2550); }, 8.5L},
        {"largest of a word list", SANE_TYPE_INT, SANE_UNIT_MM,
         [](FakeOption &o) {
             o.Words({127, 254, 50}).Value(50);
         },
         10.0L},
        {"no range", SANE_TYPE_INT, SANE_UNIT_MM, [](FakeOption &o) { o.Value(254); },
         std::nullopt},
        {"range pointer missing", SANE_TYPE_INT, SANE_UNIT_MM,
         [](FakeOption &o) { o.NullConstraint(SANE_CONSTRAINT_RANGE); }, std::nullopt},
        {"inactive", SANE_TYPE_INT, SANE_UNIT_MM,
         [](FakeOption &o) { o.Range(0, 254, 1).Inactive(); }, std::nullopt},
        {"unit the layer cannot place", SANE_TYPE_INT, SANE_UNIT_PERCENT,
         [](FakeOption &o) { o.Range(0, 100, 1); }, std::nullopt},
    };
    FakeOption resolution(SANE_TYPE_INT, SANE_UNIT_DPI);
    // Only the pixel case depends on this. It must divide by the current 300, giving 2550 / 300 =
    // 8.5; the upper limit of 1200 would give 2.125.
    resolution.Range(75, 1200, 1).Value(300);
    for (const BedCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOption edge(c.type, c.unit);
        c.setup(edge);
        const std::optional<long double> inches = BedEdgeInches(edge.Get(), resolution.Get());
        // Stops the case when only one side has a value, so the dereferences below are both valid.
        ASSERT_EQ(inches.has_value(), c.inches.has_value());
        if (inches) {
            // The tolerance covers millimetres that were rounded to a 65536th when put into a
            // fixed word.
            EXPECT_NEAR(static_cast<double>(*inches), static_cast<double>(*c.inches), 1e-4);
        }
    }
}

// Pixels say nothing about length until they are divided by a resolution, so one that is missing,
// zero or inactive must give no value.
TEST(BedEdgeInches, PixelsNeedAUsableResolution)
{
    FakeOption edge(SANE_TYPE_INT, SANE_UNIT_PIXEL);
    edge.Range(0, 2550, 1);
    FakeOption zero(SANE_TYPE_INT, SANE_UNIT_DPI);
    zero.Value(0);
    FakeOption inactive(SANE_TYPE_INT, SANE_UNIT_DPI);
    inactive.Value(300).Inactive();
    // The same 300 dpi in a fixed option is the word 19660800; it has to be converted by the
    // option's type before the division.
    FakeOption fixed(SANE_TYPE_FIXED, SANE_UNIT_DPI);
    fixed.Value(Fixed(300));

    EXPECT_FALSE(BedEdgeInches(edge.Get(), SaneOption{}));
    EXPECT_FALSE(BedEdgeInches(edge.Get(), zero.Get()));
    EXPECT_FALSE(BedEdgeInches(edge.Get(), inactive.Get()));
    // A missing result becomes 0 and fails the comparison instead of ending the test with an
    // exception.
    EXPECT_NEAR(static_cast<double>(BedEdgeInches(edge.Get(), fixed.Get()).value_or(0)), 8.5, 1e-9);
}

// Only pixels need the resolution, so centimetres must work with an empty option: 8.5 * 2.54 =
// 21.59. In pixels it is 8.5 * 300 = 2550.
TEST(InchesToUnits, InchesCentimetresAndPixels)
{
    FakeOption resolution(SANE_TYPE_FIXED, SANE_UNIT_DPI);
    resolution.Value(Fixed(300));
    EXPECT_EQ(InchesToUnits(8.5L, TWUN_INCHES, resolution.Get()), 8.5L);
    EXPECT_NEAR(static_cast<double>(InchesToUnits(8.5L, TWUN_CENTIMETERS, SaneOption{}).value()),
                21.59, 1e-9);
    EXPECT_NEAR(static_cast<double>(InchesToUnits(8.5L, TWUN_PIXELS, resolution.Get()).value()),
                2550, 1e-9);
    EXPECT_FALSE(InchesToUnits(8.5L, TWUN_PIXELS, SaneOption{}));
    EXPECT_FALSE(InchesToUnits(8.5L, 3, resolution.Get())); // points: not offered
}

// The expected numbers are TWAIN pixel types: 0 for black and white, 1 for grey, 2 for colour.
struct ModeCase
{
    const char *name;
    std::vector<const char *> modes;
    std::string current;
    std::string expected;
};

// Modes are matched by name regardless of case, names with no pixel type are dropped, and two
// names of one type give one entry. If the current mode was dropped, the first entry is marked
// instead.
TEST(PixelTypeCapability, ModesTheDeviceOffers)
{
    const ModeCase cases[] = {
        {"all three", {"Lineart", "Gray", "Color"}, "Gray", "enum[0 1 2]@1/1"},
        {"test device", {"Gray", "Color"}, "Color", "enum[1 2]@1/1"},
        {"unknown modes skipped, names in any case",
         {"Halftone", "GRAYSCALE", "color"},
         "color",
         "enum[1 2]@1/1"},
        {"current mode unknown", {"Gray", "Halftone"}, "Halftone", "enum[1]@0/0"},
        {"two names of one type", {"Gray", "Grayscale"}, "Grayscale", "enum[1]@0/0"},
        {"nothing known", {"Halftone"}, "Halftone", "none"},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOption mode(SANE_TYPE_STRING, SANE_UNIT_NONE);
        mode.Strings(c.modes).Text(c.current);
        EXPECT_EQ(Describe(PixelTypeCapability(mode.Get())), c.expected);
    }
}

// A mode can only be offered from a readable list of names. A current text alone, even a known one
// like Gray, is not enough.
TEST(PixelTypeCapability, OddModeOptionsGiveNoValue)
{
    FakeOption noList(SANE_TYPE_STRING, SANE_UNIT_NONE);
    noList.NullConstraint(SANE_CONSTRAINT_STRING_LIST).Text("Gray");
    FakeOption unconstrained(SANE_TYPE_STRING, SANE_UNIT_NONE);
    unconstrained.Text("Gray");
    FakeOption inactive(SANE_TYPE_STRING, SANE_UNIT_NONE);
    inactive.Strings({"Gray"}).Text("Gray").Inactive();
    FakeOption numeric(SANE_TYPE_INT, SANE_UNIT_NONE);
    numeric.Words({1, 2}).Value(1);

    EXPECT_EQ(Describe(PixelTypeCapability(SaneOption{})), "none");
    EXPECT_EQ(Describe(PixelTypeCapability(noList.Get())), "none");
    EXPECT_EQ(Describe(PixelTypeCapability(unconstrained.Get())), "none");
    EXPECT_EQ(Describe(PixelTypeCapability(inactive.Get())), "none");
    EXPECT_EQ(Describe(PixelTypeCapability(numeric.Get())), "none");
}

// TWAIN counts bits per pixel where SANE counts bits per sample, so colour triples the depths: 1,
// 8 and 16 become 3, 24 and 48, while grey keeps them. The mode's current text decides which
// applies.
TEST(BitDepthCapability, BitsPerPixelOfTheCurrentMode)
{
    FakeOption colour(SANE_TYPE_STRING, SANE_UNIT_NONE);
    colour.Strings({"Gray", "Color"}).Text("Color");
    FakeOption grey(SANE_TYPE_STRING, SANE_UNIT_NONE);
    grey.Strings({"Gray", "Color"}).Text("Gray");
    FakeOption depths(SANE_TYPE_INT, SANE_UNIT_BIT);
    depths.Words({1, 8, 16}).Value(8);
    FakeOption range(SANE_TYPE_INT, SANE_UNIT_BIT);
    range.Range(8, 16, 8).Value(16);
    FakeOption inactive(SANE_TYPE_INT, SANE_UNIT_BIT);
    inactive.Words({1, 8}).Value(1).Inactive();
    FakeOption fixed(SANE_TYPE_FIXED, SANE_UNIT_BIT);
    fixed.Value(Fixed(8));

    EXPECT_EQ(Describe(BitDepthCapability(depths.Get(), colour.Get())), "enum[3 24 48]@1/1");
    EXPECT_EQ(Describe(BitDepthCapability(depths.Get(), grey.Get())), "enum[1 8 16]@1/1");
    EXPECT_EQ(Describe(BitDepthCapability(range.Get(), grey.Get())),
              "range 8..16 step 8 def 16 cur 16");
    // Without a depth option SANE delivers 8 bits a sample.
    EXPECT_EQ(Describe(BitDepthCapability(SaneOption{}, colour.Get())), "one[24]");
    // An inactive depth option counts as absent and its value of 1 is ignored. With no mode
    // either, the result is one sample of 8 bits.
    EXPECT_EQ(Describe(BitDepthCapability(inactive.Get(), SaneOption{})), "one[8]");
    // An active option of the wrong type gives nothing, unlike an absent one, which falls back to
    // 8 bits.
    EXPECT_EQ(Describe(BitDepthCapability(fixed.Get(), grey.Get())), "none");
}

TEST(NumberToWord, RoundsIntoTheOptionsType)
{
    EXPECT_EQ(NumberToWord(SANE_TYPE_FIXED, 150.5L), Fixed(150.5));
    EXPECT_EQ(NumberToWord(SANE_TYPE_INT, 300.4L), 300);
    // Rounds to the nearest number and not towards zero, which would give -2.
    EXPECT_EQ(NumberToWord(SANE_TYPE_INT, -2.6L), -3);
    // 40000 * 65536 is 2621440000, more than the 2147483647 a signed 32-bit word can hold.
    EXPECT_FALSE(NumberToWord(SANE_TYPE_FIXED, 40000)); // beyond 16 whole bits
    EXPECT_FALSE(NumberToWord(SANE_TYPE_INT, std::nanl("")));
    EXPECT_FALSE(NumberToWord(SANE_TYPE_STRING, 300));
    // The way back is exact here, because 150.5 has an exact fixed-point word.
    EXPECT_EQ(WordToNumber(SANE_TYPE_FIXED, Fixed(150.5)), 150.5L);
    EXPECT_EQ(WordToNumber(SANE_TYPE_INT, 300), 300);
    EXPECT_FALSE(WordToNumber(SANE_TYPE_BOOL, 1));
}

} // namespace
