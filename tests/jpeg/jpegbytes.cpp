/*
 * Computes test pictures, walks the marker segments of a JPEG header, and assembles JPEG segments
 * and BMP files byte by byte. FindSegment and FrameComponents rest on HeaderSegments and so see
 * nothing past the start of the scan, while MakeSegment builds on Bytes and BuildBmp on PutLe. The
 * functions share no state, and the pictures, noise included, depend on their arguments alone, so
 * a failing comparison can be repeated.
 */
#include "tests/jpeg/jpegbytes.h"

#include <QColor>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <sys/resource.h>

namespace jpegtest {

QImage ColourPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The slopes stay inside a byte at any size: red runs from 40 to below 200, green from
            // 200 down to above 50, blue from 90 to below 150. Nothing wraps, so there is no sharp
            // edge for JPEG to blur.
            line[3 * x] = static_cast<uchar>(40 + 160 * x / width);
            line[3 * x + 1] = static_cast<uchar>(200 - 150 * y / height);
            line[3 * x + 2] = static_cast<uchar>(90 + 60 * (x + y) / (width + height));
        }
    }
    return picture;
}

QImage GreyPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<uchar>(30 + 100 * x / width + 80 * y / height);
    }
    return picture;
}

int MaxDifference(const QImage &a, const QImage &b)
{
    const QImage ra = a.convertToFormat(QImage::Format_RGB888);
    const QImage rb = b.convertToFormat(QImage::Format_RGB888);
    // 256 is more than two bytes can differ by, so pictures of unequal size fail any limit a test
    // sets.
    if (ra.size() != rb.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < ra.height(); ++y) {
        const uchar *la = ra.constScanLine(y);
        const uchar *lb = rb.constScanLine(y);
        // Only the 3 * width pixel bytes count; the padding at the end of a scan line has no
        // defined content.
        for (int i = 0; i < 3 * ra.width(); ++i)
            worst = std::max(worst, std::abs(int{la[i]} - int{lb[i]}));
    }
    return worst;
}

std::vector<Segment> HeaderSegments(const QByteArray &jpeg)
{
    std::vector<Segment> segments;
    // Plain char may be signed, and 0xFF would then read as -1 and never match a marker.
    const auto at = [&](qsizetype i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() < 2 || at(0) != 0xFF || at(1) != 0xD8)
        return segments;
    // SOI carries no length field, so its two bytes are entered by hand.
    segments.push_back({0xD8, 0, 2});
    qsizetype i = 2;
    // Four bytes must remain for FF, the marker and the length; a header cut short just ends the
    // list.
    while (i + 4 <= jpeg.size() && at(i) == 0xFF) {
        const std::uint8_t marker = at(i + 1);
        // The big-endian length counts its own two bytes but not the marker: 00 10 gives 2 + 16 =
        // 18.
        const qsizetype length = 2 + (at(i + 2) << 8 | at(i + 3));
        segments.push_back({marker, i, length});
        // Entropy-coded data follows SOS and has no lengths to step over.
        if (marker == 0xDA)
            break;
        i += length;
    }
    return segments;
}

std::optional<Segment> FindSegment(const QByteArray &jpeg, std::uint8_t marker)
{
    // The first match wins when a marker occurs more than once.
    for (const Segment &segment : HeaderSegments(jpeg))
        if (segment.marker == marker)
            return segment;
    return std::nullopt;
}

int FrameComponents(const QByteArray &jpeg)
{
    const auto frame = FindSegment(jpeg, 0xC0);
    // The count follows marker (2 bytes), length (2), precision (1), height (2) and width (2),
    // hence index 9.
    return frame ? static_cast<std::uint8_t>(jpeg[frame->offset + 9]) : 0;
}

