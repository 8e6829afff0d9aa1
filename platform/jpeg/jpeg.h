// A JPEG image over libjpeg: a picture, its encoded data, or both. Encoding
// happens only when data is asked for and none is held yet, so a JPEG that was
// loaded is written back byte for byte as it came.
#pragma once

#include "platform/jpeg/jpegerror.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

class QIODevice;

namespace platform {

enum class FileAccess
{
    Usual,     // a new file as the umask gives it; a replaced one keeps its mode
    OwnerOnly, // a working file: its owner alone may read it, from its creation on
};

// Writes the bytes to a file through a temporary file renamed into place, so
// a failure (a full disk) leaves any earlier file untouched and never a
// partial one. Throws std::runtime_error, which names the system's reason.
void SaveBytesToFile(const QByteArray &bytes, const std::string &path,
                     FileAccess access = FileAccess::Usual);

class TJPEGImage
{
public:
    static constexpr int DefaultQuality = 90;

    // Settings for the next encoding; data already held is not re-encoded.
    void SetQuality(int quality); // clamped to 1..100
    int Quality() const { return quality_; }
    void SetGrayscale(bool grayscale); // one component instead of three
    bool Grayscale() const { return grayscale_; }

    // Takes a picture and drops any encoded data. Grey pictures are kept as
    // 8-bit grey, every other format as 24-bit colour; a null image empties
    // the object.
    void Assign(const QImage &picture);
    void Clear();

    // Keeps the bytes as the encoded data (and drops the picture). The header
    // is read at once: data without a readable header throws JpegError and
    // leaves the object as it was.
    void LoadFromBytes(const QByteArray &bytes);
    // Throws std::runtime_error when the file cannot be read.
    void LoadFromFile(const std::string &path);

    // The encoded data, encoding the picture first when there is none yet.
    // Throws std::runtime_error when the object is empty.
    QByteArray SaveToBytes();
    void SaveToStream(QIODevice &device);
    // Writes to a temporary file renamed into place, so a failure leaves any
    // earlier file untouched and never a partial one.
    void SaveToFile(const std::string &path);

    // Changes the encoded data in place (encoding the picture first when there
    // is none), without a second copy of it. When the edit reports a change,
    // the object holds the edited data alone, as LoadFromBytes would leave it.
    void EditData(const std::function<bool(QByteArray &)> &edit);

    // The picture: the one given to Assign, or the encoded data decoded to
    // Format_Grayscale8 (one component) or Format_RGB888 (colour, CMYK
    // included). Damaged or incomplete data throws JpegError.
    QImage ToImage() const;

    bool Empty() const { return picture_.isNull() && data_.isEmpty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    void Encode();

    int quality_ = DefaultQuality;
    bool grayscale_ = false;
    QImage picture_;
    QByteArray data_;
    int width_ = 0;
    int height_ = 0;
};

// The bytes TJPEGImage writes for a picture given to Assign, at that quality
// and grey setting, encoded straight from the picture's rows.
QByteArray EncodeJpeg(const QImage &picture, int quality, bool grayscale);

// Units 1 (dots per inch) and the X and Y density in the JFIF APP0 header of
// encoded bytes. Only the first 50 bytes are searched for "JFIF\0"; false,
// leaving the bytes alone, when it is not there.
bool RewriteJfifDensity(QByteArray &jpeg, std::uint16_t x, std::uint16_t y);

} // namespace platform
