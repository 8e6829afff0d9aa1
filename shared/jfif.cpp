#include "shared/jfif.h"

#include "platform/jpeg/bmpfile.h"
#include "platform/jpeg/jpeglineencoder.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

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

} // namespace

void SetJfifDensity(platform::TJPEGImage &jpeg, std::uint16_t x, std::uint16_t y)
{
    // In place: a copy of the encoded picture would only add to the peak.
    jpeg.EditData([x, y](QByteArray &bytes) { return RewriteJfifDensity(bytes, x, y); });
}

namespace {

// Streams the BMP through the encoder; throws on any failure.
QByteArray EncodeBmp(const std::string &bmpPath, int quality)
{
    platform::BmpReader reader;
    if (const platform::BmpStatus opened = reader.Open(bmpPath); !opened)
        throw std::runtime_error(opened.Error());
    platform::JpegLineEncoder encoder;
    encoder.Start(reader.Width(), reader.Height(), reader.Layout(), quality);
    std::vector<const uchar *> rows;
    for (;;) {
        if (const platform::BmpStatus read = reader.ReadRows(rows); !read)
            throw std::runtime_error(read.Error());
        if (rows.empty())
            return encoder.Finish();
        encoder.WriteLines(rows.data(), static_cast<int>(rows.size()));
    }
}

} // namespace

bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath,
                      std::optional<std::uint16_t> density, int quality)
{
    const RemoveOnExit removeBmp(QFile::decodeName(QByteArray::fromStdString(bmpPath)));
    // The callers treat every failure the same way, so nothing escapes here.
    try {
        QByteArray jpeg = EncodeBmp(bmpPath, quality);
        if (density)
            RewriteJfifDensity(jpeg, *density, *density);
        platform::SaveBytesToFile(jpeg, jpegPath, platform::FileAccess::OwnerOnly);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace jfif
