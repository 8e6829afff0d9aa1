// SANE's statuses in the layer's own terms, and the TWAIN-like condition code
// that an acquire error reports for each.
#pragma once

#include <cstdint>
#include <sane/sane.h>

namespace twain::detail {

enum class ScanStatus
{
    Good,
    Cancelled,
    EndOfFile,
    NoDocuments,
    Unsupported,
    Invalid,
    DeviceBusy,
    Jammed,
    CoverOpen,
    IoError,
    NoMemory,
    AccessDenied,
    Unknown, // a status this SANE version does not define
};

enum class StatusGroup
{
    Success,
    Information, // cancelled, end of file, no documents: not faults of the device
    Error,
};

ScanStatus StatusOf(SANE_Status status);
StatusGroup GroupOf(ScanStatus status);
// TWCC_* of an acquire error with this status.
std::uint16_t ConditionCodeOf(ScanStatus status);

} // namespace twain::detail
