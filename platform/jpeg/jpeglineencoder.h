// A JPEG encoder fed one row at a time, so a picture never has to be held
// whole in a second form: only a few rows and the compressed output stay in
// memory.
#pragma once

#include "platform/jpeg/jpegerror.h"

#include <QByteArray>
#include <QtGlobal>
#include <memory>

namespace platform {

// How the bytes of one input row are laid out, 8 bits per sample.
enum class PixelLayout
{
    Grey, // one byte a pixel
    Rgb,  // QImage's Format_RGB888
    Bgr,  // a 24-bit BMP row
    Bgrx, // a 32-bit BMP row; the fourth byte is ignored
};

int BytesPerPixel(PixelLayout layout);

// Baseline JPEG with libjpeg's defaults (the same as cjpeg's): integer DCT,
// standard Huffman tables, 4:2:0 chroma, a JFIF header. Colour output has
// three components whatever the input layout; grey output has one. Every
// libjpeg failure throws JpegError and leaves the encoder ready for Start.
class JpegLineEncoder
{
public:
    static constexpr int DefaultQuality = 90;

    JpegLineEncoder();
    ~JpegLineEncoder();
    JpegLineEncoder(const JpegLineEncoder &) = delete;
    JpegLineEncoder &operator=(const JpegLineEncoder &) = delete;

    // Begins a picture, dropping any unfinished one. Quality is clamped to
    // 1..100; sizes beyond JPEG's 65500 throw JpegError.
    void Start(int width, int height, PixelLayout layout, int quality = DefaultQuality,
               bool greyOutput = false);
    // Rows from the top down, each at least width * BytesPerPixel bytes.
    // More rows than the picture has throw std::logic_error.
    void WriteLine(const uchar *line);
    void WriteLines(const uchar *const *lines, int count);
    // The encoded picture; throws JpegError when rows are missing.
    QByteArray Finish();

    int RowsWritten() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
