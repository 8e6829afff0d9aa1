#include "platform/jpeg/bmpfile.h"

#include "platform/jpeg/ownerfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#if defined(__GNUC__) && defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace platform {

namespace {

constexpr std::int64_t FileHeaderSize = 14;
constexpr std::int64_t InfoHeaderSize = 40;
constexpr std::int64_t LargestInfoHeader = 124; // BITMAPV5HEADER
// JPEG's own limit, far beyond any scan.
constexpr std::int64_t LargestDimension = 65500;
constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiBitfields = 3;
// Rows are moved in blocks of about this size: large enough that system
// calls cost nothing, small enough to stay in the cache.
constexpr std::int64_t BlockBytes = std::int64_t{1} << 18;

// Reads errno, so call it straight after the failing system call, before anything else can change
// the value.
std::string SystemError(const std::string &what, const std::string &path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Rounds a row up to whole 32-bit words, as BMP requires. Five pixels of 24 bits are 120 bits,
// giving 151 / 32 = 4 words or 16 bytes, the last of them padding.
std::int64_t RowStride(std::int64_t width, int bits)
{
    return (width * bits + 31) / 32 * 4;
}

// At least one row, however wide, and never more than the picture has. A stride of 7440 bytes
// gives 262144 / 7440 = 35 rows. Both arguments must be positive, for the division and for the
// clamp's bounds.
int RowsPerBlock(std::int64_t stride, int height)
{
    return static_cast<int>(std::clamp<std::int64_t>(BlockBytes / stride, 1, height));
}

// ---- writing ---------------------------------------------------------------

void PutLe(uchar *at, std::uint32_t value, int bytes)
{
    // Lowest byte first by shifting, so the result is the same on any host: 1078 in four bytes
    // becomes 36 04 00 00 in hex.
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uchar>(value >> (8 * i));
}

// The BMP is a passing stage that is deleted once converted: a working file.
class ReplacingFile
{
public:
    BmpStatus Open(const std::string &path) { return Status(file_.Open(path)); }
    // Reserves the file's blocks at once, which costs the file system far
    // less than finding them a page at a time.
    void Reserve(std::int64_t size) { file_.Reserve(size); }
    BmpStatus Write(const uchar *data, std::size_t size) { return Status(file_.Write(data, size)); }
    BmpStatus WriteAt(const uchar *data, std::size_t size, std::int64_t offset)
    {
        return Status(file_.WriteAt(data, size, offset));
    }
    const std::string &TemporaryPath() const { return file_.TemporaryPath(); }
    BmpStatus Commit() { return Status(file_.Commit()); }

private:
    // OwnerOnlyFile's calls report by string, where an empty one means success.
    static BmpStatus Status(std::string error)
    {
        return error.empty() ? BmpStatus::Ok() : BmpStatus::Failed(std::move(error));
    }
    OwnerOnlyFile file_;
};

// The picture's rows in one of the forms the packer knows. Other formats are
// converted a band at a time, never as a whole.
class RowSource
{
public:
    // Keeps a reference, so the picture must outlive this object. The constructor settles which
    // format Row delivers and whether rows must be converted to reach it.
    explicit RowSource(const QImage &picture) : picture_(picture)
    {
        switch (picture.format()) {
        case QImage::Format_RGB888:
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            format_ = picture.format();
            break;
        // Reduced to 8 bits rather than sent to the default case, so that a grey picture is still
        // written with one byte per pixel.
        case QImage::Format_Grayscale16:
            format_ = QImage::Format_Grayscale8;
            convert_ = true;
            break;
        default:
            format_ = QImage::Format_RGB888;
            convert_ = true;
            break;
        }
    }

    QImage::Format Format() const { return format_; }
    bool Grey() const { return format_ == QImage::Format_Grayscale8; }

    // Asked for from the top row down.
    const uchar *Row(int y)
    {
        if (!convert_)
            return picture_.constScanLine(y);
        if (y < bandTop_ || y >= bandTop_ + band_.height()) {
            constexpr int bandRows = 64;
            bandTop_ = y;
            band_ = picture_.copy(0, y, picture_.width(), std::min(bandRows, picture_.height() - y))
                        .convertToFormat(format_);
            if (band_.isNull())
                throw std::bad_alloc();
        }
        return band_.constScanLine(y - bandTop_);
    }

private:
    const QImage &picture_;
    QImage::Format format_ = QImage::Format_RGB888;
    bool convert_ = false;
    QImage band_;
    int bandTop_ = 0;
};

void SwapRedBlue(const uchar *from, uchar *to, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// Five pixels a step through one byte shuffle; the sixteenth byte written is
// the next step's first, so a step needs sixteen bytes ahead on both sides.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(const uchar *from, uchar *to,
                                                       std::size_t width)
{
    // Each index names the source byte for that position: every triple is reversed, and byte 15 is
    // copied unchanged.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t x = 0;
    // Six pixels must remain although five are converted: 18 bytes cover the 16 touched, where 15
    // would not. A width of 12 takes steps at 0 and 5 and leaves two pixels.
    for (; x + 6 <= width; x += 5) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 3 * x), _mm_shuffle_epi8(pixels, order));
    }
    // After any step at least one pixel is left, so this also overwrites the stray sixteenth byte,
    // and nothing is written past the row's last pixel.
    SwapRedBlue(from + 3 * x, to + 3 * x, width - x);
}

