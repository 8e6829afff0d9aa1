/*
 * Translates SANE's status codes in two steps: first into ScanStatus, then from that into a coarse
 * group or a TWAIN condition code. The functions are plain switches without shared state, so the
 * scan worker's thread calls them without a lock.
 */
#include "platform/twain/sanestatus.h"

#include "platform/twain/twain.h"

namespace twain::detail {

ScanStatus StatusOf(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_GOOD:
        return ScanStatus::Good;
    case SANE_STATUS_CANCELLED:
        return ScanStatus::Cancelled;
    case SANE_STATUS_EOF:
        return ScanStatus::EndOfFile;
    case SANE_STATUS_NO_DOCS:
        return ScanStatus::NoDocuments;
    case SANE_STATUS_UNSUPPORTED:
        return ScanStatus::Unsupported;
    case SANE_STATUS_INVAL:
        return ScanStatus::Invalid;
    case SANE_STATUS_DEVICE_BUSY:
        return ScanStatus::DeviceBusy;
    case SANE_STATUS_JAMMED:
        return ScanStatus::Jammed;
    case SANE_STATUS_COVER_OPEN:
        return ScanStatus::CoverOpen;
    case SANE_STATUS_IO_ERROR:
        return ScanStatus::IoError;
    case SANE_STATUS_NO_MEM:
        return ScanStatus::NoMemory;
    case SANE_STATUS_ACCESS_DENIED:
        return ScanStatus::AccessDenied;
    // A number outside the cases above, say 99, ends here; it then groups as Error and reports
    // TWCC_BUMMER.
    default:
        return ScanStatus::Unknown;
    }
}

StatusGroup GroupOf(ScanStatus status)
{
    switch (status) {
    case ScanStatus::Good:
        return StatusGroup::Success;
    case ScanStatus::Cancelled:
    case ScanStatus::EndOfFile:
    case ScanStatus::NoDocuments:
        return StatusGroup::Information;
    // A new ScanStatus value counts as an error until it gets a case above.
    default:
        return StatusGroup::Error;
    }
}

std::uint16_t ConditionCodeOf(ScanStatus status)
{
    switch (status) {
    case ScanStatus::Good:
    // Ended() in the scan worker returns a cancelled outcome before it asks for a code.
    case ScanStatus::Cancelled:
        return TWCC_SUCCESS;
    // Only Information in GroupOf, yet Ended() still makes it a Failed outcome that carries this
    // code.
    case ScanStatus::NoDocuments:
        return TWCC_NOMEDIA;
    case ScanStatus::Invalid:
        return TWCC_BADVALUE;
    case ScanStatus::DeviceBusy:
        return TWCC_CHECKDEVICEONLINE;
    case ScanStatus::Jammed:
        return TWCC_PAPERJAM;
    case ScanStatus::CoverOpen:
        return TWCC_INTERLOCK;
    case ScanStatus::IoError:
        return TWCC_OPERATIONERROR;
    case ScanStatus::NoMemory:
        return TWCC_LOWMEMORY;
    case ScanStatus::AccessDenied:
        return TWCC_DENIED;
    default: // end of file before any data, unsupported, unknown
        return TWCC_BUMMER;
    }
}

} // namespace twain::detail
