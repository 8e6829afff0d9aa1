// Pure conversions from SANE option descriptors and values to capability
// values. Nothing here calls SANE, so tests feed it synthetic descriptors.
#pragma once

#include "platform/twain/twain.h"

#include <cstdint>
#include <optional>
#include <sane/sane.h>
#include <string>
#include <vector>

namespace twain::detail {

// One SANE option as a device shows it: the descriptor (null when the device
// lacks the option) and its current value, read when the option was active.
struct SaneOption
{
    const SANE_Option_Descriptor *Descriptor = nullptr;
    std::vector<SANE_Word> Words; // numeric or boolean value; empty when unread
    std::string Text;             // string value
};

// Present and active: only then do its constraint and value mean anything.
bool IsUsable(const SaneOption &option);

// A word of an integer or fixed-point option as a number; no value for other types.
std::optional<long double> WordToNumber(SANE_Value_Type type, SANE_Word word);
// The reverse, for setting: fixed-point rounds to the nearest 1/65536, integers to whole.
std::optional<SANE_Word> NumberToWord(SANE_Value_Type type, long double value);

// The option's first value word as a number.
std::optional<long double> CurrentNumber(const SaneOption &option);

// ICAP_XRESOLUTION/ICAP_YRESOLUTION from "resolution": a range becomes TWON_RANGE,
// a word list TWON_ENUMERATION, an unconstrained value TWON_ONEVALUE.
std::optional<CapabilityValues> ResolutionCapability(const SaneOption &resolution,
                                                     char decimalSeparator);

// The far edge of the bed in inches, from the largest value "br-x" or "br-y"
// may take; pixel units go through the current resolution.
std::optional<long double> BedEdgeInches(const SaneOption &edge, const SaneOption &resolution);

// Inches expressed in TWAIN units (inches, centimetres, pixels at the current
// resolution); no value for units the layer does not know.
std::optional<long double> InchesToUnits(long double inches, std::uint16_t units,
                                         const SaneOption &resolution);

// ICAP_PIXELTYPE from "mode": the TWAIN pixel types of the modes the device offers.
std::optional<CapabilityValues> PixelTypeCapability(const SaneOption &mode);
// The TWAIN pixel type of one SANE mode name.
std::optional<std::uint16_t> PixelTypeOfMode(const std::string &mode);

// ICAP_BITDEPTH from "depth", as bits per pixel: three samples in colour modes.
// A device without "depth" delivers 8 bits per sample.
std::optional<CapabilityValues> BitDepthCapability(const SaneOption &depth, const SaneOption &mode);

// Small builders of the containers.
CapabilityValues MakeOneValue(std::string item);
CapabilityValues MakeEnumeration(std::vector<std::string> items, std::size_t currentIndex);

} // namespace twain::detail
