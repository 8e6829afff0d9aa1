/*
 * Computes in long double the largest size of a given shape within a bound, and rounds only at the
 * end.
 */
#include "client/fit.h"

#include <QWidget>
#include <cmath>
#include <limits>

namespace client {

long double RoundHalfEven(long double value)
{
    const long double below = std::floor(value);
    const long double rest = value - below;
    if (rest < 0.5L)
        return below;
    if (rest > 0.5L)
        return below + 1;
    // Exactly halfway: 2.5 stays at 2, 3.5 goes up to 4.
    return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

std::optional<QSize> FitSize(int maxWidth, int maxHeight, long double width, long double height)
{
    if (width == 0)
        return std::nullopt;
    const long double ratio = height / width;
    // A height of 0 would make the width 0 / 0.
    if (!(ratio > 0) || !std::isfinite(ratio))
        return std::nullopt;
    // Full width first, then the height is capped: a 200 x 400 shape in 100 x 100 gives h = 200,
    // cut to 100, and so w = 50.
    long double h = maxWidth * ratio;
    if (h > maxHeight)
        h = maxHeight;
    const long double w = h / ratio;
    const auto toInt = [](long double v) {
        const long double r = RoundHalfEven(v);
        // Casting a value beyond int's range is undefined, hence the limit.
        return r > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(r);
    };
    return QSize(toInt(w), toInt(h));
}

} // namespace client

void FitToAspect(QWidget &control, int maxWidth, int maxHeight, long double W, long double H)
{
    if (const std::optional<QSize> size = client::FitSize(maxWidth, maxHeight, W, H))
        control.resize(*size);
}
