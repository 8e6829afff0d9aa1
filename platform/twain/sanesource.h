// A TWAIN-like source over one SANE device: opening, capabilities, bed size.
#pragma once

#include "sanehandles.h"
#include "twain.h"

#include <memory>
#include <string>
#include <vector>

namespace twain::detail {

// Identity texts of a device: "vendor model" as the product name, the SANE type
// as the family.
TTwainIdentity IdentityOf(const SaneDeviceInfo &device);

class SaneSource final : public TTwainSource
{
public:
    // The library belongs to the manager, which drops its sources before it.
    SaneSource(const SaneLibrary &library, SaneDeviceInfo device);

    const TTwainIdentity &Identity() const override { return identity_; }
    const std::string &DeviceName() const { return device_.Name; }

    bool Loaded() const override { return handle_ != nullptr; }
    void SetLoaded(bool open) override;

    std::optional<CapabilityValues> GetCapability(std::uint16_t capability) const override;
    std::uint16_t SetCapability(std::uint16_t capability, long double value) override;

    bool GetPhysicalWidth(long double &width) const override;
    bool GetPhysicalHeight(long double &height) const override;

private:
    std::optional<TW_FIX32> PhysicalSize(const char *edgeOption) const;
    std::uint16_t SetResolution(const char *option, long double dpi);
    std::uint16_t SetOffered(const std::vector<std::uint16_t> &offered, std::uint16_t &setting,
                             long double value);

    const SaneLibrary &library_;
    SaneDeviceInfo device_;
    TTwainIdentity identity_;
    std::unique_ptr<SaneDevice> handle_;

    // What the layer can deliver; the acquisition side may narrow these.
    std::vector<std::uint16_t> offeredTransfers_{TWSX_NATIVE, TWSX_FILE};
    std::vector<std::uint16_t> offeredFormats_{TWFF_BMP, TWFF_JFIF};

    // Settings of one open session, back to TWAIN's defaults on every open.
    std::uint16_t units_ = TWUN_INCHES;
    std::uint16_t transfer_ = TWSX_NATIVE;
    std::uint16_t fileFormat_ = TWFF_BMP;
};

} // namespace twain::detail