void SwapRow(const uchar *from, uchar *to, std::size_t width)
{
    // The processor is asked once, at the first call, and the choice is kept for later rows.
    static const auto swap =
        (__builtin_cpu_init(), __builtin_cpu_supports("ssse3")) ? SwapRedBlueSsse3 : SwapRedBlue;
    swap(from, to, width);
}
#else
void SwapRow(const uchar *from, uchar *to, std::size_t width)
{
    SwapRedBlue(from, to, width);
}
#endif

// One BMP row (blue, green, red; or palette indices) from a source row.
void PackRow(QImage::Format format, const uchar *from, uchar *to, std::size_t width)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        std::memcpy(to, from, width);
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
        // 0xAARRGGBB words: read as words so the byte order of the host
        // does not matter.
        for (std::size_t x = 0; x < width; ++x, to += 3) {
            std::uint32_t pixel;
            std::memcpy(&pixel, from + 4 * x, 4);
            // Blue is the lowest byte of the word, so 0xFF102030 is stored as 30 20 10 in hex. The
            // top byte, alpha or filler, is dropped.
            to[0] = static_cast<uchar>(pixel);
            to[1] = static_cast<uchar>(pixel >> 8);
            to[2] = static_cast<uchar>(pixel >> 16);
        }
        break;
    }
    default: // RGB888
        SwapRow(from, to, width);
        break;
    }
}

// Pixels start at 14 + 40 = 54 bytes for colour and at 54 + 1024 = 1078 for grey. Fields not set
// below stay zero from the vector's fill. The 32-bit casts rely on the size limit WriteBmpFile
// checks first.
std::vector<uchar> Headers(const QImage &picture, bool grey, std::int64_t stride)
{
    const std::int64_t paletteSize = grey ? 256 * 4 : 0;
    const std::int64_t pixelOffset = FileHeaderSize + InfoHeaderSize + paletteSize;
    const std::int64_t imageSize = stride * picture.height();
    std::vector<uchar> bytes(static_cast<std::size_t>(pixelOffset), 0);
    uchar *const h = bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    PutLe(h + 2, static_cast<std::uint32_t>(pixelOffset + imageSize), 4);
    PutLe(h + 10, static_cast<std::uint32_t>(pixelOffset), 4);
    PutLe(h + 14, static_cast<std::uint32_t>(InfoHeaderSize), 4);
    PutLe(h + 18, static_cast<std::uint32_t>(picture.width()), 4);
    PutLe(h + 22, static_cast<std::uint32_t>(picture.height()), 4); // positive: bottom-up
    PutLe(h + 26, 1, 2);
    PutLe(h + 28, grey ? 8 : 24, 2);
    PutLe(h + 30, BiRgb, 4);
    PutLe(h + 34, static_cast<std::uint32_t>(imageSize), 4);
    PutLe(h + 38, static_cast<std::uint32_t>(std::max(picture.dotsPerMeterX(), 0)), 4);
    PutLe(h + 42, static_cast<std::uint32_t>(std::max(picture.dotsPerMeterY(), 0)), 4);
    PutLe(h + 46, grey ? 256 : 0, 4);
    // The multiplication copies i into blue, green and red, so entry 128 is 0x808080 and a grey
    // value serves as its own index. For colour the loop ends at once.
    for (std::uint32_t i = 0; grey && i < 256; ++i)
        PutLe(h + FileHeaderSize + InfoHeaderSize + 4 * i, i * 0x010101u, 4);
    return bytes;
}

