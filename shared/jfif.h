// The JFIF density of the JPEGs both programs encode, and the BMP-to-JPEG
// conversion of scanned pictures.
#pragma once

#include "platform/jpeg/jpeg.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

namespace jfif {

// The byte rule itself, shared with the scanner layer.
using platform::RewriteJfifDensity;

// Encodes the picture if the object holds no data yet, then sets units to dots
// per inch and the X and Y density (big-endian) in the JFIF header, and
// reloads the object from the rewritten data. Only an identifier "JFIF\0"
// within the first 50 bytes counts; without one the data stays as it is.
void SetJfifDensity(platform::TJPEGImage &jpeg, std::uint16_t x, std::uint16_t y);

// Turns a BMP file into a 24-bit colour JPEG at the given quality, with the
// density rewritten when one is given, and writes it through a temporary
// file. The BMP is streamed a block of rows at a time, so only those rows and
// the compressed picture are held. The BMP file is deleted whatever happens.
// False on any failure (missing, damaged or unsupported BMP, encoding or
// write failure); never throws.
bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath,
                      std::optional<std::uint16_t> density,
                      int quality = platform::TJPEGImage::DefaultQuality);

// The two above as one: writes the picture to a BMP file as
// platform::WriteBmpFile does and converts that file as ConvertBmpToJpeg
// does, with the same files and bytes as the two in turn. The conversion runs
// on the calling thread and reads each block of rows back from the file as
// soon as the writer, on a thread of its own, has put it there. A failure of
// either side stops the other; the BMP file is deleted whatever happens, and
// the writer has ended before this returns.
bool WriteBmpAndConvertToJpeg(const QImage &picture, const std::string &bmpPath,
                              const std::string &jpegPath, std::optional<std::uint16_t> density,
                              int quality = platform::TJPEGImage::DefaultQuality);

} // namespace jfif
