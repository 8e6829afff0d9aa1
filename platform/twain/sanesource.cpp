#include "sanesource.h"

#include <algorithm>
#include <cmath>

namespace twain::detail {
namespace {

std::string Join(const std::string &vendor, const std::string &model)
{
    if (vendor.empty() || model.empty())
        return vendor + model;
    return vendor + " " + model;
}

// An enumeration of 16-bit values with the current one marked.
CapabilityValues EnumerationOf(const std::vector<std::uint16_t> &values, std::uint16_t current)
{
    std::vector<std::string> items;
    std::size_t currentIndex = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == current)
            currentIndex = i;
        items.push_back(std::to_string(values[i]));
    }
    return MakeEnumeration(std::move(items), currentIndex);
}

// A 16-bit value given as a number: whole and in range, else nothing.
std::optional<std::uint16_t> Uint16Of(long double value)
{
    if (!std::isfinite(value) || value < 0 || value > 65535 || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

TTwainIdentity IdentityOf(const SaneDeviceInfo &device)
{
    TTwainIdentity identity;
    identity.Manufacturer = device.Vendor;
    identity.ProductFamily = device.Type;
    identity.ProductName = Join(device.Vendor, device.Model);
    return identity;
}

SaneSource::SaneSource(const SaneLibrary &library, SaneDeviceInfo device)
    : library_(library), device_(std::move(device)), identity_(IdentityOf(device_))
{
}

void SaneSource::SetLoaded(bool open)
{
    if (!open) {
        handle_.reset();
        return;
    }
    if (handle_)
        return;
    handle_ = SaneDevice::Open(library_, device_.Name);
    units_ = TWUN_INCHES;
    transfer_ = TWSX_NATIVE;
    fileFormat_ = TWFF_BMP;
}

std::optional<CapabilityValues> SaneSource::GetCapability(std::uint16_t capability) const
{
    if (!handle_)
        return std::nullopt;
    const char separator = LocaleDecimalSeparator();
    switch (capability) {
    case ICAP_XRESOLUTION:
        return ResolutionCapability(handle_->Option("resolution"), separator);
    case ICAP_YRESOLUTION: {
        const SaneOption y = handle_->Option("y-resolution");
        return ResolutionCapability(IsUsable(y) ? y : handle_->Option("resolution"), separator);
    }
    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT: {
        const std::optional<TW_FIX32> size =
            PhysicalSize(capability == ICAP_PHYSICALWIDTH ? "br-x" : "br-y");
        if (!size)
            return std::nullopt;
        return MakeOneValue(Fix32ToText(*size, separator));
    }
    case ICAP_UNITS:
        return MakeOneValue(std::to_string(units_));
    case ICAP_PIXELTYPE:
        return PixelTypeCapability(handle_->Option("mode"));
    case ICAP_BITDEPTH:
        return BitDepthCapability(handle_->Option("depth"), handle_->Option("mode"));
    case ICAP_XFERMECH:
        return EnumerationOf(offeredTransfers_, transfer_);
    case ICAP_IMAGEFILEFORMAT:
        return EnumerationOf(offeredFormats_, fileFormat_);
    case CAP_INDICATORS:
        return MakeOneValue("0"); // SANE shows no progress window of its own
    default:
        return std::nullopt;
    }
}

std::uint16_t SaneSource::SetCapability(std::uint16_t capability, long double value)
{
    if (!handle_)
        return TWRC_FAILURE;
    switch (capability) {
    case ICAP_UNITS: {
        const std::optional<std::uint16_t> units = Uint16Of(value);
        if (units != TWUN_INCHES && units != TWUN_CENTIMETERS && units != TWUN_PIXELS)
            return TWRC_FAILURE;
        units_ = *units;
        return TWRC_SUCCESS;
    }
    case ICAP_XRESOLUTION:
        return SetResolution("resolution", value);
    case ICAP_YRESOLUTION:
        return SetResolution(
            IsUsable(handle_->Option("y-resolution")) ? "y-resolution" : "resolution", value);
    case ICAP_XFERMECH:
        return SetOffered(offeredTransfers_, transfer_, value);
    case ICAP_IMAGEFILEFORMAT:
        return SetOffered(offeredFormats_, fileFormat_, value);
    case CAP_INDICATORS:
        return value == 0 ? TWRC_SUCCESS : TWRC_FAILURE;
    default:
        return TWRC_FAILURE;
    }
}

std::uint16_t SaneSource::SetResolution(const char *option, long double dpi)
{
    // As a TWAIN source does, a value the device moved into its range is
    // reported for the caller to check.
    switch (handle_->SetNumber(option, dpi)) {
    case SaneDevice::SetResult::Exact:
        return TWRC_SUCCESS;
    case SaneDevice::SetResult::Adjusted:
        return TWRC_CHECKSTATUS;
    default:
        return TWRC_FAILURE;
    }
}

std::uint16_t SaneSource::SetOffered(const std::vector<std::uint16_t> &offered,
                                     std::uint16_t &setting, long double value)
{
    const std::optional<std::uint16_t> wanted = Uint16Of(value);
    if (!wanted || std::find(offered.begin(), offered.end(), *wanted) == offered.end())
        return TWRC_FAILURE;
    setting = *wanted;
    return TWRC_SUCCESS;
}

std::optional<TW_FIX32> SaneSource::PhysicalSize(const char *edgeOption) const
{
    if (!handle_)
        return std::nullopt;
    const SaneOption resolution = handle_->Option("resolution");
    const std::optional<long double> inches =
        BedEdgeInches(handle_->Option(edgeOption), resolution);
    if (!inches)
        return std::nullopt;
    const std::optional<long double> size = InchesToUnits(*inches, units_, resolution);
    if (!size)
        return std::nullopt;
    return FloatToFix32(*size);
}

bool SaneSource::GetPhysicalWidth(long double &width) const
{
    const std::optional<TW_FIX32> size = PhysicalSize("br-x");
    if (!size)
        return false;
    width = Fix32ToFloat(*size);
    return true;
}

bool SaneSource::GetPhysicalHeight(long double &height) const
{
    const std::optional<TW_FIX32> size = PhysicalSize("br-y");
    if (!size)
        return false;
    height = Fix32ToFloat(*size);
    return true;
}

} // namespace twain::detail
