/*
 * Turns number texts into values in two stages. Split checks the whole text against the grammar
 * and cuts it into views, then a converter works on the pieces: SignedValue for ParseInteger and
 * ParseFix32Text, DoubleValue or ExtendedValue for the text that ParseDecimal rebuilds. Text that
 * breaks a rule comes back as an empty optional from whichever stage notices it. No state is kept
 * between calls, and the pieces stay valid only as long as the caller's text does.
 */
#include "shared/numberparse.h"

#include <charconv>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace numberparse {

bool IsBlank(char c, BlankSet set)
{
    switch (set) {
    case BlankSet::Space:
        return c == ' ';
    case BlankSet::SpaceAndTab:
        return c == ' ' || c == '\t';
    case BlankSet::WhiteSpace:
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    // Reached only with a value outside the enumeration, for which nothing is a blank.
    return false;
}

std::string_view TrimBlanks(std::string_view text, BlankSet set)
{
    while (!text.empty() && IsBlank(text.front(), set))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back(), set))
        text.remove_suffix(1);
    return text;
}

namespace {

std::string_view WithoutBlanks(std::string_view text, Blanks blanks)
{
    switch (blanks) {
    case Blanks::None:
        return text;
    case Blanks::LeadingSpaces:
        // Trailing spaces stay in the text, so Split finds them left over and refuses it: " 12"
        // reads, "12 " does not.
        while (!text.empty() && IsBlank(text.front(), BlankSet::Space))
            text.remove_prefix(1);
        return text;
    case Blanks::Spaces:
        return TrimBlanks(text, BlankSet::Space);
    case Blanks::SpacesAndTabs:
        return TrimBlanks(text, BlankSet::SpaceAndTab);
    }
    return text;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number's text taken apart; the views point into the text.
struct Parts
{
    bool negative = false;
    std::string_view whole;    // the digits before the separator
    bool separated = false;    // the separator is there
    std::string_view fraction; // the digits after it
    std::string_view exponent; // "e" or "E", its sign and digits; empty without one
};

// The one grammar: sign, digits, separator, digits, exponent, each where the
// form has it; nothing else.
std::optional<Parts> Split(std::string_view text, Blanks blanks, std::optional<char> separator,
                           bool exponent)
{
    text = WithoutBlanks(text, blanks);
    Parts parts;
    std::size_t i = 0;
    const auto digits = [&text, &i] {
        const std::size_t first = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return text.substr(first, i - first);
    };
    // The sign is consumed whichever it is; "+5" leaves negative false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        parts.negative = text[i++] == '-';
    parts.whole = digits();
    // Without a separator, as ParseInteger calls it, a "." stays unread and the length check at
    // the end refuses the text.
    if (separator && i < text.size() && text[i] == *separator) {
        ++i;
        parts.separated = true;
        parts.fraction = digits();
    }
    if (exponent && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const std::size_t first = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // "1e" and "1e+" are refused whole rather than read as 1.
        if (digits().empty())
            return std::nullopt;
        parts.exponent = text.substr(first, i - first);
    }
    // Missing digits before the exponent are not an error here: "" and "-" pass with whole empty,
    // so each caller has to deal with that itself.
    if (i != text.size())
        return std::nullopt;
    return parts;
}

// Digits and a sign as Int; no value without digits or beyond Int's range.
template<typename Int> std::optional<Int> SignedValue(bool negative, std::string_view digits)
{
    using Unsigned = std::make_unsigned_t<Int>;
    Unsigned magnitude = 0;
    const char *const last = digits.data() + digits.size();
    // An empty digit run fails here, because from_chars reports an error when it finds no digits.
    const auto [end, error] = std::from_chars(digits.data(), last, magnitude);
    if (error != std::errc() || end != last)
        return std::nullopt;
    constexpr auto largest = static_cast<Unsigned>(std::numeric_limits<Int>::max());
    // The negative side reaches one further. For 32 bits, "-2147483648" has magnitude 2147483648,
    // which is largest + 1; below it becomes 2147483647, is negated and loses 1 more.
    if (magnitude > (negative ? largest + 1 : largest))
        return std::nullopt;
    // "-0" leaves here as 0, so magnitude - 1 below never wraps around.
    if (!negative || magnitude == 0)
        return static_cast<Int>(magnitude);
    // Negated one below the magnitude, so that the smallest Int never overflows.
    return static_cast<Int>(-static_cast<Int>(magnitude - 1) - 1);
}

std::optional<long double> ExtendedValue(const std::string &plain)
{
    std::istringstream in(plain);
    // The classic locale makes "." the decimal point, whatever the program's global locale says.
    in.imbue(std::locale::classic());
    long double value = 0;
    in >> value;
    // No check for leftover characters is needed, since ParseDecimal passes only text rebuilt from
    // what Split accepted.
    if (in.fail())
        return std::nullopt;
    return value;
}

std::optional<long double> DoubleValue(const std::string &plain)
{
    double value = 0;
    const char *const last = plain.data() + plain.size();
    // from_chars ignores the locale and reports values out of range. It takes no leading "+", so
    // the caller must leave a plus sign out.
    const auto [end, error] = std::from_chars(plain.data(), last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text, IntegerRules rules)
{
    const std::optional<Parts> parts = Split(text, rules.blanks, std::nullopt, false);
    if (!parts)
        return std::nullopt;
    return SignedValue<std::int32_t>(parts->negative, parts->whole);
}

std::optional<long double> ParseDecimal(std::string_view text, const DecimalRules &rules)
{
    const std::optional<Parts> parts = Split(text, rules.blanks, rules.separator, true);
    // One side of the separator may lack digits, but not both: with a comma, ",5" and "5," read,
    // while "," and "e5" do not.
    if (!parts || (parts->whole.empty() && parts->fraction.empty()))
        return std::nullopt;
    // The C form of the number, for the conversion to round.
    std::string plain = parts->negative ? "-" : "";
    plain += parts->whole;
    // Whatever the caller's separator, the converters see a point: "-1,5e3" read with a comma
    // becomes "-1.5e3".
    if (parts->separated)
        plain += '.';
    plain += parts->fraction;
    plain += parts->exponent;
    return rules.precision == Precision::Double ? DoubleValue(plain) : ExtendedValue(plain);
}

std::optional<long double> ParseFix32Text(std::string_view text, const Fix32Rules &rules)
{
    const std::optional<Parts> parts = Split(text, rules.blanks, rules.separator, false);
    // Only the fraction is checked here; missing whole digits, as in ".5", are refused by
    // SignedValue.
    if (!parts || (parts->separated && parts->fraction.empty()))
        return std::nullopt;
    const std::optional<long long> whole = SignedValue<long long>(parts->negative, parts->whole);
    // The fraction is a whole number of 65536ths, not decimal places: "1.32768" is 1.5, and "1.5"
    // is 1 + 5/65536.
    const std::optional<long long> count = parts->separated
                                               ? SignedValue<long long>(false, parts->fraction)
                                               : std::optional<long long>(0);
    if (!whole || !count || *count > 65535)
        return std::nullopt;
    // The count is added upwards even to a negative whole part: "-2.32768" gives -2 + 0.5 = -1.5.
    return static_cast<long double>(*whole) + static_cast<long double>(*count) / 65536;
}

} // namespace numberparse
