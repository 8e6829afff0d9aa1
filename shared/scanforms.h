// Number and text forms of the scan protocol and the source frame rule, the
// same in both programs.
#pragma once

#include <string>

namespace scanforms {

// The general number form: at most 15 significant digits, trailing zeros and
// a bare separator dropped, decimalSeparator in place of the point.
std::string FormatGeneral(long double value, char decimalSeparator);

// ASCII a..z to A..Z; every other byte as it is.
std::string UpperAscii(std::string text);

// The image layout frame for a scan area (left, top, right, bottom in inches):
// sources whose product family or name contains "WIA" in any case take the
// right and bottom fields as width and height.
struct LayoutFrame
{
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const LayoutFrame &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
LayoutFrame FrameForSource(const LayoutFrame &area, const std::string &productFamily,
                           const std::string &productName);

} // namespace scanforms
