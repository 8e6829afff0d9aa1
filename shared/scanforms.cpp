/*
 * Formats numbers without regard to the locale and fits a scan area to the source, using
 * UpperAscii to match names in any case.
 */
#include "shared/scanforms.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace scanforms {

std::string FormatGeneral(long double value, char decimalSeparator)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    char buffer[64];
    // 15 significant digits with sign, point and exponent fit well within 64 characters. No
    // terminating zero is written, so result.ptr marks the end.
    const auto result =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    if (text == "-0")
        text = "0";
    for (char &c : text)
        if (c == '.')
            c = decimalSeparator;
    return text;
}

std::string UpperAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

LayoutFrame FrameForSource(const LayoutFrame &area, const std::string &productFamily,
                           const std::string &productName)
{
    const auto wia = [](const std::string &text) {
        return UpperAscii(text).find("WIA") != std::string::npos;
    };
    // Left 1 and right 5 become left 1 and width 4; one matching name is enough.
    if (wia(productFamily) || wia(productName))
        return {area.left, area.top, area.right - area.left, area.bottom - area.top};
    return area;
}

} // namespace scanforms
