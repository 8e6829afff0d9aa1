// Capability values as list texts: the resolutions a scanner offers, for the
// server's parameter reply and the client's resolution choice.
#pragma once

#include "platform/twain/twain.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace capvalues {

// Dots per inch offered from a range, in this order.
constexpr std::array<std::int32_t, 10> StandardResolutions = {75,  100,  150,  200,  300,
                                                              600, 1200, 2400, 4800, 9600};

// Appends the values' texts behind what the list holds, never clearing it.
// Arrays and one values go in as rendered, enumeration items up to their first
// ",", and a range gives the standard resolutions that lie on its steps
// within FIX32 precision, or all within its bounds for a step of 0 (its texts
// in the FIX32 text form, read with decimalSeparator). Other containers and
// unreadable range texts add nothing.
void AppendCapabilityValues(const twain::CapabilityValues &values, std::vector<std::string> &list,
                            char decimalSeparator);

// Reads the capability of the source at selectedSource (already open) and
// appends its values; a missing source or a failed read adds nothing.
void FillCapabilityValues(twain::TTwainManager &manager, int selectedSource,
                          std::uint16_t capability, std::vector<std::string> &list);

} // namespace capvalues
