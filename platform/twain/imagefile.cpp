#include "platform/twain/imagefile.h"

#include "platform/jpeg/jpeg.h"
#include "platform/twain/twain.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace twain::detail {
namespace {

std::optional<QByteArray> Encoded(const QImage &picture, std::uint16_t format,
                                  std::uint16_t dotsPerInch)
{
    if (format == TWFF_BMP) {
        QImage withDensity = picture;
        const auto perMetre = static_cast<int>(std::lround(dotsPerInch / 0.0254));
        withDensity.setDotsPerMeterX(perMetre);
        withDensity.setDotsPerMeterY(perMetre);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!withDensity.save(&buffer, "BMP"))
            return std::nullopt;
        return bytes;
    }
    if (format == TWFF_JFIF) {
        // A scanner's own JPEG: grey scans stay one component.
        // Encoded straight into bytes of its own, so the density is set without
        // a copy of them.
        try {
            QByteArray bytes = platform::EncodeJpeg(picture, platform::TJPEGImage::DefaultQuality,
                                                    picture.format() == QImage::Format_Grayscale8);
            platform::RewriteJfifDensity(bytes, dotsPerInch, dotsPerInch);
            return bytes;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

bool WriteImageFile(const QImage &picture, const std::string &path, std::uint16_t format,
                    std::uint16_t dotsPerInch)
{
    if (picture.isNull() || path.empty())
        return false;
    const std::optional<QByteArray> bytes = Encoded(picture, format, dotsPerInch);
    if (!bytes)
        return false;
    // Written beside the target and renamed over it once complete: a failure
    // leaves any earlier file as it was.
    try {
        platform::SaveBytesToFile(*bytes, path, platform::FileAccess::OwnerOnly);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace twain::detail
