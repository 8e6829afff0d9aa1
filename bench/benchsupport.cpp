/*
 * Reads a clock for the benches, picks a middle value and words the outcome.
 */
#include "bench/benchsupport.h"

#include <algorithm>
#include <chrono>

namespace benchsupport {

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values)
{
    // Sorts its own copy, so the caller's order stays; 4, 1, 3, 2 gives 3.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char *Verdict(bool met)
{
    return met ? "PASS" : "FAIL";
}

} // namespace benchsupport
