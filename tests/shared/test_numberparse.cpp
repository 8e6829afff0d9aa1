// The rules by which the programs read their numbers, side by side: each text
// under every reader that meets it, and what each gives.
#include "shared/numberparse.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using namespace numberparse;

using Rules = std::variant<IntegerRules, DecimalRules, Fix32Rules>;

struct Reader
{
    const char *name;
    Rules rules;
};

// The server's STARTSCAN resolution field.
const Reader field{"field", IntegerRules{Blanks::None}};
// The client's resolution entry, before its first comma.
const Reader entry{"entry", IntegerRules{Blanks::LeadingSpaces}};
// The client's GETPAR bed size and its own scan areas.
const Reader client{"client", DecimalRules{'.', Blanks::SpacesAndTabs, Precision::Extended}};
const Reader clientComma{"client,", DecimalRules{',', Blanks::SpacesAndTabs, Precision::Extended}};
// The server's scan area.
const Reader server{"server", DecimalRules{'.', Blanks::Spaces, Precision::Double}};
const Reader serverComma{"server,", DecimalRules{',', Blanks::Spaces, Precision::Double}};
// The range texts of a capability.
const Reader fix32{"fix32", Fix32Rules{'.', Blanks::SpacesAndTabs}};
const Reader fix32Comma{"fix32,", Fix32Rules{',', Blanks::SpacesAndTabs}};

constexpr std::nullopt_t None = std::nullopt;

// A value as a double holds it.
constexpr long double D(double value)
{
    return value;
}

constexpr long double Fix(long double whole, long double count)
{
    return whole + count / 65536;
}

struct Read
{
    std::string_view text;
    std::optional<long double> operator()(IntegerRules rules) const
    {
        const std::optional<std::int32_t> value = ParseInteger(text, rules);
        return value ? std::optional<long double>(*value) : None;
    }
    std::optional<long double> operator()(const DecimalRules &rules) const
    {
        return ParseDecimal(text, rules);
    }
    std::optional<long double> operator()(const Fix32Rules &rules) const
    {
        return ParseFix32Text(text, rules);
    }
};

struct Row
{
    const char *text;
    Reader reader;
    std::optional<long double> expected;
};