// ---- reading ---------------------------------------------------------------

std::uint32_t GetLe(const uchar *at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// Copies the bits into a signed value, because a negative height is how a BMP marks rows stored
// top-down.
std::int32_t GetSigned(const uchar *at)
{
    const std::uint32_t value = GetLe(at, 4);
    std::int32_t result;
    std::memcpy(&result, &value, 4);
    return result;
}

} // namespace

namespace {

BmpStatus WriteRows(const QImage &picture, const std::string &path, BmpProgress *progress)
{
    RowSource source(picture);
    const bool grey = source.Grey();
    const int height = picture.height();
    const auto width = static_cast<std::size_t>(picture.width());
    const std::int64_t stride = RowStride(picture.width(), grey ? 8 : 24);
    if (stride * height > std::numeric_limits<std::int32_t>::max())
        return BmpStatus::Failed("picture too large for a BMP file: " + path);

    ReplacingFile file;
    if (BmpStatus status = file.Open(path); !status)
        return status;
    const std::vector<uchar> headers = Headers(picture, grey, stride);
    const auto pixelOffset = static_cast<std::int64_t>(headers.size());
    file.Reserve(pixelOffset + stride * height);
    if (BmpStatus status = file.Write(headers.data(), headers.size()); !status)
        return status;

    const int blockRows = RowsPerBlock(stride, height);
    std::vector<uchar> block(static_cast<std::size_t>(stride * blockRows), 0);
    const auto rowBytes = static_cast<std::size_t>(stride);
    // From the top down, so that a reader can follow: the file is bottom-up,
    // so each block goes in front of the one before, the first at the end,
    // which gives the file its whole size at once.
    for (int top = 0; top < height;) {
        if (progress && progress->Failed())
            return BmpStatus::Failed("writing " + path + " was given up");
        const int count = std::min(blockRows, height - top);
        for (int n = 0; n < count; ++n)
            PackRow(source.Format(), source.Row(top + n),
                    block.data() + static_cast<std::size_t>(count - 1 - n) * rowBytes, width);
        // The padding bytes stay as the zeros the block started with.
        const std::int64_t at = pixelOffset + (height - top - count) * stride;
        if (BmpStatus status =
                file.WriteAt(block.data(), rowBytes * static_cast<std::size_t>(count), at);
            !status)
            return status;
        if (progress && top == 0)
            progress->Readable(file.TemporaryPath());
        top += count;
        if (progress)
            progress->RowsWritten(top);
    }
    if (progress && !progress->WaitOpened())
        return BmpStatus::Failed("writing " + path + " was given up");
    return file.Commit();
}

} // namespace

BmpStatus WriteBmpFile(const QImage &picture, const std::string &path, BmpProgress *progress)
{
    BmpStatus status = BmpStatus::Failed("no picture to write to " + path);
    try {
        if (!picture.isNull())
            status = WriteRows(picture, path, progress);
    } catch (const std::bad_alloc &) {
        status = BmpStatus::Failed("not enough memory to write " + path);
    }
    if (!status && progress)
        progress->Fail();
    return status;
}

// ---- BmpProgress -----------------------------------------------------------

void BmpProgress::Readable(std::string path)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        path_ = std::move(path);
    }
    changed_.notify_all();
}

void BmpProgress::RowsWritten(int rows)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        rows_ = rows;
    }
    changed_.notify_all();
}

