/*
 * Reads what a SANE option allows from its constraint and shapes it into a TWAIN container: a
 * range, an enumeration or a single value. Words become numbers through WordToNumber, which undoes
 * the fixed-point scale; resolutions leave as FIX32 text, pixel types and depths as plain
 * integers. No state is kept between calls, so each result reflects the SaneOption passed in. An
 * empty optional means the option cannot be expressed, and callers must test for it before use.
 */
#include "platform/twain/optionconvert.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace twain::detail {
namespace {

// Fixed-point words carry their fraction in the low 16 bits, so 300 is stored as 300 * 65536 =
// 19660800.
constexpr long double FixedScale = static_cast<long double>(1 << SANE_FIXED_SCALE_SHIFT);
constexpr long double MillimetresPerInch = 25.4L;

// Passing through TW_FIX32 gives the text the precision a TWAIN container can hold, not that of
// the long double.
std::string Fix32Text(long double value, char decimalSeparator)
{
    return Fix32ToText(FloatToFix32(value), decimalSeparator);
}

// For these two types WordToNumber always yields a value, which is what lets the functions below
// dereference its result once this test has passed.
bool IsNumeric(SANE_Value_Type type)
{
    return type == SANE_TYPE_INT || type == SANE_TYPE_FIXED;
}

// The word list of a descriptor without its leading count; empty when odd.
std::vector<SANE_Word> WordList(const SANE_Option_Descriptor &descriptor)
{
    // The constraint is a union: its type must be tested before word_list is read, or another
    // member's bytes would be taken for a pointer.
    if (descriptor.constraint_type != SANE_CONSTRAINT_WORD_LIST ||
        descriptor.constraint.word_list == nullptr)
        return {};
    // The first word counts those after it: {3, 75, 150, 300} gives 75, 150 and 300. A count of
    // zero or less leaves nothing to copy.
    const SANE_Word *list = descriptor.constraint.word_list;
    if (list[0] <= 0)
        return {};
    return std::vector<SANE_Word>(list + 1, list + 1 + list[0]);
}

// Null covers both another kind of constraint and a range left unset, so one test is enough for
// the callers.
const SANE_Range *Range(const SANE_Option_Descriptor &descriptor)
{
    return descriptor.constraint_type == SANE_CONSTRAINT_RANGE ? descriptor.constraint.range
                                                               : nullptr;
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<long double> PositiveResolution(const SaneOption &resolution)
{
    const std::optional<long double> dpi = CurrentNumber(resolution);
    // Zero or less counts as unknown, which keeps the division in BedEdgeInches from meeting a
    // zero divisor.
    if (!dpi || !(*dpi > 0))
        return std::nullopt;
    return dpi;
}

} // namespace

bool IsUsable(const SaneOption &option)
{
    // The null test comes first because the macro's argument reads through the descriptor.
    return option.Descriptor != nullptr && SANE_OPTION_IS_ACTIVE(option.Descriptor->cap);
}

std::optional<long double> WordToNumber(SANE_Value_Type type, SANE_Word word)
{
    switch (type) {
    case SANE_TYPE_INT:
        return static_cast<long double>(word);
    case SANE_TYPE_FIXED:
        // A word of 98304 gives 98304 / 65536 = 1.5.
        return static_cast<long double>(word) / FixedScale;
    default:
        return std::nullopt;
    }
}

std::optional<SANE_Word> NumberToWord(SANE_Value_Type type, long double value)
{
    if (!IsNumeric(type) || !std::isfinite(value))
        return std::nullopt;
    // Rounding and the range test both precede the cast, since converting an out-of-range floating
    // value to an integer is undefined. As fixed-point, 25.4 scales to 1664614.4 and is stored as
    // 1664614; 32768 scales to one past the largest word and gives no value.
    const long double scaled = std::round(type == SANE_TYPE_FIXED ? value * FixedScale : value);
    if (scaled < static_cast<long double>(std::numeric_limits<SANE_Word>::min()) ||
        scaled > static_cast<long double>(std::numeric_limits<SANE_Word>::max()))
        return std::nullopt;
    return static_cast<SANE_Word>(scaled);
}

std::optional<long double> CurrentNumber(const SaneOption &option)
{
    if (!IsUsable(option) || option.Words.empty())
        return std::nullopt;
    return WordToNumber(option.Descriptor->type, option.Words.front());
}

CapabilityValues MakeOneValue(std::string item)
{
    CapabilityValues values;
    values.Container = TWON_ONEVALUE;
    values.Items.push_back(std::move(item));
    return values;
}

CapabilityValues MakeEnumeration(std::vector<std::string> items, std::size_t currentIndex)
{
    CapabilityValues values;
    values.Container = TWON_ENUMERATION;
    values.Items = std::move(items);
    // An index beyond the list falls back to 0, so with any items present both indices name a real
    // one.
    values.CurrentIndex = values.DefaultIndex =
        currentIndex < values.Items.size() ? currentIndex : 0;
    return values;
}

std::optional<CapabilityValues> ResolutionCapability(const SaneOption &resolution,
                                                     char decimalSeparator)
{
    if (!IsUsable(resolution) || !IsNumeric(resolution.Descriptor->type))
        return std::nullopt;
    const SANE_Option_Descriptor &descriptor = *resolution.Descriptor;
    const SANE_Value_Type type = descriptor.type;
    // May be empty when the value was not read. A range then reports its minimum as current and a
    // list its first item; only the unconstrained case needs the value.
    const std::optional<long double> current = CurrentNumber(resolution);

    if (const SANE_Range *range = Range(descriptor)) {
        const long double minimum = *WordToNumber(type, range->min);
        CapabilityValues values;
        values.Container = TWON_RANGE;
        values.Min = Fix32Text(minimum, decimalSeparator);
        values.Max = Fix32Text(*WordToNumber(type, range->max), decimalSeparator);
        // A quantisation of 0 means "any value"; it stays a step of 0.
        values.Step = Fix32Text(*WordToNumber(type, range->quant), decimalSeparator);
        values.Default = values.Current = Fix32Text(current.value_or(minimum), decimalSeparator);
        return values;
    }

    const std::vector<SANE_Word> list = WordList(descriptor);
    if (!list.empty()) {
        std::vector<std::string> items;
        std::size_t currentIndex = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Raw words are compared, before any rounding to text. A current value that is not in
            // the list leaves the index at 0.
            if (!resolution.Words.empty() && list[i] == resolution.Words.front())
                currentIndex = i;
            items.push_back(Fix32Text(*WordToNumber(type, list[i]), decimalSeparator));
        }
        return MakeEnumeration(std::move(items), currentIndex);
    }

