// Sizing to a shape: the largest size within a bound that keeps a ratio, and
// the rounding rule of the client's pixel arithmetic.
#pragma once

#include <QSize>
#include <optional>

class QWidget;

namespace client {

// The nearest integer; a value halfway between two goes to the even one.
long double RoundHalfEven(long double value);

// The largest size within maxWidth x maxHeight with the shape width : height;
// it enlarges as well as reduces. None when the shape has no positive ratio
// (a width or height of 0, or signs that differ).
std::optional<QSize> FitSize(int maxWidth, int maxHeight, long double width, long double height);

} // namespace client

// Sets the control's width and height to FitSize; a shape without a size
// leaves the control alone. A window gets the size for its client area, where
// its picture is shown.
void FitToAspect(QWidget &control, int maxWidth, int maxHeight, long double W, long double H);
