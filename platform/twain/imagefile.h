// The files a source writes in a file transfer: BMP, or JFIF with the scan
// resolution as its density. A file appears whole under its name or not at all.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>

namespace twain::detail {

// Writes through a temporary file beside `path`, renamed into place, readable
// by its owner alone (a working file). The format is TWFF_BMP or TWFF_JFIF;
// false for any other, or on any failure.
bool WriteImageFile(const QImage &picture, const std::string &path, std::uint16_t format,
                    std::uint16_t dotsPerInch);

} // namespace twain::detail
