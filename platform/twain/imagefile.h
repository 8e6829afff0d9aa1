// The files a source writes in a file transfer: BMP, or JFIF with the scan
// resolution as its density. A file appears whole under its name or not at all.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>

namespace twain::detail {

// Units 1 (dots per inch) and both densities in the JFIF APP0 header of the
// encoded bytes; false, leaving them alone, when no "JFIF\0" identifier is
// within the first 50 bytes.
bool SetJfifDensityBytes(QByteArray &jpeg, std::uint16_t dotsPerInch);

// Writes through a temporary file beside `path`, renamed into place. The
// format is TWFF_BMP or TWFF_JFIF; false for any other, or on any failure.
bool WriteImageFile(const QImage &picture, const std::string &path, std::uint16_t format,
                    std::uint16_t dotsPerInch);

} // namespace twain::detail