bool BmpProgress::WaitOpened() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || opened_; });
    return !failed_;
}

void BmpProgress::Opened()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        opened_ = true;
    }
    changed_.notify_all();
}

void BmpProgress::Fail()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
    }
    changed_.notify_all();
}

std::optional<std::string> BmpProgress::WaitReadable() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || !path_.empty(); });
    if (failed_)
        return std::nullopt;
    return path_;
}

bool BmpProgress::WaitRows(int rows) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || rows_ >= rows; });
    return !failed_;
}

bool BmpProgress::Failed() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

// ---- BmpReader -------------------------------------------------------------

class BmpReader::File
{
public:
    // Takes ownership of the descriptor. Copying is deleted because two owners would close it
    // twice.
    explicit File(int fd) : fd_(fd) {}
    ~File() { ::close(fd_); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // False when the file ends first or cannot be read.
    bool ReadAt(std::int64_t offset, uchar *to, std::size_t size) const
    {
        // pread may deliver less than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated, while 0 means the end of the file and fails.
        while (size > 0) {
            const ssize_t got = ::pread(fd_, to, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            to += got;
            size -= static_cast<std::size_t>(got);
            offset += got;
        }
        return true;
    }

private:
    const int fd_;
};

// Constructor and destructor are defined here, where File is complete, because the unique_ptr must
// be able to delete it.
BmpReader::BmpReader() = default;
BmpReader::~BmpReader() = default;

BmpStatus BmpReader::Open(const std::string &path)
{
    file_.reset();
    progress_ = nullptr;
    nextRow_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return BmpStatus::Failed(SystemError("cannot open", path));
    auto file = std::make_unique<File>(fd);
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return BmpStatus::Failed(SystemError("cannot read", path));
    if (!S_ISREG(info.st_mode))
        return BmpStatus::Failed(path + " is not a regular file");
    const std::int64_t fileSize = info.st_size;
    const auto bad = [&](const std::string &why) { return BmpStatus::Failed(path + ": " + why); };

    // Everything up to the end of the largest palette lies within this.
    uchar h[FileHeaderSize + LargestInfoHeader + 12 + 256 * 4] = {};
    const std::int64_t prefix = std::min<std::int64_t>(fileSize, sizeof h);
    if (prefix < FileHeaderSize + InfoHeaderSize)
        return bad("too short for a BMP file");
    if (!file->ReadAt(0, h, static_cast<std::size_t>(prefix)))
        return BmpStatus::Failed(SystemError("cannot read", path));
    if (h[0] != 'B' || h[1] != 'M')
        return bad("not a BMP file");

    const std::int64_t pixelOffset = GetLe(h + 10, 4);
    const std::int64_t headerSize = GetLe(h + 14, 4);
    const std::int64_t width = GetSigned(h + 18);
    const std::int64_t height = GetSigned(h + 22);
    const std::uint32_t planes = GetLe(h + 26, 2);
    const auto bits = static_cast<int>(GetLe(h + 28, 2));
    const std::uint32_t compression = GetLe(h + 30, 4);
    const std::int64_t coloursUsed = GetLe(h + 46, 4);

    if (headerSize < InfoHeaderSize || headerSize > LargestInfoHeader)
        return bad("unsupported BMP header of " + std::to_string(headerSize) + " bytes");
    if (FileHeaderSize + headerSize > fileSize)
        return bad("BMP header cut short");
    if (width <= 0 || width > LargestDimension)
        return bad("width " + std::to_string(width) + " out of range");
    if (height == 0 || height < -LargestDimension || height > LargestDimension)
        return bad("height " + std::to_string(height) + " out of range");
    if (planes != 1)
        return bad(std::to_string(planes) + " planes");
    if (bits != 8 && bits != 24 && bits != 32)
        return bad("unsupported depth of " + std::to_string(bits) + " bits");

    // Masks follow a plain info header, or lie inside a larger one.
    std::int64_t headersEnd = FileHeaderSize + headerSize;
    if (compression == BiBitfields && bits == 32) {
        const std::int64_t masksAt =
            headerSize >= 52 ? FileHeaderSize + InfoHeaderSize : headersEnd;
        if (headerSize < 52)
            headersEnd += 12;
        if (headersEnd > prefix)
            return bad("colour masks cut short");
        if (GetLe(h + masksAt, 4) != 0xFF0000u || GetLe(h + masksAt + 4, 4) != 0xFF00u ||
            GetLe(h + masksAt + 8, 4) != 0xFFu)
            return bad("unsupported colour masks");
    } else if (compression != BiRgb) {
        return bad("unsupported compression " + std::to_string(compression));
    }

    std::vector<uchar> palette;
    if (bits == 8) {
        const std::int64_t colours = coloursUsed == 0 ? 256 : coloursUsed;
        if (colours > 256)
            return bad(std::to_string(colours) + " palette entries");
        if (headersEnd + 4 * colours > std::min(pixelOffset, prefix))
            return bad("palette overlaps the pixels or the end of the file");
        // Indices beyond the palette's end show black.
        palette.assign(256 * 3, 0);
        for (std::int64_t i = 0; i < colours; ++i)
            std::memcpy(palette.data() + 3 * i, h + headersEnd + 4 * i, 3);
        headersEnd += 4 * colours;
    }
    if (pixelOffset < headersEnd)
        return bad("pixel data starts inside the headers");
    const std::int64_t stride = RowStride(width, bits);
    const std::int64_t rows = height < 0 ? -height : height;
    // No overflow: both factors are below 2^18 and 2^17.
    if (pixelOffset > fileSize || stride * rows > fileSize - pixelOffset)
        return bad("pixel data of " + std::to_string(stride * rows) + " bytes at " +
                   std::to_string(pixelOffset) + " runs past the end of the " +
                   std::to_string(fileSize) + "-byte file");

    width_ = static_cast<int>(width);
    height_ = static_cast<int>(rows);
    bits_ = bits;
    topDown_ = height < 0;
    pixelOffset_ = pixelOffset;
    stride_ = stride;
    rowsPerBlock_ = RowsPerBlock(stride, height_);
    palette_ = std::move(palette);
    block_.assign(static_cast<std::size_t>(stride * rowsPerBlock_), 0);
    expanded_.assign(bits == 8 ? static_cast<std::size_t>(width * 3 * rowsPerBlock_) : 0, 0);
    file_ = std::move(file);
    return BmpStatus::Ok();
}

void BmpReader::Follow(BmpProgress &progress)
{
    progress_ = &progress;
    progress.Opened();
}

BmpStatus BmpReader::ReadRows(std::vector<const uchar *> &rows)
{
    rows.clear();
    if (!file_)
        return BmpStatus::Failed("no BMP file open");
    const int count = std::min(rowsPerBlock_, height_ - nextRow_);
    if (count == 0)
        return BmpStatus::Ok();
    if (progress_ && !progress_->WaitRows(nextRow_ + count))
        return BmpStatus::Failed("BMP file could not be written whole");
    // Bottom-up files hold the picture's top rows at their end.
    const int firstStored = topDown_ ? nextRow_ : height_ - nextRow_ - count;
    if (!file_->ReadAt(pixelOffset_ + firstStored * stride_, block_.data(),
                       static_cast<std::size_t>(stride_ * count)))
        return BmpStatus::Failed("BMP file ended early or could not be read");
    nextRow_ += count;

    const auto stride = static_cast<std::size_t>(stride_);
    const auto width = static_cast<std::size_t>(width_);
    for (int i = 0; i < count; ++i) {
        const auto stored = static_cast<std::size_t>(topDown_ ? i : count - 1 - i);
        const uchar *const raw = block_.data() + stored * stride;
        if (bits_ != 8) {
            rows.push_back(raw);
            continue;
        }
        uchar *const out = expanded_.data() + static_cast<std::size_t>(i) * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(out + 3 * x, palette_.data() + 3 * std::size_t{raw[x]}, 3);
        rows.push_back(out);
    }
    return BmpStatus::Ok();
}

} // namespace platform
