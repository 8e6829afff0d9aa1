// The small pieces every timing bench prints its rows with.
#pragma once

#include <vector>

namespace benchsupport {

// Seconds on the steady clock, for differences.
double Now();
// The middle value (the upper one of an even count).
double Median(std::vector<double> values);
const char *Verdict(bool met);

} // namespace benchsupport
