// Pictures and byte-level helpers for the JPEG tests.
#pragma once

#include "tests/testsupport.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jpegtest {

// A smooth pattern (JPEG keeps it within a few levels) in odd sizes, so line
// padding and partial blocks are exercised.
QImage ColourPicture(int width = 37, int height = 23);
QImage GreyPicture(int width = 37, int height = 23);

// Largest difference of any channel between two pictures of the same size
// (RGB888 or Grayscale8, compared after conversion to RGB888).
int MaxDifference(const QImage &a, const QImage &b);

struct Segment
{
    std::uint8_t marker = 0; // the byte after FF
    qsizetype offset = 0;    // of the FF
    qsizetype length = 0;    // whole segment, marker included
};

// The marker segments from SOI up to and including SOS.
std::vector<Segment> HeaderSegments(const QByteArray &jpeg);
std::optional<Segment> FindSegment(const QByteArray &jpeg, std::uint8_t marker);

// Number of components in the baseline frame header (SOF0); 0 when absent.
int FrameComponents(const QByteArray &jpeg);

// A segment with the given marker and payload.
QByteArray MakeSegment(std::uint8_t marker, const QByteArray &payload);

QByteArray Bytes(std::initializer_list<int> values);

// ---- BMP files -------------------------------------------------------------

// How a hand-built BMP file is laid out, for the forms other programs write.
struct BmpLayout
{
    int bits = 24; // 8 (palette of the picture's colours), 24 or 32
    bool topDown = false;
    std::uint32_t headerSize = 40;
    std::uint32_t compression = 0; // 3: BI_BITFIELDS with the usual masks
};

// The picture (any format, taken as RGB) as BMP file bytes. 32-bit pixels
// carry junk in their fourth byte, which readers must ignore.
QByteArray BuildBmp(const QImage &picture, const BmpLayout &layout = {});

// Header fields by their offset in the file, little-endian.
void PutLe(QByteArray &bytes, qsizetype at, std::uint32_t value, int size = 4);

// Rows of noise, different on every row, so a row out of place shows.
QImage NoisePicture(int width, int height, QImage::Format format = QImage::Format_RGB888);

using testsupport::FileSizeLimit;

} // namespace jpegtest