    // No constraint, or one the descriptor does not fill in: the value alone.
    if (!current)
        return std::nullopt;
    return MakeOneValue(Fix32Text(*current, decimalSeparator));
}

std::optional<long double> BedEdgeInches(const SaneOption &edge, const SaneOption &resolution)
{
    if (!IsUsable(edge) || !IsNumeric(edge.Descriptor->type))
        return std::nullopt;
    const SANE_Option_Descriptor &descriptor = *edge.Descriptor;

    // The constraint is consulted, not the option's current value, because that value moves
    // whenever a scan frame is set.
    std::optional<SANE_Word> largest;
    if (const SANE_Range *range = Range(descriptor)) {
        largest = range->max;
    } else {
        const std::vector<SANE_Word> list = WordList(descriptor);
        if (!list.empty())
            largest = *std::max_element(list.begin(), list.end());
    }
    if (!largest)
        return std::nullopt;
    const long double extent = *WordToNumber(descriptor.type, *largest);

    switch (descriptor.unit) {
    case SANE_UNIT_MM:
        // An extent of 215.9 mm gives 8.5 inches.
        return extent / MillimetresPerInch;
    case SANE_UNIT_PIXEL: {
        const std::optional<long double> dpi = PositiveResolution(resolution);
        if (!dpi)
            return std::nullopt;
        // An extent of 2550 pixels at 300 dpi gives 8.5 inches. The same extent at another
        // resolution gives another size, so edge and resolution must be read together.
        return extent / *dpi;
    }
    default:
        return std::nullopt;
    }
}

