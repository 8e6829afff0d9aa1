#include "jpegbytes.h"

#include <algorithm>
#include <cstdlib>

namespace jpegtest {

QImage ColourPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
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
    if (ra.size() != rb.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < ra.height(); ++y) {
        const uchar *la = ra.constScanLine(y);
        const uchar *lb = rb.constScanLine(y);
        for (int i = 0; i < 3 * ra.width(); ++i)
            worst = std::max(worst, std::abs(int{la[i]} - int{lb[i]}));
    }
    return worst;
}

std::vector<Segment> HeaderSegments(const QByteArray &jpeg)
{
    std::vector<Segment> segments;
    const auto at = [&](qsizetype i) { return static_cast<std::uint8_t>(jpeg[i]); };
    if (jpeg.size() < 2 || at(0) != 0xFF || at(1) != 0xD8)
        return segments;
    segments.push_back({0xD8, 0, 2});
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && at(i) == 0xFF) {
        const std::uint8_t marker = at(i + 1);
        const qsizetype length = 2 + (at(i + 2) << 8 | at(i + 3));
        segments.push_back({marker, i, length});
        if (marker == 0xDA)
            break;
        i += length;
    }
    return segments;
}

std::optional<Segment> FindSegment(const QByteArray &jpeg, std::uint8_t marker)
{
    for (const Segment &segment : HeaderSegments(jpeg))
        if (segment.marker == marker)
            return segment;
    return std::nullopt;
}

int FrameComponents(const QByteArray &jpeg)
{
    const auto frame = FindSegment(jpeg, 0xC0);
    return frame ? static_cast<std::uint8_t>(jpeg[frame->offset + 9]) : 0;
}

QByteArray MakeSegment(std::uint8_t marker, const QByteArray &payload)
{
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

} // namespace jpegtest
