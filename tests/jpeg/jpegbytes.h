// Pictures and byte-level helpers for the JPEG tests.
#pragma once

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

} // namespace jpegtest
