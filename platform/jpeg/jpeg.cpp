/*
 * Turns pictures into JPEG bytes and back, keeping a picture, its encoded data or both, and writes
 * such bytes to files. Loading parses the header alone; pixels are decoded row by row only when a
 * picture is asked for and none is held. Saving goes the other way: the picture is first brought
 * to 8-bit grey or 24-bit RGB, then fed line by line to JpegLineEncoder, and the result is kept
 * for later saves. Decoding calls into libjpeg run through a guard that turns its errors into
 * exceptions.
 */
#include "platform/jpeg/jpeg.h"

#include "platform/jpeg/jpeglineencoder.h"
#include "platform/jpeg/jpegtrap_p.h"
#include "platform/jpeg/ownerfile.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

using detail::ErrorTrap;
using detail::Guarded;
using detail::InstallTrap;
using detail::Throw;

// Owns one libjpeg decompression from creation to destruction. ReadHeader has to come before
// anything that uses the sizes or colour space in Info().
class Decompressor
{
public:
    explicit Decompressor(const QByteArray &bytes) : bytes_(bytes)
    {
        InstallTrap(trap_, info_.err);
        if (!Guarded(trap_, [this] { jpeg_create_decompress(&info_); })) {
            // The destructor does not run when a constructor throws, so the half-made object is
            // released here.
            jpeg_destroy_decompress(&info_);
            Throw(trap_);
        }
    }
    ~Decompressor() { jpeg_destroy_decompress(&info_); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    template<typename Step> void Run(Step &&step)
    {
        if (!Guarded(trap_, step))
            Throw(trap_);
    }

    void ReadHeader()
    {
        const auto *const data = reinterpret_cast<const unsigned char *>(bytes_.constData());
        const auto size = static_cast<unsigned long>(bytes_.size());
        Run([&] {
            jpeg_mem_src(&info_, data, size);
            jpeg_read_header(&info_, TRUE);
        });
    }

    jpeg_decompress_struct &Info() { return info_; }

private:
    const QByteArray bytes_; // the source reads from this buffer
    ErrorTrap trap_;
    jpeg_decompress_struct info_{};
};

// 16-bit grey counts as grey too, so it loses depth but is not tripled into colour. Formats such
// as indexed or one-bit are treated as colour even if their pixels happen to be grey.
bool IsGreyFormat(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

// Adobe writes CMYK inverted (255 = no ink); other writers store ink amounts.
void CmykToRgb(const JSAMPLE *cmyk, uchar *rgb, int width, bool inverted)
{
    // Both conventions are brought to 255 = no ink, then each colour is scaled by black, with 127
    // added to round to nearest. Stored inverted values 200 and k 128 give (25600 + 127) / 255 =
    // 100; the same pixel as ink amounts is 55 and 127.
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<uchar>((v * k + 127u) / 255u);
        }
    }
}

QImage Decode(const QByteArray &bytes)
{
    Decompressor decoder(bytes);
    decoder.ReadHeader();
    jpeg_decompress_struct &info = decoder.Info();

    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg turns YCCK into CMYK but neither into RGB, so both come out as CMYK and CmykToRgb
    // does the last step.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Any other colour space that libjpeg cannot turn into RGB fails in
    // jpeg_start_decompress with its own error.
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    decoder.Run([&] { jpeg_start_decompress(&info); });

    const auto width = static_cast<int>(info.output_width);
    const auto height = static_cast<int>(info.output_height);
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        throw std::runtime_error("JPEG picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels does not fit in memory");
    // A CMYK row takes four bytes a pixel and the image row three, so it cannot be decoded in
    // place. Other pictures leave this empty.
    std::vector<JSAMPLE> cmykRow(cmyk ? static_cast<std::size_t>(width) * 4 : 0);

    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int>(info.output_scanline);
        JSAMPROW row = cmyk ? cmykRow.data() : image.scanLine(y);
        decoder.Run([&] { jpeg_read_scanlines(&info, &row, 1); });
        // A call that delivers no row would otherwise repeat forever, since the loop ends only
        // when output_scanline advances.
        if (static_cast<int>(info.output_scanline) == y)
            throw std::runtime_error("JPEG decoder stopped before the end of the picture");
        if (cmyk)
            CmykToRgb(cmykRow.data(), image.scanLine(y), width, info.saw_Adobe_marker != 0);
    }
    // Reads up to the end marker, so a stream cut after its last line fails too.
    decoder.Run([&] { jpeg_finish_decompress(&info); });
    return image;
}

// Expects a picture from Normalised: whatever is not Format_Grayscale8 is read as three RGB bytes
// a pixel. Rows are fetched one at a time because QImage pads them to four bytes, so a 3-pixel RGB
// row holds 9 bytes but spans 12.
QByteArray Encode(const QImage &picture, int quality, bool greyOutput)
{
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    JpegLineEncoder encoder;
    encoder.Start(picture.width(), picture.height(), grey ? PixelLayout::Grey : PixelLayout::Rgb,
                  quality, greyOutput);
    for (int y = 0; y < picture.height(); ++y)
        encoder.WriteLine(picture.constScanLine(y));
    return encoder.Finish();
}

