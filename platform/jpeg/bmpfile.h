// BMP files as a native scan passes through them: written straight from a
// picture's rows and read back a block of rows at a time, so neither side
// holds a second copy of the picture.
#pragma once

#include "platform/jpeg/jpeglineencoder.h"

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The outcome of a BMP operation: success, or what went wrong.
class [[nodiscard]] BmpStatus
{
public:
    static BmpStatus Ok() { return BmpStatus(std::string()); }
    static BmpStatus Failed(std::string why) { return BmpStatus(std::move(why)); }

    explicit operator bool() const { return error_.empty(); }
    const std::string &Error() const { return error_; }

private:
    explicit BmpStatus(std::string error) : error_(std::move(error)) {}
    std::string error_;
};

// How far the writing of a BMP file has got, told to a reader of the same
// file on another thread so that it can read each block of rows as soon as
// it is in the file. Either side may give up, which stops the other.
class BmpProgress
{
public:
    // The writer's side. The headers and the picture's top rows are in the
    // file under this name, the file has its whole size.
    void Readable(std::string path);
    // The picture's rows from the top down to this one (excluded) are in.
    void RowsWritten(int rows);
    // The file is renamed once whole: the reader must have opened it first.
    bool WaitOpened() const;

    // The reader's side.
    std::optional<std::string> WaitReadable() const;
    void Opened();
    bool WaitRows(int rows) const;

    // Every wait gives nothing or false once either side has failed.
    void Fail();
    bool Failed() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string path_;
    int rows_ = 0;
    bool opened_ = false;
    bool failed_ = false;
};

// Writes the picture as an uncompressed BMP: grey pictures as 8 bits with a
// grey palette, every other format as 24-bit colour, with the picture's
// resolution. The file appears under its name only once complete; a failure
// (a full disk, a missing folder) leaves an earlier file of that name as it
// was and no partial one. A new file is readable by its owner only, as suits
// the private temporary folder it is meant for. The rows go in from the
// picture's top down, told to `progress` when one is given; its failure stops
// the writing.
BmpStatus WriteBmpFile(const QImage &picture, const std::string &path,
                       BmpProgress *progress = nullptr);

// Reads uncompressed BMP files of 8 bits with a palette, 24 or 32 bits,
// stored bottom-up or top-down. Every header field is checked against the
// file's real size before anything is allocated, so a damaged or hostile
// file is refused rather than read past its end.
class BmpReader
{
public:
    BmpReader();
    ~BmpReader();
    BmpReader(const BmpReader &) = delete;
    BmpReader &operator=(const BmpReader &) = delete;

    BmpStatus Open(const std::string &path);
    // For a file still being written, once opened: tells the writer so, and
    // from then on reads only rows the writer has told of, waiting for them.
    void Follow(BmpProgress &progress);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bits_; }
    bool TopDown() const { return topDown_; }
    // Rows come as Bgr (palette files expanded) or, from 32-bit files, Bgrx.
    PixelLayout Layout() const { return bits_ == 32 ? PixelLayout::Bgrx : PixelLayout::Bgr; }

    // The next block of rows from the top down, empty after the last row.
    // The rows stay valid until the next call.
    BmpStatus ReadRows(std::vector<const uchar *> &rows);

private:
    class File;
    std::unique_ptr<File> file_;
    BmpProgress *progress_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bits_ = 0;
    bool topDown_ = false;
    std::int64_t pixelOffset_ = 0;
    std::int64_t stride_ = 0;
    int rowsPerBlock_ = 1;
    int nextRow_ = 0;
    std::vector<uchar> palette_; // 256 entries of B, G, R
    std::vector<uchar> block_;
    std::vector<uchar> expanded_;
};

} // namespace platform
