#include "platform/twain/sanesource.h"

#include "platform/locale.h"
#include "platform/twain/imagefile.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <system_error>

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

bool Contains(const std::vector<std::uint16_t> &values, std::uint16_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A 16-bit value given as a number: whole and in range, else nothing.
std::optional<std::uint16_t> Uint16Of(long double value)
{
    if (!std::isfinite(value) || value < 0 || value > 65535 || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t SetOffered(const std::vector<std::uint16_t> &offered, std::uint16_t &setting,
                         long double value)
{
    const std::optional<std::uint16_t> wanted = Uint16Of(value);
    if (!wanted || !Contains(offered, *wanted))
        return TWRC_FAILURE;
    setting = *wanted;
    return TWRC_SUCCESS;
}

std::uint16_t ResultOf(SaneDevice::SetResult result)
{
    switch (result) {
    case SaneDevice::SetResult::Exact:
        return TWRC_SUCCESS;
    case SaneDevice::SetResult::Adjusted:
        return TWRC_CHECKSTATUS;
    default:
        return TWRC_FAILURE;
    }
}

// The device's mode name for a pixel type, among those it offers.
std::optional<std::string> ModeFor(const SaneOption &mode, std::uint16_t type)
{
    if (!IsUsable(mode) || mode.Descriptor->type != SANE_TYPE_STRING ||
        mode.Descriptor->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        mode.Descriptor->constraint.string_list == nullptr)
        return std::nullopt;
    for (const SANE_String_Const *name = mode.Descriptor->constraint.string_list; *name != nullptr;
         ++name)
        if (PixelTypeOfMode(*name) == type)
            return std::string(*name);
    return std::nullopt;
}

std::uint16_t Worse(std::uint16_t a, std::uint16_t b)
{
    if (a == TWRC_FAILURE || b == TWRC_FAILURE)
        return TWRC_FAILURE;
    return a == TWRC_CHECKSTATUS ? a : b;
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

SaneSource::SaneSource(const SaneLibrary &library, SaneDeviceInfo device, TTwainManager *manager,
                       int index)
    : library_(library), device_(std::move(device)), identity_(IdentityOf(device_)),
      manager_(manager), index_(index), life_(std::make_shared<SaneSource *>(this))
{
}

SaneSource::~SaneSource()
{
    SetLoaded(false);
}

void SaneSource::SetLoaded(bool open)
{
    if (!open) {
        // Cancel and join before the device closes; whatever the worker has
        // queued is stale from here on.
        ++ticket_;
        scan_.reset();
        handle_.reset();
        return;
    }
    if (handle_)
        return;
    handle_ = SaneDevice::Open(library_, device_.Name);
    units_ = TWUN_INCHES;
    transfer_ = TWSX_NATIVE;
    fileFormat_ = TWFF_BMP;
    fileName_.clear();
    pixelType_.reset();
    bitDepth_.reset();
    xDpi_.reset();
    yDpi_.reset();
    frame_.reset();
}

std::optional<CapabilityValues> SaneSource::GetCapability(std::uint16_t capability) const
{
    if (!handle_)
        return std::nullopt;
    switch (capability) {
    case ICAP_UNITS:
        return MakeOneValue(std::to_string(units_));
    case ICAP_XFERMECH:
        return EnumerationOf(offeredTransfers_, transfer_);
    case ICAP_IMAGEFILEFORMAT:
        return EnumerationOf(offeredFormats_, fileFormat_);
    case CAP_INDICATORS:
        return MakeOneValue("0"); // SANE shows no progress window of its own
    default:
        break;
    }
    // The device's options are the worker's while it scans.
    if (scan_)
        return std::nullopt;
    const char separator = platform::LocaleDecimalSeparator();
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
    case ICAP_PIXELTYPE:
        return PixelTypeCapability(handle_->Option("mode"));
    case ICAP_BITDEPTH:
        return BitDepthCapability(handle_->Option("depth"), handle_->Option("mode"));
    default:
        return std::nullopt;
    }
}

std::uint16_t SaneSource::SetCapability(std::uint16_t capability, long double value)
{
    if (!handle_)
        return TWRC_FAILURE;
    if (capability == ICAP_XFERMECH) {
        // Recorded even when refused: the caller's mode, which the source
        // may not be able to honour.
        const std::optional<std::uint16_t> mechanism = Uint16Of(value);
        if (mechanism != TWSX_NATIVE && mechanism != TWSX_FILE)
            return TWRC_FAILURE;
        transfer_ = *mechanism;
        return Contains(offeredTransfers_, *mechanism) && !scan_ ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    if (scan_)
        return TWRC_FAILURE; // as in TWAIN, nothing is negotiated during a transfer
    // Device settings are applied at once, so that the answer tells whether
    // the device took them, and again at enable in a fixed order, since
    // backends reset depth and resolution when the mode changes.
    switch (capability) {
    case ICAP_UNITS: {
        const std::optional<std::uint16_t> units = Uint16Of(value);
        if (units != TWUN_INCHES && units != TWUN_CENTIMETERS && units != TWUN_PIXELS)
            return TWRC_FAILURE;
        units_ = *units;
        return TWRC_SUCCESS;
    }
    case ICAP_XRESOLUTION: {
        const std::uint16_t result = SetResolution("resolution", value);
        if (result != TWRC_FAILURE)
            xDpi_ = value;
        return result;
    }
    case ICAP_YRESOLUTION: {
        const std::uint16_t result = SetResolution(
            IsUsable(handle_->Option("y-resolution")) ? "y-resolution" : "resolution", value);
        if (result != TWRC_FAILURE)
            yDpi_ = value;
        return result;
    }
    case ICAP_PIXELTYPE: {
        const std::optional<std::uint16_t> type = Uint16Of(value);
        if (!type)
            return TWRC_FAILURE;
        const std::uint16_t result = ApplyPixelType(*type);
        if (result != TWRC_FAILURE)
            pixelType_ = *type;
        return result;
    }
    case ICAP_BITDEPTH: {
        const std::optional<std::uint16_t> bits = Uint16Of(value);
        if (bits != 1 && bits != 8 && bits != 16 && bits != 24 && bits != 48)
            return TWRC_FAILURE;
        // Kept even when the current mode cannot take it: the pixel type
        // usually follows the depth, and the pair is applied at enable.
        bitDepth_ = *bits;
        return ApplyBitDepth(*bits);
    }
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
    return ResultOf(handle_->SetNumber(option, dpi));
}

std::optional<long double> SaneSource::CurrentDpi(bool vertical) const
{
    const SaneOption y = vertical ? handle_->Option("y-resolution") : SaneOption{};
    const std::optional<long double> dpi =
        CurrentNumber(IsUsable(y) ? y : handle_->Option("resolution"));
    if (!dpi || !(*dpi > 0))
        return std::nullopt;
    return dpi;
}

std::uint16_t SaneSource::ApplyPixelType(std::uint16_t type)
{
    const SaneOption mode = handle_->Option("mode");
    if (const std::optional<std::string> name = ModeFor(mode, type))
        return ResultOf(handle_->SetText("mode", *name));
    // Without a lineart mode, black and white is grey at one bit.
    if (type != TWPT_BW)
        return TWRC_FAILURE;
    const std::optional<std::string> grey = ModeFor(mode, TWPT_GRAY);
    if (!grey)
        return TWRC_FAILURE;
    return Worse(ResultOf(handle_->SetText("mode", *grey)),
                 ResultOf(handle_->SetNumber("depth", 1)));
}

std::uint16_t SaneSource::ApplyBitDepth(std::uint16_t bits)
{
    // Bits per pixel in TWAIN, bits per sample in SANE.
    const std::optional<std::uint16_t> type = PixelTypeOfMode(handle_->Option("mode").Text);
    const unsigned samples = type == TWPT_RGB ? 3 : 1;
    if (bits % samples != 0)
        return TWRC_FAILURE;
    const unsigned depth = bits / samples;
    if (depth != 1 && depth != 8 && depth != 16)
        return TWRC_FAILURE;
    if (!IsUsable(handle_->Option("depth"))) {
        // A device without the option has the natural depth of its mode.
        const unsigned natural = type == TWPT_BW ? 1 : 8;
        return depth == natural ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    return ResultOf(handle_->SetNumber("depth", depth));
}

std::uint16_t SaneSource::ApplyFrame(const Frame &frame)
{
    const struct
    {
        const char *option;
        long double inches;
        bool vertical;
        bool far;
    } edges[] = {
        {"tl-x", frame.Left, false, false},
        {"tl-y", frame.Top, true, false},
        {"br-x", frame.Right, false, true},
        {"br-y", frame.Bottom, true, true},
    };
    std::uint16_t result = TWRC_SUCCESS;
    for (const auto &edge : edges) {
        const SaneOption option = handle_->Option(edge.option);
        if (!IsUsable(option)) {
            result = TWRC_FAILURE;
            continue;
        }
        const SANE_Option_Descriptor &descriptor = *option.Descriptor;
        long double value = 0;
        if (descriptor.unit == SANE_UNIT_MM) {
            value = edge.inches * 25.4L;
        } else if (descriptor.unit == SANE_UNIT_PIXEL) {
            const std::optional<long double> dpi = CurrentDpi(edge.vertical);
            if (!dpi) {
                result = TWRC_FAILURE;
                continue;
            }
            value = edge.inches * *dpi;
        } else {
            result = TWRC_FAILURE;
            continue;
        }
        if (descriptor.type == SANE_TYPE_FIXED) {
            // Backends count pixels by truncation: an edge a hair inside the
            // one asked for would lose a whole line.
            const long double scaled = value * 65536;
            value = (edge.far ? std::ceil(scaled) : std::floor(scaled)) / 65536;
        }
        if (descriptor.constraint_type == SANE_CONSTRAINT_RANGE &&
            descriptor.constraint.range != nullptr) {
            const std::optional<long double> lowest =
                WordToNumber(descriptor.type, descriptor.constraint.range->min);
            const std::optional<long double> highest =
                WordToNumber(descriptor.type, descriptor.constraint.range->max);
            if (lowest && highest) {
                const long double clamped = std::clamp(value, *lowest, *highest);
                if (clamped != value)
                    result = Worse(result, TWRC_CHECKSTATUS);
                value = clamped;
            }
        }
        result = Worse(result, ResultOf(handle_->SetNumber(edge.option, value)));
    }
    return result;
}

std::uint16_t SaneSource::SetImageLayoutFrame(double left, double top, double right, double bottom)
{
    if (!handle_ || scan_)
        return TWRC_FAILURE;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom) || !(left < right) || !(top < bottom))
        return TWRC_FAILURE;
    const auto inches = [this](double value, bool vertical) -> std::optional<long double> {
        switch (units_) {
        case TWUN_INCHES:
            return value;
        case TWUN_CENTIMETERS:
            return value / 2.54L;
        default: {
            const std::optional<long double> dpi = CurrentDpi(vertical);
            if (!dpi)
                return std::nullopt;
            return value / *dpi;
        }
        }
    };
    const std::optional<long double> l = inches(left, false);
    const std::optional<long double> t = inches(top, true);
    const std::optional<long double> r = inches(right, false);
    const std::optional<long double> b = inches(bottom, true);
    if (!l || !t || !r || !b)
        return TWRC_FAILURE;
    frame_ = Frame{*l, *t, *r, *b};
    return ApplyFrame(*frame_);
}

std::uint16_t SaneSource::SetupFileTransfer(const std::string &fileName, std::uint16_t format)
{
    if (!handle_ || fileName.empty() || !Contains(offeredFormats_, format))
        return TWRC_FAILURE;
    fileName_ = fileName;
    fileFormat_ = format;
    return TWRC_SUCCESS;
}

void SaneSource::ApplySettings()
{
    // Mode first, then depth, resolution and frame: backends reset values
    // when the mode changes, and a frame in pixels depends on the resolution.
    // Refusals are not fatal: the device then scans with its own value.
    if (pixelType_)
        ApplyPixelType(*pixelType_);
    if (bitDepth_)
        ApplyBitDepth(*bitDepth_);
    if (xDpi_)
        SetResolution("resolution", *xDpi_);
    if (yDpi_)
        SetResolution(IsUsable(handle_->Option("y-resolution")) ? "y-resolution" : "resolution",
                      *yDpi_);
    if (frame_)
        ApplyFrame(*frame_);
}

std::uint16_t SaneSource::DeliveryMode() const
{
    if (Contains(offeredTransfers_, transfer_))
        return transfer_;
    return TWSX_NATIVE;
}

bool SaneSource::EnableSource(bool /*showUI*/, bool /*modal*/)
{
    if (!handle_ || scan_ || manager_ == nullptr)
        return false;
    ApplySettings();
    const long double dpi = CurrentDpi(false).value_or(0);
    scanDpi_ = static_cast<std::uint16_t>(std::clamp(std::round(dpi), 0.0L, 65535.0L));

    const std::uint64_t ticket = ++ticket_;
    // The outcome crosses to the manager's thread; by then the source may be
    // closed (stale ticket) or gone (expired life).
    auto finished = [manager = manager_, life = std::weak_ptr<SaneSource *>(life_),
                     ticket](ScanOutcome outcome) {
        // Mutable, so that the picture moves on to the handlers: a copy kept
        // here would double the memory of a large scan.
        QMetaObject::invokeMethod(
            manager,
            [life, ticket, outcome = std::move(outcome)]() mutable {
                SaneSource *source = nullptr;
                if (const std::shared_ptr<SaneSource *> alive = life.lock())
                    source = *alive;
                if (source != nullptr)
                    source->Deliver(ticket, std::move(outcome));
            },
            Qt::QueuedConnection);
    };
    try {
        scan_ = std::make_unique<ScanWorker>(handle_->Handle(), std::move(finished));
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void SaneSource::Deliver(std::uint64_t ticket, ScanOutcome outcome)
{
    if (ticket != ticket_ || !handle_ || !scan_)
        return;
    scan_.reset(); // queuing this was the worker's last act: the join is immediate
    // A handler may close or even destroy this source: nothing of it is
    // touched after the last handler without checking first.
    TTwainManager *const manager = manager_;
    const int index = index_;
    switch (outcome.Result) {
    case ScanOutcome::Kind::Cancelled:
        if (manager->OnAcquireCancel)
            manager->OnAcquireCancel(manager, index);
        return;
    case ScanOutcome::Kind::Failed:
        if (manager->OnAcquireError)
            manager->OnAcquireError(manager, index, TWRC_FAILURE, outcome.Condition);
        return;
    case ScanOutcome::Kind::Image:
        break;
    }
    // The only reference to the pixels, so setting the density copies nothing.
    QImage picture = std::move(outcome.Picture);
    const auto perMetre = static_cast<int>(std::lround(scanDpi_ / 0.0254));
    picture.setDotsPerMeterX(perMetre);
    picture.setDotsPerMeterY(perMetre);
    if (DeliveryMode() == TWSX_FILE) {
        DeliverFile(picture, life_);
        return;
    }
    bool cancel = false;
    if (manager->OnTwainAcquire)
        manager->OnTwainAcquire(manager, index, picture, cancel);
}

void SaneSource::DeliverFile(const QImage &picture, const std::weak_ptr<SaneSource *> &life)
{
    TTwainManager *const manager = manager_;
    const int index = index_;
    const std::uint64_t ticket = ticket_;
    if (manager->OnSourceSetupFileXfer)
        manager->OnSourceSetupFileXfer(manager, index);
    if (life.expired() || ticket != ticket_ || !handle_)
        return; // closed, gone or enabled again inside the handler
    const std::string fileName = fileName_;
    const std::uint16_t format = fileFormat_;
    if (!WriteImageFile(picture, fileName, format, scanDpi_)) {
        if (manager->OnAcquireError)
            manager->OnAcquireError(manager, index, TWRC_FAILURE, TWCC_FILEWRITEERROR);
        return;
    }
    bool cancel = false;
    if (manager->OnSourceFileTransfer)
        manager->OnSourceFileTransfer(manager, index, fileName, format, cancel);
}

void SaneSource::SetOfferedTransferMechanisms(std::vector<std::uint16_t> mechanisms)
{
    offeredTransfers_ = std::move(mechanisms);
    if (!Contains(offeredTransfers_, transfer_) && !offeredTransfers_.empty())
        transfer_ = offeredTransfers_.front();
}

void SaneSource::SetOfferedFileFormats(std::vector<std::uint16_t> formats)
{
    offeredFormats_ = std::move(formats);
    if (!Contains(offeredFormats_, fileFormat_) && !offeredFormats_.empty())
        fileFormat_ = offeredFormats_.front();
}

bool SaneSource::SetRawOption(const std::string &name, const std::string &value)
{
    if (!handle_ || scan_)
        return false;
    return handle_->SetFromText(name, value) != SaneDevice::SetResult::Refused;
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
