#include "capvalues.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using capvalues::AppendCapabilityValues;
using twain::CapabilityValues;

namespace {

using List = std::vector<std::string>;

CapabilityValues Range(std::string min, std::string max, std::string step)
{
    CapabilityValues values;
    values.Container = twain::TWON_RANGE;
    values.Min = std::move(min);
    values.Max = std::move(max);
    values.Step = std::move(step);
    values.Default = values.Current = "ignored";
    return values;
}

CapabilityValues Items(std::uint16_t container, List items)
{
    CapabilityValues values;
    values.Container = container;
    values.Items = std::move(items);
    values.CurrentIndex = values.DefaultIndex = 1; // never consulted
    return values;
}

struct AppendCase
{
    const char *name;
    CapabilityValues values;
    char separator;
    List before;
    List after;
};

const List AllTen = {"75", "100", "150", "200", "300", "600", "1200", "2400", "4800", "9600"};

TEST(AppendCapabilityValues, ByContainer)
{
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
        {"fractional step",
         Range("0", "9600", "37.5"),
         '.',
         {},
         {"75", "150", "300", "600", "1200", "2400", "4800", "9600"}},
        {"step 0 offers nothing", Range("75.0", "9600.0", "0.0"), '.', {}, {}},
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
        List list = c.before;
        AppendCapabilityValues(c.values, list, c.separator);
        EXPECT_EQ(list, c.after);
    }
}

} // namespace
