#include "shared/capvalues.h"

#include "platform/locale.h"
#include "shared/numberparse.h"
#include "shared/rutinok.h"

#include <cmath>
#include <optional>

namespace capvalues {
namespace {

// One count of FIX32. A value set as FIX32 gets the half added before
// rounding, so it may read up to one count above what was meant, never below.
constexpr long double Fix32Count = 1.0L / 65536;

// Whether v lies a whole number of steps from the minimum: exactly, or for
// some minimum and step up to one count below the ones read (n steps then
// reach up to 1 + n counts less far).
bool OnStep(long double v, long double minimum, long double step)
{
    // Extended precision; nearbyint rounds ties to even in the default mode,
    // and only an exact whole number compares equal either way.
    const long double q = (v - minimum) / step;
    if (std::nearbyint(q) == q)
        return true;
    if (step < 0)
        return false;
    const long double n = std::ceil(q);
    return minimum + n * step - v <= (1 + n) * Fix32Count;
}

void AppendRange(const twain::CapabilityValues &values, std::vector<std::string> &list,
                 char decimalSeparator)
{
    const numberparse::Fix32Rules rules{decimalSeparator, numberparse::Blanks::SpacesAndTabs};
    const std::optional<long double> minimum = numberparse::ParseFix32Text(values.Min, rules);
    const std::optional<long double> maximum = numberparse::ParseFix32Text(values.Max, rules);
    const std::optional<long double> step = numberparse::ParseFix32Text(values.Step, rules);
    if (!minimum || !maximum || !step)
        return;
    for (const std::int32_t resolution : StandardResolutions) {
        const auto v = static_cast<long double>(resolution);
        if (!(*minimum <= v && v <= *maximum))
            continue;
        // A step of 0 is SANE's "any value in the range".
        if (*step == 0 || OnStep(v, *minimum, *step))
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
    AppendCapabilityValues(*values, list, platform::LocaleDecimalSeparator());
}

} // namespace capvalues
