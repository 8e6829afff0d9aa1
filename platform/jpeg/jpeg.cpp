#include "jpeg.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace platform {

JpegError::JpegError(int code, std::string detail)
    : std::runtime_error("JPEG error #" + std::to_string(code)), code_(code),
      detail_(std::move(detail))
{
}

namespace {

// libjpeg reports an error by calling error_exit, which must not return. We
// leave through longjmp back to Guarded() and throw from there: a C++
// exception must not unwind libjpeg's C frames.
struct ErrorTrap
{
    jpeg_error_mgr mgr; // first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    int code = 0;
    char text[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void Bail(j_common_ptr info)
{
    auto *const trap = reinterpret_cast<ErrorTrap *>(info->err);
    trap->code = info->err->msg_code;
    info->err->format_message(info, trap->text);
    std::longjmp(trap->jump, 1);
}

// Warnings that mean the decoder ran out of data or met damaged entropy data
// and is filling in pixels of its own. We treat them as errors: a picture
// that is partly invented must not be shown, turned and saved back as if it
// were whole (a truncated transfer would otherwise silently become a grey
// strip in the stored file).
bool IsDamage(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    if (IsDamage(info->err->msg_code))
        Bail(info);
    ++info->err->num_warnings; // other warnings (extra bytes, odd markers) are harmless
}

// The default would print to stderr.
void Quiet(j_common_ptr) {}

void InstallTrap(ErrorTrap &trap, jpeg_error_mgr *&slot)
{
    slot = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = Bail;
    trap.mgr.emit_message = OnMessage;
    trap.mgr.output_message = Quiet;
}

// Runs libjpeg calls; false when libjpeg gave up. Only C frames and lambdas
// without objects to destroy lie between this setjmp and the longjmp.
template<typename Step> bool Guarded(ErrorTrap &trap, Step &&step)
{
    if (setjmp(trap.jump) != 0)
        return false;
    step();
    return true;
}

[[noreturn]] void Throw(const ErrorTrap &trap)
{
    throw JpegError(trap.code, trap.text);
}

class Decompressor
{
public:
    explicit Decompressor(const QByteArray &bytes) : bytes_(bytes)
    {
        InstallTrap(trap_, info_.err);
        if (!Guarded(trap_, [this] { jpeg_create_decompress(&info_); })) {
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

// A destination that grows a QByteArray. Qt may throw on allocation; that
// must not cross libjpeg, so a failed growth becomes libjpeg's own error.
struct ByteSink
{
    jpeg_destination_mgr mgr;
    QByteArray bytes;
    qsizetype initial = 0;

    static ByteSink &Of(j_compress_ptr info) { return *static_cast<ByteSink *>(info->client_data); }

    static bool TryResize(QByteArray &bytes, qsizetype size) noexcept
    {
        try {
            bytes.resize(size);
            return true;
        } catch (...) {
            return false;
        }
    }

    static void Grow(j_compress_ptr info, qsizetype size)
    {
        ByteSink &sink = Of(info);
        const qsizetype used = sink.bytes.size();
        if (!TryResize(sink.bytes, size)) {
            info->err->msg_code = JERR_OUT_OF_MEMORY;
            info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
        }
        sink.mgr.next_output_byte = reinterpret_cast<JOCTET *>(sink.bytes.data()) + used;
        sink.mgr.free_in_buffer = static_cast<std::size_t>(size - used);
    }

    static void Init(j_compress_ptr info)
    {
        Of(info).bytes.clear();
        Grow(info, Of(info).initial);
    }

    // Called when the whole buffer is full, whatever free_in_buffer says.
    static boolean Empty(j_compress_ptr info)
    {
        Grow(info, Of(info).bytes.size() * 2);
        return TRUE;
    }

    static void Term(j_compress_ptr info)
    {
        ByteSink &sink = Of(info);
        sink.bytes.truncate(sink.bytes.size() - static_cast<qsizetype>(sink.mgr.free_in_buffer));
    }
};

class Compressor
{
public:
    explicit Compressor(qsizetype expectedSize)
    {
        InstallTrap(trap_, info_.err);
        if (!Guarded(trap_, [this] { jpeg_create_compress(&info_); })) {
            jpeg_destroy_compress(&info_);
            Throw(trap_);
        }
        sink_.initial = std::max<qsizetype>(expectedSize, 4096);
        sink_.mgr.init_destination = ByteSink::Init;
        sink_.mgr.empty_output_buffer = ByteSink::Empty;
        sink_.mgr.term_destination = ByteSink::Term;
        info_.dest = &sink_.mgr;
        info_.client_data = &sink_;
    }
    ~Compressor() { jpeg_destroy_compress(&info_); }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    template<typename Step> void Run(Step &&step)
    {
        if (!Guarded(trap_, step))
            Throw(trap_);
    }

    jpeg_compress_struct &Info() { return info_; }
    QByteArray TakeBytes() { return std::move(sink_.bytes); }

private:
    ErrorTrap trap_;
    ByteSink sink_{};
    jpeg_compress_struct info_{};
};

bool IsGreyFormat(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

// Adobe writes CMYK inverted (255 = no ink); other writers store ink amounts.
void CmykToRgb(const JSAMPLE *cmyk, uchar *rgb, int width, bool inverted)
{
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
    std::vector<JSAMPLE> cmykRow(cmyk ? static_cast<std::size_t>(width) * 4 : 0);

    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int>(info.output_scanline);
        JSAMPROW row = cmyk ? cmykRow.data() : image.scanLine(y);
        decoder.Run([&] { jpeg_read_scanlines(&info, &row, 1); });
        if (static_cast<int>(info.output_scanline) == y)
            throw std::runtime_error("JPEG decoder stopped before the end of the picture");
        if (cmyk)
            CmykToRgb(cmykRow.data(), image.scanLine(y), width, info.saw_Adobe_marker != 0);
    }
    // Reads up to the end marker, so a stream cut after its last line fails too.
    decoder.Run([&] { jpeg_finish_decompress(&info); });
    return image;
}

QByteArray Encode(const QImage &picture, int quality, bool greyOutput)
{
    const bool greyInput = picture.format() == QImage::Format_Grayscale8;
    // libjpeg cannot turn grey input into colour output, so grey lines are
    // widened to RGB here.
    const bool widen = greyInput && !greyOutput;
    const int width = picture.width();
    const int components = greyOutput ? 1 : 3;

    Compressor encoder(static_cast<qsizetype>(width) * picture.height() * components / 8);
    jpeg_compress_struct &info = encoder.Info();
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(picture.height());
    info.input_components = greyInput && !widen ? 1 : 3;
    info.in_color_space = greyInput && !widen ? JCS_GRAYSCALE : JCS_RGB;
    encoder.Run([&] {
        jpeg_set_defaults(&info);
        if (greyOutput)
            jpeg_set_colorspace(&info, JCS_GRAYSCALE);
        jpeg_set_quality(&info, quality, TRUE);
        info.write_JFIF_header = TRUE;
        jpeg_start_compress(&info, TRUE);
    });

    std::vector<JSAMPLE> wide(widen ? static_cast<std::size_t>(width) * 3 : 0);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *const line = picture.constScanLine(y);
        if (widen)
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
                std::fill_n(wide.begin() + static_cast<std::ptrdiff_t>(3 * x), 3, line[x]);
        // libjpeg only reads the rows it is given.
        JSAMPROW row = widen ? wide.data() : const_cast<JSAMPLE *>(line);
        encoder.Run([&] { jpeg_write_scanlines(&info, &row, 1); });
    }
    encoder.Run([&] { jpeg_finish_compress(&info); });
    QByteArray bytes = encoder.TakeBytes();
    bytes.squeeze();
    return bytes;
}

QString FileName(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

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
    QImage normal = picture.convertToFormat(
        IsGreyFormat(picture.format()) ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (normal.isNull())
        throw std::runtime_error("picture could not be converted for JPEG encoding");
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
    Decompressor decoder(bytes);
    decoder.ReadHeader();
    width_ = static_cast<int>(decoder.Info().image_width);
    height_ = static_cast<int>(decoder.Info().image_height);
    data_ = bytes;
    picture_ = QImage();
}

void TJPEGImage::LoadFromStream(QIODevice &device)
{
    LoadFromBytes(device.readAll());
}

void TJPEGImage::LoadFromFile(const std::string &path)
{
    QFile file(FileName(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
    LoadFromBytes(bytes);
}

void TJPEGImage::Encode()
{
    if (picture_.isNull())
        throw std::runtime_error("JPEG image holds no picture to encode");
    data_ = platform::Encode(picture_, quality_, grayscale_);
}

QByteArray TJPEGImage::SaveToBytes()
{
    if (data_.isEmpty())
        Encode();
    return data_;
}

void TJPEGImage::SaveToStream(QIODevice &device)
{
    const QByteArray bytes = SaveToBytes();
    if (device.write(bytes) != bytes.size())
        throw std::runtime_error("JPEG data could not be written: " +
                                 device.errorString().toStdString());
}

void TJPEGImage::SaveToFile(const std::string &path)
{
    const QByteArray bytes = SaveToBytes(); // encode before touching the file
    QSaveFile file(FileName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + path + ": " + file.errorString().toStdString());
}

QImage TJPEGImage::ToImage() const
{
    if (!picture_.isNull())
        return picture_;
    if (data_.isEmpty())
        return QImage();
    return Decode(data_);
}

} // namespace platform
