/*
 * Checks what AppendCapabilityValues adds to a list of texts for a capability given as a range, an
 * enumeration, an array or a single value. Range and Items build the input, and a table row pairs
 * it with a separator and the lists before and after the call. The first test probes the FIX32
 * arithmetic of ranges, the second the containers, separators and unreadable input. Rows share no
 * state, so their order is free.
 */
#include "shared/capvalues.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using capvalues::AppendCapabilityValues;
using twain::CapabilityValues;

namespace {

using List = std::vector<std::string>;

// Bounds and step stay texts, so that a row can also pass what is no number, such as "lots" or an
// empty step.
CapabilityValues Range(std::string min, std::string max, std::string step)
{
    CapabilityValues values;
    values.Container = twain::TWON_RANGE;
    values.Min = std::move(min);
    values.Max = std::move(max);
    values.Step = std::move(step);
    // This word is no number, yet rows still expect full lists: the result must not hang on the
    // default or current value.
    values.Default = values.Current = "ignored";
    return values;
}

// The container is a plain number, so that rows can pass 7 or 0, for which nothing may be
// appended.
CapabilityValues Items(std::uint16_t container, List items)
{
    CapabilityValues values;
    values.Container = container;
    values.Items = std::move(items);
    // Index 1 is past the end in rows with one item or none, so picking an item by it would be out
    // of bounds there.
    values.CurrentIndex = values.DefaultIndex = 1; // never consulted
    return values;
}

struct AppendCase
{
    const char *name;
    CapabilityValues values;
    char separator;
    List before;
    // The whole list, not just the additions: the comparison covers length, order and duplicates.
    List after;
};

// A range with a nonzero step yields those of these values that lie within its bounds and on a
// step counted from its minimum, in this order.
const List AllTen = {"75", "100", "150", "200", "300", "600", "1200", "2400", "4800", "9600"};

// Range texts are FIX32 values in the pack's form: the fraction is a count of
// 1/65536, so 0.5 reads "0.32768" and 37.5 "37.32768".
TEST(AppendCapabilityValues, FractionalAndZeroStepsWithinFix32Precision)
{
    // With minimum and step 37.5, 75 is one step up and 150 three, but 100 would take 1.67 steps
    // and is left out. The fraction counts upwards even below zero: "-1.32768" is -1 + 0.5 = -0.5.
    const AppendCase cases[] = {
        {"the test backend's 1..1200 step 0.5",
         Range("1.0", "1200.0", "0.32768"),
         '.',
         {},
         {"75", "100", "150", "200", "300", "600", "1200"}},
        {"37.5..1200 step 37.5",
         Range("37.32768", "1200.0", "37.32768"),
         '.',
         {},
         {"75", "150", "300", "600", "1200"}},
        {"0..9600 step 37.5",
         Range("0.0", "9600.0", "37.32768"),
         '.',
         {},
         {"75", "150", "300", "600", "1200", "2400", "4800", "9600"}},
        {"comma separator, step 0.5",
         Range("1,0", "1200,0", "0,32768"),
         ',',
         {},
         {"75", "100", "150", "200", "300", "600", "1200"}},
        {"a negative minimum, -0.5",
         Range("-1.32768", "300.0", "0.32768"),
         '.',
         {},
         {"75", "100", "150", "200", "300"}},
        // 1/3 set as FIX32 is one count high, 0.333344: 225 steps pass 75 by 0.0023,
        // within the 226 counts that the step and the minimum may be high.
        {"a step FIX32 only approaches, 1/3",
         Range("0.0", "1200.0", "0.21846"),
         '.',
         {},
         {"75", "100", "150", "200", "300", "600", "1200"}},
        // 0.7 reads 0.700012: 6857 steps fall short of 4800, and less
        // would be shorter still.
        {"no standard value on a step of 0.7", Range("0.0", "9600.0", "0.45876"), '.', {}, {}},
        {"step 0 within narrower bounds",
         Range("100.0", "600.0", "0.0"),
         '.',
         {},
         {"100", "150", "200", "300", "600"}},
        {"step 0, bounds between the table's values", Range("76.0", "99.0", "0.0"), '.', {}, {}},
        {"a fraction beyond 16 bits is unreadable", Range("1.0", "1200.0", "0.65536"), '.', {}, {}},
        {"a signed fraction is unreadable", Range("1.0", "1200.0", "0.-1"), '.', {}, {}},
        {"a doubled sign is unreadable", Range("+-1.0", "1200.0", "0.32768"), '.', {}, {}},
        {"a decimal fraction is read as a count", Range("0.0", "9600.0", "37.5"), '.', {}, {}},
    };
    for (const AppendCase &c : cases) {
        SCOPED_TRACE(c.name);
        List list = c.before;
        AppendCapabilityValues(c.values, list, c.separator);
        EXPECT_EQ(list, c.after);
    }
}

TEST(AppendCapabilityValues, ByContainer)
{
    // From 50 by 50, 75 is half a step off and missing. In 300..300 by 7 the value sits at zero
    // steps, so the step's size does not matter. Enumeration items are not matched against the
    // table: with a comma as separator "150,32768" is cut to "150", not rounded, and ",5" leaves
    // an empty text that is still appended.
    const AppendCase cases[] = {
        {"range 50..1200 step 50",
         Range("50.0", "1200.0", "50.0"),
         '.',
         {},
         {"100", "150", "200", "300", "600", "1200"}},
        {"range 100..600 step 100",
         Range("100.0", "600.0", "100.0"),
         '.',
         {},
         {"100", "200", "300", "600"}},
        {"range 75..9600 step 1", Range("75.0", "9600.0", "1.0"), '.', {}, AllTen},
        {"the test device's range",
         Range("1.0", "1200.0", "1.0"),
         '.',
         {},
         {"75", "100", "150", "200", "300", "600", "1200"}},
        {"minimum above the table", Range("10000.0", "20000.0", "1.0"), '.', {}, {}},
        {"maximum below the table", Range("1.0", "74.0", "1.0"), '.', {}, {}},
        {"bounds are inclusive", Range("300", "300", "7"), '.', {}, {"300"}},
        {"step 0 offers every value in the range", Range("75.0", "9600.0", "0.0"), '.', {}, AllTen},
        {"comma separator",
         Range("50,0", "1200,0", "50,0"),
         ',',
         {},
         {"100", "150", "200", "300", "600", "1200"}},
        {"blanks and a plus sign",
         Range(" +100.0", "600.0 ", "100"),
         '.',
         {},
         {"100", "200", "300", "600"}},
        {"point where a comma is the separator", Range("50.0", "1200.0", "50.0"), ',', {}, {}},
        {"unreadable maximum", Range("50.0", "lots", "50.0"), '.', {}, {}},
        {"empty step", Range("50.0", "1200.0", ""), '.', {}, {}},
        {"infinite maximum", Range("50.0", "inf", "50.0"), '.', {}, {}},
        {"enumeration, comma separator",
         Items(twain::TWON_ENUMERATION, {"300,0", "150,32768", "600"}),
         ',',
         {},
         {"300", "150", "600"}},
        {"enumeration, point separator",
         Items(twain::TWON_ENUMERATION, {"300.0", "150.32768"}),
         '.',
         {},
         {"300.0", "150.32768"}},
        {"enumeration item of a comma alone",
         Items(twain::TWON_ENUMERATION, {",5", ""}),
         ',',
         {},
         {"", ""}},
        {"array as rendered",
         Items(twain::TWON_ARRAY, {"1,5", "300.0", "x"}),
         ',',
         {},
         {"1,5", "300.0", "x"}},
        {"one value as rendered", Items(twain::TWON_ONEVALUE, {"7,57280"}), ',', {}, {"7,57280"}},
        {"one value without an item", Items(twain::TWON_ONEVALUE, {}), '.', {}, {}},
        {"unknown container", Items(7, {"300.0"}), '.', {}, {}},
        {"no container", Items(0, {"300.0"}), '.', {}, {}},
        {"list kept, duplicates too",
         Range("100.0", "600.0", "100.0"),
         '.',
         {"100", "x"},
         {"100", "x", "100", "200", "300", "600"}},
        {"list kept when nothing is added", Items(7, {"300.0"}), '.', {"a"}, {"a"}},
    };
    for (const AppendCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The call extends its argument in place, so it gets a copy. Starting from "100" and "x",
        // the range 100..600 by 100 must leave "100" in the list twice.
        List list = c.before;
        AppendCapabilityValues(c.values, list, c.separator);
        EXPECT_EQ(list, c.after);
    }
}

} // namespace
