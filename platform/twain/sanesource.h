// A TWAIN-like source over one SANE device: opening, capabilities, bed size,
// and the acquisition: settings applied at enable, the scan on a worker, the
// events raised on the manager's thread.
#pragma once

#include "platform/twain/sanehandles.h"
#include "platform/twain/scanworker.h"
#include "platform/twain/twain.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace twain::detail {

// Identity texts of a device: "vendor model" as the product name, the SANE type
// as the family.
TTwainIdentity IdentityOf(const SaneDeviceInfo &device);

class SaneSource final : public TTwainSource
{
public:
    // The library and the manager own this source and outlive it; index is
    // its place in the manager's list, handed to the events.
    SaneSource(const SaneLibrary &library, SaneDeviceInfo device, TTwainManager *manager = nullptr,
               int index = 0);
    ~SaneSource() override;
    SaneSource(const SaneSource &) = delete;
    SaneSource &operator=(const SaneSource &) = delete;

    const TTwainIdentity &Identity() const override { return identity_; }
    const std::string &DeviceName() const { return device_.Name; }

    bool Loaded() const override { return handle_ != nullptr; }
    void SetLoaded(bool open) override;

    std::optional<CapabilityValues> GetCapability(std::uint16_t capability) const override;
    std::uint16_t SetCapability(std::uint16_t capability, long double value) override;

    bool GetPhysicalWidth(long double &width) const override;
    bool GetPhysicalHeight(long double &height) const override;

    std::uint16_t TransferMode() const override { return transfer_; }
    std::uint16_t SetImageLayoutFrame(double left, double top, double right,
                                      double bottom) override;
    std::uint16_t SetupFileTransfer(const std::string &fileName, std::uint16_t format) override;
    bool EnableSource(bool showUI, bool modal) override;
    bool Enabled() const override { return scan_ != nullptr; }

    void SetOfferedTransferMechanisms(std::vector<std::uint16_t> mechanisms) override;
    void SetOfferedFileFormats(std::vector<std::uint16_t> formats) override;

    // For tests and diagnostics only: sets a SANE option by name from a text
    // (see SaneDevice::SetFromText), e.g. the test device's forced errors.
    // The settings of the capabilities are applied over it at enable.
    bool SetRawOption(const std::string &name, const std::string &value);

private:
    // The frame in inches from the bed's top-left corner.
    struct Frame
    {
        long double Left = 0, Top = 0, Right = 0, Bottom = 0;
    };

    std::optional<TW_FIX32> PhysicalSize(const char *edgeOption) const;
    std::optional<long double> CurrentDpi(bool vertical) const;
    std::uint16_t SetResolution(const char *option, long double dpi);
    std::uint16_t ApplyPixelType(std::uint16_t type);
    std::uint16_t ApplyBitDepth(std::uint16_t bits);
    std::uint16_t ApplyFrame(const Frame &frame);
    void ApplySettings();
    std::uint16_t DeliveryMode() const;

    void Deliver(std::uint64_t ticket, ScanOutcome outcome);
    void DeliverFile(const QImage &picture, const std::weak_ptr<SaneSource *> &life);

    const SaneLibrary &library_;
    SaneDeviceInfo device_;
    TTwainIdentity identity_;
    TTwainManager *const manager_;
    const int index_;

    // What the layer can deliver; tests may narrow these.
    std::vector<std::uint16_t> offeredTransfers_{TWSX_NATIVE, TWSX_FILE};
    std::vector<std::uint16_t> offeredFormats_{TWFF_BMP, TWFF_JFIF};

    // Settings of one open session, back to TWAIN's defaults on every open.
    std::uint16_t units_ = TWUN_INCHES;
    std::uint16_t transfer_ = TWSX_NATIVE;
    std::uint16_t fileFormat_ = TWFF_BMP;
    std::string fileName_;
    std::optional<std::uint16_t> pixelType_;
    std::optional<std::uint16_t> bitDepth_; // bits per pixel
    std::optional<long double> xDpi_, yDpi_;
    std::optional<Frame> frame_;
    std::uint16_t scanDpi_ = 0; // the resolution of the running scan

    // Which enable a delivered outcome belongs to; closing or enabling again
    // makes an older outcome stale.
    std::uint64_t ticket_ = 0;
    // Expires with this object: a queued outcome finds out whether its
    // source still exists before touching it.
    const std::shared_ptr<SaneSource *> life_;

    std::unique_ptr<SaneDevice> handle_;
    std::unique_ptr<ScanWorker> scan_; // after the device: joined before it closes
};

} // namespace twain::detail