TEST(NumberParse, EveryReaderSideBySide)
{
    // clang-format off
    const Row rows[] = {
        // Plain numbers and signs read alike.
        {"300",     field, 300}, {"300",     entry, 300}, {"300",     client, 300}, {"300",     server, 300}, {"300",     fix32, 300},
        {"-5",      field, -5},  {"-5",      entry, -5},  {"-5",      client, -5},  {"-5",      server, -5},  {"-5",      fix32, -5},
        {"+150",    field, 150}, {"+150",    entry, 150}, {"+150",    client, 150}, {"+150",    server, 150}, {"+150",    fix32, 150},
        {"-0",      field, 0},   {"-0",      entry, 0},   {"-0",      client, 0},   {"-0",      server, 0},   {"-0",      fix32, 0},
        {"000000000000000000000000300", field, 300}, {"000000000000000000000000300", entry, 300},
        {"000000000000000000000000300", client, 300}, {"000000000000000000000000300", server, 300},
        {"000000000000000000000000300", fix32, 300},
        // One sign only; a doubled one is no number.
        {"+-5",     field, None}, {"+-5",    entry, None}, {"+-5",     client, None}, {"+-5",     server, None}, {"+-5",     fix32, None},
        {"-+5",     field, None}, {"-+5",    entry, None}, {"-+5",     client, None}, {"-+5",     server, None}, {"-+5",     fix32, None},
        {"- 5",     field, None}, {"- 5",    entry, None}, {"- 5",     client, None}, {"- 5",     server, None}, {"- 5",     fix32, None},
        {"+",       field, None}, {"+",      entry, None}, {"+",       client, None}, {"+",       server, None}, {"+",       fix32, None},
        // Nothing to read.
        {"",        field, None}, {"",       entry, None}, {"",        client, None}, {"",        server, None}, {"",        fix32, None},
        {"  ",      field, None}, {"  ",     entry, None}, {"  ",      client, None}, {"  ",      server, None}, {"  ",      fix32, None},
        // Blanks: none in the field, leading spaces in an entry, spaces around an
        // area number on the server, spaces and tabs around the client's numbers
        // and capability texts.
        {" 300",    field, None}, {" 300",   entry, 300},  {" 300",    client, 300}, {" 300",    server, 300}, {" 300",    fix32, 300},
        {"  -5",    field, None}, {"  -5",   entry, -5},   {"  -5",    client, -5},  {"  -5",    server, -5},  {"  -5",    fix32, -5},
        {"300 ",    field, None}, {"300 ",   entry, None}, {"300 ",    client, 300}, {"300 ",    server, 300}, {"300 ",    fix32, 300},
        {"\t300",   field, None}, {"\t300",  entry, None}, {"\t300",   client, 300}, {"\t300",   server, None}, {"\t300",  fix32, 300},
        {"300\t",   field, None}, {"300\t",  entry, None}, {"300\t",   client, 300}, {"300\t",   server, None}, {"300\t",  fix32, 300},
        {"3 00",    field, None}, {"3 00",   entry, None}, {"3 00",    client, None}, {"3 00",   server, None}, {"3 00",   fix32, None},
        {"+ 5",     client, None}, {"+ 5",   server, None}, {"+ 5",    fix32, None},
        // The 32-bit range of the integers; the others read on.
        {"2147483647",  field, 2147483647},  {"2147483647",  entry, 2147483647},  {"2147483647",  client, 2147483647},
        {"2147483648",  field, None},        {"2147483648",  entry, None},        {"2147483648",  client, 2147483648.0L},
        {"2147483648",  server, 2147483648.0L}, {"2147483648", fix32, 2147483648.0L},
        {"-2147483648", field, -2147483648.0L}, {"-2147483648", entry, -2147483648.0L},
        {"-2147483649", field, None},        {"-2147483649", entry, None},        {"-2147483649", fix32, -2147483649.0L},
        {"99999999999", field, None},        {"99999999999", entry, None},        {"99999999999", server, 99999999999.0L},
        // A fraction: decimal digits in the decimal readers, a count of
        // 1/65536 in a FIX32 text; the client keeps 80 bits, the server 64.
        {"8.5",       field, None}, {"8.5",       entry, None}, {"8.5",       client, 8.5L},       {"8.5",       server, 8.5},         {"8.5",       fix32, Fix(8, 5)},
        {"11.69",     client, 11.69L},     {"11.69",     server, D(11.69)},     {"11.69",     fix32, Fix(11, 69)},
        {"150.32768", client, 150.32768L}, {"150.32768", server, D(150.32768)}, {"150.32768", fix32, 150.5L},
        {"-1.32768",  client, -1.32768L},  {"-1.32768",  server, D(-1.32768)},  {"-1.32768",  fix32, -0.5L},
        {"1.65535",   client, 1.65535L},   {"1.65535",   fix32, Fix(1, 65535)},
        {"1.65536",   client, 1.65536L},   {"1.65536",   fix32, None},
        {"1.000000000000000065535", fix32, Fix(1, 65535)},
        {"1.-1",      client, None},       {"1.-1",      server, None},         {"1.-1",      fix32, None},
        {"1.+1",      client, None},       {"1.+1",      server, None},         {"1.+1",      fix32, None},
        {"9223372036854775807.0", fix32, 9223372036854775807.0L}, {"9223372036854775808.0", fix32, None},
        // Digits on one side of the separator are enough for a decimal, not for FIX32.
        {"5.",        client, 5},    {"5.",   server, 5},    {"5.",   fix32, None},
        {".5",        client, 0.5L}, {".5",   server, 0.5},  {".5",   fix32, None},
        {"-.5",       client, -0.5L},{"-.5",  server, -0.5}, {"-.5",  fix32, None},
        {".",         client, None}, {".",    server, None}, {".",    fix32, None},
        {"-",         client, None}, {"-",    server, None}, {"-",    fix32, None},
        {"8.5.1",     client, None}, {"8.5.1",server, None}, {"8.5.1",fix32, None},
        // The separator is the given one alone.
        {"8,5",       client, None}, {"8,5",  server, None}, {"8,5",  fix32, None},
        {"8,5",       clientComma, 8.5L}, {"8,5", serverComma, 8.5}, {"8,5", fix32Comma, Fix(8, 5)},
        {"8.5",       clientComma, None}, {"8.5", serverComma, None}, {"8.5", fix32Comma, None},
        {"1,000.5",   client, None}, {"1,000.5", server, None}, {"1,000.5", clientComma, None},
        {"1,5e2",     clientComma, 150}, {"1,5e2", serverComma, 150}, {"1,5e2", fix32Comma, None},
        // An exponent in the decimal readers only, and complete.
        {"1e3",       field, None}, {"1e3",  entry, None}, {"1e3",  client, 1000}, {"1e3",  server, 1000}, {"1e3",  fix32, None},
        {"2.5E-1",    client, 0.25L}, {"2.5E-1", server, 0.25},
        {"5.e3",      client, 5000}, {"5.e3", server, 5000},
        {"e3",        client, None}, {"e3",   server, None},
        {"1e",        client, None}, {"1e",   server, None},
        {"1e+",       client, None}, {"1e+",  server, None},
        {"1e 3",      client, None}, {"1e 3", server, None},
        // Words and other notations.
        {"inf",       client, None}, {"inf",  server, None}, {"INF",  server, None}, {"inf", fix32, None},
        {"nan",       client, None}, {"NAN",  server, None}, {"infinity", server, None},
        {"0x10",      field, None},  {"0x10", entry, None}, {"0x10", client, None}, {"0x10", server, None}, {"0x10", fix32, None},
        {"8.5in",     client, None}, {"8.5in",server, None},
        {"300DPI",    field, None},  {"300DPI", entry, None},
        // Out of range: each type's own largest; below its smallest, the
        // client's 80 bits go to the nearest value, the server refuses a 0.
        {"1e400",     client, 1e400L}, {"1e400",   server, None},
        {"1e5000",    client, None},   {"1e5000",  server, None},
        {"4e-320",    client, 4e-320L},{"4e-320",  server, D(4e-320)},
        {"1e-400",    client, 1e-400L},{"1e-400",  server, None},
        {"1e-5000",   client, 0},      {"1e-5000", server, None},
        {"0e99999",   client, 0},      {"0e99999", server, 0},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE("\"" + std::string(row.text) + "\" as " + row.reader.name);
        const std::optional<long double> got = std::visit(Read{row.text}, row.reader.rules);
        EXPECT_EQ(got, row.expected);
    }
}

TEST(NumberParse, BlankSetsTrimBothEnds)
{
    const std::string_view text = " \t\v\f\r\n x y \n\r\f\v\t ";
    EXPECT_EQ(TrimBlanks(text, BlankSet::Space), "\t\v\f\r\n x y \n\r\f\v\t");
    EXPECT_EQ(TrimBlanks(text, BlankSet::SpaceAndTab), "\v\f\r\n x y \n\r\f\v");
    EXPECT_EQ(TrimBlanks(text, BlankSet::WhiteSpace), "x y");
    EXPECT_EQ(TrimBlanks("   ", BlankSet::Space), "");
    EXPECT_FALSE(IsBlank('\0', BlankSet::WhiteSpace));
    EXPECT_FALSE(IsBlank('\xA0', BlankSet::WhiteSpace));
}

} // namespace
