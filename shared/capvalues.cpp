#include "capvalues.h"

#include "rutinok.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace capvalues {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal number written with the given separator (blanks around it and a
// leading "+" allowed); a point where the separator is something else is refused.
std::optional<long double> ParseDecimal(const std::string &text, char decimalSeparator)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    if (begin < end && text[begin] == '+')
        ++begin;

    std::string number = text.substr(begin, end - begin);
    for (char &c : number) {
        if (c == '.' && decimalSeparator != '.')
            return std::nullopt;
        if (c == decimalSeparator)
            c = '.';
    }
    if (number.empty() || number[0] == '+')
        return std::nullopt;

    long double value = 0;
    const char *first = number.data();
    const char *last = first + number.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void AppendRange(const twain::CapabilityValues &values, std::vector<std::string> &list,
                 char decimalSeparator)
{
    const std::optional<long double> minimum = ParseDecimal(values.Min, decimalSeparator);
    const std::optional<long double> maximum = ParseDecimal(values.Max, decimalSeparator);
    const std::optional<long double> step = ParseDecimal(values.Step, decimalSeparator);
    // A step of 0 puts no value a whole number of steps away, so such a range
    // offers nothing; callers then fall back as for an empty list.
    if (!minimum || !maximum || !step || *step == 0)
        return;
    for (const std::int32_t resolution : StandardResolutions) {
        const auto v = static_cast<long double>(resolution);
        if (!(*minimum <= v && v <= *maximum))
            continue;
        // Extended precision; nearbyint rounds ties to even in the default mode,
        // and only an exact whole number compares equal either way.
        const long double q = (v - *minimum) / *step;
        if (std::nearbyint(q) == q)
            list.push_back(std::to_string(resolution));
    }
}

} // namespace

void AppendCapabilityValues(const twain::CapabilityValues &values, std::vector<std::string> &list,
                            char decimalSeparator)
{
    switch (values.Container) {
    case twain::TWON_ARRAY:
        list.insert(list.end(), values.Items.begin(), values.Items.end());
        break;
    case twain::TWON_ENUMERATION:
        for (const std::string &item : values.Items)
            list.push_back(rutinok::GetField(item, ',', 1));
        break;
    case twain::TWON_ONEVALUE:
        if (!values.Items.empty())
            list.push_back(values.Items.front());
        break;
    case twain::TWON_RANGE:
        AppendRange(values, list, decimalSeparator);
        break;
    default:
        break;
    }
}

void FillCapabilityValues(twain::TTwainManager &manager, int selectedSource,
                          std::uint16_t capability, std::vector<std::string> &list)
{
    const twain::TTwainSource *source = manager.Source(selectedSource);
    if (source == nullptr)
        return;
    const std::optional<twain::CapabilityValues> values = source->GetCapability(capability);
    if (!values)
        return;
    AppendCapabilityValues(*values, list, twain::LocaleDecimalSeparator());
}

} // namespace capvalues