// Grey pictures as 8-bit grey, every other format as 24-bit colour; a picture
// already in one of those is shared, not copied.
QImage Normalised(const QImage &picture)
{
    QImage normal = picture.convertToFormat(
        IsGreyFormat(picture.format()) ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (normal.isNull())
        throw std::runtime_error("picture could not be converted for JPEG encoding");
    return normal;
}

QString FileName(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

void SaveBytesToFile(const QByteArray &bytes, const std::string &path, FileAccess access)
{
    if (access == FileAccess::OwnerOnly) {
        WriteOwnerOnlyFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return;
    }
    QSaveFile file(FileName(path));
    // Throwing leaves the QSaveFile uncommitted, and its destructor then discards the temporary
    // file.
    const auto fail = [&] {
        throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
    };
    // Unbuffered: QSaveFile ignores a write error met while flushing its
    // buffer in commit() and would put a cut file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    // A short write (the disk filled up) sets no error; only the next write
    // meets the system's reason.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            fail();
        done += static_cast<qsizetype>(written);
    }
    if (!file.commit())
        fail();
}

void TJPEGImage::SetQuality(int quality)
{
    quality_ = std::clamp(quality, 1, 100);
}

void TJPEGImage::SetGrayscale(bool grayscale)
{
    grayscale_ = grayscale;
}

void TJPEGImage::Assign(const QImage &picture)
{
    if (picture.isNull()) {
        Clear();
        return;
    }
    // Converted into a local first: if that throws, the old picture, data and sizes are still
    // intact.
    QImage normal = Normalised(picture);
    width_ = normal.width();
    height_ = normal.height();
    picture_ = std::move(normal);
    data_.clear();
}

void TJPEGImage::Clear()
{
    picture_ = QImage();
    data_.clear();
    width_ = 0;
    height_ = 0;
}

void TJPEGImage::LoadFromBytes(const QByteArray &bytes)
{
    // Nothing in the object changes until the header has been read. The decoder shares the buffer,
    // so no bytes are copied here.
    Decompressor decoder(bytes);
    decoder.ReadHeader();
    width_ = static_cast<int>(decoder.Info().image_width);
    height_ = static_cast<int>(decoder.Info().image_height);
    data_ = bytes;
    picture_ = QImage();
}

void TJPEGImage::LoadFromFile(const std::string &path)
{
    QFile file(FileName(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll gives back whatever it got before an error, so only this check tells a cut read from
    // a whole one. An empty file passes it and is refused by the header read.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
    LoadFromBytes(bytes);
}

void TJPEGImage::Encode()
{
    if (picture_.isNull())
        throw std::runtime_error("JPEG image holds no picture to encode");
    // Qualified because the member of the same name hides the free function.
    data_ = platform::Encode(picture_, quality_, grayscale_);
}

QByteArray TJPEGImage::SaveToBytes()
{
    // The result stays in data_, so a second save returns the same bytes even if quality or grey
    // was changed in between.
    if (data_.isEmpty())
        Encode();
    return data_;
}

void TJPEGImage::SaveToStream(QIODevice &device)
{
    const QByteArray bytes = SaveToBytes();
    // The device gets a single write; one that accepts only part of the bytes counts as failed.
    if (device.write(bytes) != bytes.size())
        throw std::runtime_error("JPEG data could not be written: " +
                                 device.errorString().toStdString());
}

void TJPEGImage::SaveToFile(const std::string &path)
{
    SaveBytesToFile(SaveToBytes(), path); // encode before touching the file
}

void TJPEGImage::EditData(const std::function<bool(QByteArray &)> &edit)
{
    if (data_.isEmpty())
        Encode();
    // An edit that returns false must have left the bytes alone, because the picture and sizes are
    // kept as they were.
    if (!edit(data_))
        return;
    // The edit may have changed the dimensions, so they are read again, and the old picture is
    // dropped as it no longer matches the data.
    Decompressor decoder(data_);
    decoder.ReadHeader();
    width_ = static_cast<int>(decoder.Info().image_width);
    height_ = static_cast<int>(decoder.Info().image_height);
    picture_ = QImage();
}

QImage TJPEGImage::ToImage() const
{
    // An assigned picture is returned as it is, without JPEG loss, even after it has been encoded.
    // A decoded one is not kept, so each call on loaded data decodes again.
    if (!picture_.isNull())
        return picture_;
    if (data_.isEmpty())
        return QImage();
    return Decode(data_);
}

QByteArray EncodeJpeg(const QImage &picture, int quality, bool grayscale)
{
    if (picture.isNull())
        throw std::runtime_error("no picture to encode");
    return Encode(Normalised(picture), std::clamp(quality, 1, 100), grayscale);
}

bool RewriteJfifDensity(QByteArray &jpeg, std::uint16_t x, std::uint16_t y)
{
    constexpr qsizetype searched = 50;
    static constexpr char identifier[] = "JFIF"; // with its terminating zero: 5 bytes
    const char *const begin = jpeg.constData();
    const char *const end = begin + std::min(searched, jpeg.size());
    // sizeof counts the terminating zero, so all 5 bytes have to lie within the searched range.
    const char *const found = std::search(begin, end, identifier, identifier + sizeof identifier);
    if (found == end)
        return false;
    // Kept as an index, since writing through jpeg[] may detach the array and leave the pointers
    // above on the old buffer.
    const qsizetype p = found - begin;
    // The last byte written is p + 11. In a usual file the identifier is at 6, so units go to 13,
    // X to 14 and 15, Y to 16 and 17, and 18 bytes are needed.
    if (p + 11 >= jpeg.size())
        return false; // a header cut short has nowhere to take the density
    // High byte first, as JPEG stores numbers: 300 becomes 1 and 44.
    const auto put = [&jpeg](qsizetype at, std::uint16_t value) {
        jpeg[at] = static_cast<char>(value >> 8);
        jpeg[at + 1] = static_cast<char>(value & 0xFF);
    };
    jpeg[p + 7] = 1; // units: dots per inch
    put(p + 8, x);
    put(p + 10, y);
    return true;
}

} // namespace platform
