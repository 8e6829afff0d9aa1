/*
 * Prepares a TWAIN source for a scan, picks the transfer file's format and name, and matches
 * sources to stored product names. TWAIN settles capabilities before a source is enabled, so
 * SetFrameAndEnable comes after ReopenForTransfer and SetScanSettings.
 */
#include "shared/scansetup.h"

#include <algorithm>

namespace scansetup {

void ReopenForTransfer(twain::TTwainSource &source)
{
    using namespace twain;
    source.SetLoaded(false);
    source.SetLoaded(true);
    // File transfer is optional in TWAIN, while native transfer is required of sources, hence the
    // fallback. Any result but TWRC_SUCCESS leads to it.
    if (source.SetCapability(ICAP_XFERMECH, TWSX_FILE) != TWRC_SUCCESS)
        source.SetCapability(ICAP_XFERMECH, TWSX_NATIVE);
}

bool SetScanSettings(twain::TTwainSource &source, bool grey, long double resolution)
{
    using namespace twain;
    if (grey) {
        source.SetCapability(ICAP_BITDEPTH, 8);
        source.SetCapability(ICAP_PIXELTYPE, TWPT_GRAY);
    } else {
        source.SetCapability(ICAP_BITDEPTH, 24);
        source.SetCapability(ICAP_PIXELTYPE, TWPT_RGB);
    }
    // Resolutions count dots per unit, so the unit is set before them.
    source.SetCapability(ICAP_UNITS, TWUN_INCHES);
    // Written as a negated range so that a NaN is refused too. 32767 is the largest whole part a
    // FIX32 holds. On false, the depth, pixel type and units have already been sent.
    if (!(resolution >= 1 && resolution <= 32767))
        return false;
    source.SetCapability(ICAP_XRESOLUTION, resolution);
    source.SetCapability(ICAP_YRESOLUTION, resolution);
    source.SetCapability(CAP_INDICATORS, 0);
    return true;
}

bool SetFrameAndEnable(twain::TTwainSource &source, const scanforms::LayoutFrame &area)
{
    const scanforms::LayoutFrame frame =
        scanforms::FrameForSource(area, source.ProductFamily(), source.ProductName());
    source.SetImageLayoutFrame(frame.left, frame.top, frame.right, frame.bottom);
    // The result tells only whether enabling worked; that of setting the frame is not looked at.
    return source.EnableSource(false, false);
}

FileFormat ChooseFileFormat(const std::optional<twain::CapabilityValues> &formats)
{
    // "4" is TWFF_JFIF as text and must match an item exactly. Missing formats or another
    // container lead to BMP.
    if (formats && formats->Container == twain::TWON_ENUMERATION &&
        std::find(formats->Items.begin(), formats->Items.end(), "4") != formats->Items.end())
        return {".jpg", static_cast<std::uint8_t>(twain::TWFF_JFIF)};
    return {".bmp", static_cast<std::uint8_t>(twain::TWFF_BMP)};
}

std::string WithJpegExtension(const std::string &path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot counts only behind the last slash: "/a.b/scan" becomes "/a.b/scan.jpg", and
    // "/a/scan.bmp" becomes "/a/scan.jpg".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".jpg";
}

std::string ProductNameOf(twain::TTwainManager &manager, int index)
{
    const twain::TTwainSource *source = index >= 0 ? manager.Source(index) : nullptr;
    return source != nullptr ? source->ProductName() : std::string();
}

std::vector<std::string> SourceProductNames(twain::TTwainManager &manager, int count)
{
    std::vector<std::string> names;
    // A source without a name still gets an empty entry, so positions in the list stay equal to
    // source indexes.
    for (int i = 0; i < count; ++i)
        names.push_back(ProductNameOf(manager, i));
    return names;
}

int FindStoredSource(const std::vector<std::string> &productNames, const std::string &stored)
{
    int found = -1;
    for (std::size_t i = 0; i < productNames.size(); ++i) {
        // The search runs on after a match, so the last of several equal names wins: "A", "B", "A"
        // gives 2 for "A".
        if (productNames[i] == stored)
            found = static_cast<int>(i);
    }
    return found;
}

} // namespace scansetup