QByteArray MakeSegment(std::uint8_t marker, const QByteArray &payload)
{
    // The length includes itself, so three payload bytes give 00 05; payloads up to 65533 bytes
    // fit the field.
    const auto length = static_cast<int>(payload.size() + 2);
    return Bytes({0xFF, marker, length >> 8, length & 0xFF}) + payload;
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

void PutLe(QByteArray &bytes, qsizetype at, std::uint32_t value, int size)
{
    // The bytes must already exist, as nothing is appended here. Value 24 with size 2 is stored as
    // 18 00.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

QByteArray BuildBmp(const QImage &picture, const BmpLayout &layout)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    // The map drops repeated colours and keeps the rest sorted, so a colour's index does not
    // depend on where it appears.
    std::map<QRgb, int> palette;
    if (layout.bits == 8)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                palette.emplace(rgb.pixel(x, y), 0);
    if (palette.size() > 256)
        throw std::invalid_argument("more than 256 colours for an 8-bit BMP");
    int index = 0;
    for (auto &entry : palette)
        entry.second = index++;

    // A 40-byte header has no room for the masks, so they follow it as 12 extra bytes; from 52
    // bytes on they lie inside, at file offset 54.
    const bool masksAfter = layout.compression == 3 && layout.headerSize < 52;
    const qsizetype headersEnd = 14 + layout.headerSize + (masksAfter ? 12 : 0);
    const qsizetype offset = headersEnd + 4 * static_cast<qsizetype>(palette.size());
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    const qsizetype stride = (qsizetype{width} * layout.bits + 31) / 32 * 4;
    QByteArray bytes(offset + stride * height, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    PutLe(bytes, 10, static_cast<std::uint32_t>(offset));
    PutLe(bytes, 14, layout.headerSize);
    PutLe(bytes, 18, static_cast<std::uint32_t>(width));
    PutLe(bytes, 22, static_cast<std::uint32_t>(layout.topDown ? -height : height));
    PutLe(bytes, 26, 1, 2);
    PutLe(bytes, 28, static_cast<std::uint32_t>(layout.bits), 2);
    PutLe(bytes, 30, layout.compression);
    PutLe(bytes, 46, static_cast<std::uint32_t>(palette.size()));
    if (layout.compression == 3) {
        const qsizetype masks = masksAfter ? 14 + layout.headerSize : 54;
        PutLe(bytes, masks, 0xFF0000);
        PutLe(bytes, masks + 4, 0xFF00);
        PutLe(bytes, masks + 8, 0xFF);
    }
    for (const auto &[colour, i] : palette) {
        const qsizetype at = headersEnd + 4 * i;
        bytes[at] = static_cast<char>(qBlue(colour));
        bytes[at + 1] = static_cast<char>(qGreen(colour));
        bytes[at + 2] = static_cast<char>(qRed(colour));
    }
    const int pixelBytes = layout.bits / 8;
    for (int y = 0; y < height; ++y) {
        // Bottom-up files hold the picture's last row first.
        const int stored = layout.topDown ? y : height - 1 - y;
        char *row = bytes.data() + offset + stride * stored;
        for (int x = 0; x < width; ++x, row += pixelBytes) {
            const QRgb colour = rgb.pixel(x, y);
            if (layout.bits == 8) {
                row[0] = static_cast<char>(palette.at(colour));
                continue;
            }
            row[0] = static_cast<char>(qBlue(colour));
            row[1] = static_cast<char>(qGreen(colour));
            row[2] = static_cast<char>(qRed(colour));
            if (layout.bits == 32)
                row[3] = static_cast<char>(0xA5);
        }
    }
    return bytes;
}

QImage NoisePicture(int width, int height, QImage::Format format)
{
    QImage picture(width, height, QImage::Format_RGB888);
    // Seeding from the size gives the same noise for the same size on each call.
    std::mt19937 random(static_cast<std::mt19937::result_type>(width * 7919 + height));
    for (int y = 0; y < height; ++y) {
        uchar *line = picture.scanLine(y);
        for (int i = 0; i < 3 * width; ++i)
            line[i] = static_cast<uchar>(random() & 0xFF);
    }
    return picture.convertToFormat(format);
}

} // namespace jpegtest
