// Reading numbers from text, for every number the two programs read: the
// fields and scan areas of the scan protocol, the entries of the client's
// resolution list and the scanner layer's capability texts. One grammar for
// all; the rules name only what the readers really do differently. The blank
// sets serve the profile reader too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace numberparse {

// Which characters count as blanks: the space alone, the space and the tab,
// or all of C's white space (space, tab, LF, vertical tab, form feed, CR).
enum class BlankSet : std::uint8_t
{
    Space,
    SpaceAndTab,
    WhiteSpace,
};

bool IsBlank(char c, BlankSet set);

// The text without the blanks at either end.
std::string_view TrimBlanks(std::string_view text, BlankSet set);

// Where a number's text may carry blanks, and which.
enum class Blanks : std::uint8_t
{
    None,          // the number fills the text
    LeadingSpaces, // spaces before it, nothing after it
    Spaces,        // spaces before and after it
    SpacesAndTabs, // spaces and tabs before and after it
};

// Every form takes one optional sign, "+" or "-", right before its first
// digit or separator, and gives no value for an empty text, a text of blanks
// alone, or anything left over.

// A decimal integer: digits alone, within the 32-bit signed range.
struct IntegerRules
{
    Blanks blanks = Blanks::None;
};
std::optional<std::int32_t> ParseInteger(std::string_view text, IntegerRules rules);

// What a decimal number is read into, rounded once. Neither takes a value
// beyond the type's largest. Below its smallest, Extended gives the nearest
// value (a subnormal or 0), while Double refuses a value that would become 0.
// A Double value comes back widened, so it converts back to double exactly.
enum class Precision : std::uint8_t
{
    Double,
    Extended,
};

// A decimal number: digits with at most one separator (the digits may be
// missing on one side of it), then optionally "e" or "E", a sign and digits.
// A point counts only where it is the separator. No infinities, no
// NaN, no hexadecimal form, no group separators. The separator must be none
// of the digits, signs, "e", "E" and blanks.
struct DecimalRules
{
    char separator = '.';
    Blanks blanks = Blanks::None;
    Precision precision = Precision::Extended;
};
std::optional<long double> ParseDecimal(std::string_view text, const DecimalRules &rules);

// A FIX32 value in the scanner layer's text form: the signed whole part, then
// optionally the separator and the fraction as its raw count of 1/65536 (0
// to 65535, no sign); both parts need digits, and there is no exponent. The
// whole part may be any 64-bit signed number. Gives whole + count / 65536.
struct Fix32Rules
{
    char separator = '.';
    Blanks blanks = Blanks::None;
};
std::optional<long double> ParseFix32Text(std::string_view text, const Fix32Rules &rules);

} // namespace numberparse