std::optional<long double> InchesToUnits(long double inches, std::uint16_t units,
                                         const SaneOption &resolution)
{
    switch (units) {
    case TWUN_INCHES:
        return inches;
    case TWUN_CENTIMETERS:
        // 8.5 inches become 8.5 * 25.4 / 10 = 21.59 centimetres.
        return inches * MillimetresPerInch / 10;
    case TWUN_PIXELS: {
        const std::optional<long double> dpi = PositiveResolution(resolution);
        if (!dpi)
            return std::nullopt;
        return inches * *dpi;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::uint16_t> PixelTypeOfMode(const std::string &mode)
{
    // Whole names are compared, ignoring case: "Color" and "color" both match, while any other
    // wording gives no value and stays out of the capability.
    const std::string name = Lower(mode);
    if (name == "gray" || name == "grayscale")
        return TWPT_GRAY;
    if (name == "color")
        return TWPT_RGB;
    if (name == "lineart")
        return TWPT_BW;
    return std::nullopt;
}

std::optional<CapabilityValues> PixelTypeCapability(const SaneOption &mode)
{
    if (!IsUsable(mode) || mode.Descriptor->type != SANE_TYPE_STRING ||
        mode.Descriptor->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        mode.Descriptor->constraint.string_list == nullptr)
        return std::nullopt;

    const std::optional<std::uint16_t> current = PixelTypeOfMode(mode.Text);
    std::vector<std::uint16_t> types;
    // SANE ends a string list with a null pointer; there is no count.
    for (const SANE_String_Const *name = mode.Descriptor->constraint.string_list; *name != nullptr;
         ++name) {
        const std::optional<std::uint16_t> type = PixelTypeOfMode(*name);
        // Two modes of the same type, such as "Gray" and "Grayscale", make one entry. The device's
        // order is kept.
        if (type && std::find(types.begin(), types.end(), *type) == types.end())
            types.push_back(*type);
    }
    if (types.empty())
        return std::nullopt;

    std::vector<std::string> items;
    std::size_t currentIndex = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        // An empty optional equals no type, so an unrecognised current mode leaves the index at 0.
        if (current == types[i])
            currentIndex = i;
        items.push_back(std::to_string(types[i]));
    }
    return MakeEnumeration(std::move(items), currentIndex);
}

std::optional<CapabilityValues> BitDepthCapability(const SaneOption &depth, const SaneOption &mode)
{
    const bool colour = IsUsable(mode) && PixelTypeOfMode(mode.Text) == TWPT_RGB;
    const long long samples = colour ? 3 : 1;
    // Widened before multiplying, so a large word cannot overflow. A depth of 16 becomes "48" in
    // colour and "16" otherwise.
    const auto perPixel = [samples](SANE_Word bits) {
        return std::to_string(static_cast<long long>(bits) * samples);
    };

    if (!IsUsable(depth))
        return MakeOneValue(perPixel(8));
    if (depth.Descriptor->type != SANE_TYPE_INT)
        return std::nullopt;

    if (const SANE_Range *range = Range(*depth.Descriptor)) {
        CapabilityValues values;
        values.Container = TWON_RANGE;
        values.Min = perPixel(range->min);
        values.Max = perPixel(range->max);
        // The step is scaled like the limits, so that stepping stays on whole samples: 8 to 16 by
        // 8 becomes 24 to 48 by 24 in colour.
        values.Step = perPixel(range->quant);
        values.Default = values.Current =
            perPixel(depth.Words.empty() ? range->min : depth.Words.front());
        return values;
    }
    const std::vector<SANE_Word> list = WordList(*depth.Descriptor);
    if (!list.empty()) {
        std::vector<std::string> items;
        std::size_t currentIndex = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!depth.Words.empty() && list[i] == depth.Words.front())
                currentIndex = i;
            items.push_back(perPixel(list[i]));
        }
        return MakeEnumeration(std::move(items), currentIndex);
    }
    // With neither a constraint nor a value read, there is nothing to report.
    if (depth.Words.empty())
        return std::nullopt;
    return MakeOneValue(perPixel(depth.Words.front()));
}

} // namespace twain::detail
