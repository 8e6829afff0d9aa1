#include "jfif.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <utility>

namespace jfif {

namespace {

// Deletes the BMP on every way out of the conversion.
class RemoveOnExit
{
public:
    explicit RemoveOnExit(QString path) : path_(std::move(path)) {}
    ~RemoveOnExit() { QFile::remove(path_); }
    RemoveOnExit(const RemoveOnExit &) = delete;
    RemoveOnExit &operator=(const RemoveOnExit &) = delete;

private:
    const QString path_;
};

void PutBigEndian(QByteArray &bytes, qsizetype at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

} // namespace

void SetJfifDensity(platform::TJPEGImage &jpeg, std::uint16_t x, std::uint16_t y)
{
    constexpr qsizetype searched = 50;
    static constexpr char identifier[] = "JFIF"; // with its terminating zero: 5 bytes

    QByteArray bytes = jpeg.SaveToBytes();
    const char *const begin = bytes.constData();
    const char *const end = begin + std::min(searched, bytes.size());
    const char *const found = std::search(begin, end, identifier, identifier + sizeof identifier);
    if (found == end)
        return;
    const qsizetype p = found - begin;
    if (p + 11 >= bytes.size())
        return;       // a header cut short has nowhere to take the density
    bytes[p + 7] = 1; // units: dots per inch
    PutBigEndian(bytes, p + 8, x);
    PutBigEndian(bytes, p + 10, y);
    jpeg.LoadFromBytes(bytes);
}

bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath,
                      std::optional<std::uint16_t> density, int quality)
{
    const QString bmp = QFile::decodeName(QByteArray::fromStdString(bmpPath));
    const RemoveOnExit removeBmp(bmp);
    // The callers treat every failure the same way, so nothing escapes here.
    try {
        QImage bitmap;
        if (!bitmap.load(bmp, "BMP"))
            return false;
        platform::TJPEGImage jpeg;
        jpeg.SetQuality(quality);
        jpeg.Assign(bitmap.convertToFormat(QImage::Format_RGB888));
        if (density)
            SetJfifDensity(jpeg, *density, *density);
        jpeg.SaveToFile(jpegPath);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace jfif
