/*
 * Compresses a picture to JPEG in memory as its rows arrive, so the caller never needs the whole
 * picture at once. The order is Start, then the rows from the top down in one or more calls, then
 * Finish, which hands over the bytes; the same object can then Start again. libjpeg's output goes
 * to a growing byte array through destination callbacks. A libjpeg failure drops the partial
 * output and throws, after which only a new Start makes the encoder usable.
 */
#include "platform/jpeg/jpeglineencoder.h"

#include "platform/jpeg/jpegtrap_p.h"

#include <algorithm>
#include <jerror.h>
#include <stdexcept>
#include <vector>

namespace platform {

int BytesPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey:
        return 1;
    case PixelLayout::Rgb:
    case PixelLayout::Bgr:
        return 3;
    case PixelLayout::Bgrx:
        return 4;
    }
    throw std::invalid_argument("unknown pixel layout");
}

namespace {

// The BGR orders are libjpeg-turbo extensions, which let such rows go in without being swapped
// first. Has to agree with BytesPerPixel, as Start sets both from the same layout.
J_COLOR_SPACE ColourSpaceOf(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Grey:
        return JCS_GRAYSCALE;
    case PixelLayout::Rgb:
        return JCS_RGB;
    case PixelLayout::Bgr:
        return JCS_EXT_BGR;
    case PixelLayout::Bgrx:
        return JCS_EXT_BGRX;
    }
    throw std::invalid_argument("unknown pixel layout");
}

// A destination that grows a QByteArray. Qt may throw on allocation; that
// must not cross libjpeg, so a failed growth becomes libjpeg's own error.
struct ByteSink
{
    // libjpeg sees only this part; the callbacks find the rest of the sink through client_data.
    jpeg_destination_mgr mgr{};
    QByteArray bytes;
    qsizetype initial = 4096;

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
        if (!TryResize(sink.bytes, size))
            detail::Fail(reinterpret_cast<j_common_ptr>(info), JERR_OUT_OF_MEMORY);
        // Resizing may move the buffer, so the write position is rebuilt from the old size.
        // Growing from 4096 to 8192 puts it at offset 4096 with 4096 bytes free.
        sink.mgr.next_output_byte = reinterpret_cast<JOCTET *>(sink.bytes.data()) + used;
        sink.mgr.free_in_buffer = static_cast<std::size_t>(size - used);
    }

    static void Init(j_compress_ptr info)
    {
        Of(info).bytes.clear();
        Grow(info, Of(info).initial);
    }

    // Called when the whole buffer is full, whatever free_in_buffer says.
    // Growing by half rather than doubling keeps the slack of a large picture
    // small.
    static boolean Empty(j_compress_ptr info)
    {
        // The array's size is the room offered to libjpeg, not the bytes used, but here the two
        // are equal. Sizes run 4096, 8192, 12288, 18432.
        const qsizetype size = Of(info).bytes.size();
        Grow(info, size + std::max<qsizetype>(size / 2, 4096));
        // TRUE says there is room again. This destination never suspends, so libjpeg takes all
        // rows it is handed in one call.
        return TRUE;
    }

    static void Term(j_compress_ptr info)
    {
        ByteSink &sink = Of(info);
        // Cuts off the unused tail: 8192 bytes with 1000 free leave 7192 of JPEG data.
        sink.bytes.truncate(sink.bytes.size() - static_cast<qsizetype>(sink.mgr.free_in_buffer));
    }
};

} // namespace

// Held behind a pointer: libjpeg keeps pointers into it, so it must not move.
struct JpegLineEncoder::State
{
    detail::ErrorTrap trap;
    ByteSink sink;
    jpeg_compress_struct info{};
    // Grey rows widened for colour output: libjpeg cannot do that itself.
    std::vector<JSAMPLE> wide;
    bool widen = false;
    bool started = false;

    State()
    {
        detail::InstallTrap(trap, info.err);
        if (!detail::Guarded(trap, [this] { jpeg_create_compress(&info); })) {
            jpeg_destroy_compress(&info);
            detail::Throw(trap);
        }
        sink.mgr.init_destination = ByteSink::Init;
        sink.mgr.empty_output_buffer = ByteSink::Empty;
        sink.mgr.term_destination = ByteSink::Term;
        // Set once, after creation, because jpeg_create_compress clears the structure. Aborting or
        // finishing a picture leaves both pointers in place for the next.
        info.dest = &sink.mgr;
        info.client_data = &sink;
    }
    ~State() { jpeg_destroy_compress(&info); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    template<typename Step> void Run(Step &&step)
    {
        if (!detail::Guarded(trap, step)) {
            Abort();
            detail::Throw(trap);
        }
    }

    // Returns libjpeg to its idle state but keeps the object, and frees the output so far.
    // Harmless when nothing is under way, so Start can call it first each time.
    void Abort()
    {
        jpeg_abort_compress(&info);
        sink.bytes = QByteArray();
        started = false;
    }

    void WriteRows(JSAMPARRAY rows, JDIMENSION count)
    {
        Run([&] { jpeg_write_scanlines(&info, rows, count); });
    }
};

JpegLineEncoder::JpegLineEncoder() : state_(std::make_unique<State>()) {}

JpegLineEncoder::~JpegLineEncoder() = default;

void JpegLineEncoder::Start(int width, int height, PixelLayout layout, int quality, bool greyOutput)
{
    State &s = *state_;
    s.Abort();
    // Only grey rows wanted as colour need widening; colour to grey is converted by libjpeg.
    s.widen = layout == PixelLayout::Grey && !greyOutput;
    const PixelLayout given = s.widen ? PixelLayout::Rgb : layout;
    jpeg_compress_struct &info = s.info;
    // libjpeg rejects 0 and anything beyond 65500, negative sizes included.
    info.image_width = static_cast<JDIMENSION>(std::max(width, 0));
    info.image_height = static_cast<JDIMENSION>(std::max(height, 0));
    info.input_components = BytesPerPixel(given);
    info.in_color_space = ColourSpaceOf(given);
    const auto components = static_cast<qsizetype>(greyOutput ? 1 : 3);
    // About an eighth of the raw size is typical at quality 90; more is grown
    // as needed.
    constexpr qsizetype most = qsizetype{64} << 20;
    // A colour page of 2480 x 3508 starts with 3262440 bytes; 100 x 100 would give 3750 and is
    // raised to 4096. The product is computed in qsizetype, as it could overflow an int.
    s.sink.initial = std::clamp<qsizetype>(qsizetype{width} * height * components / 8, 4096, most);
    s.Run([&] {
        // Takes its choices from in_color_space, which must be set by now, and resets colour space
        // and quality, so those calls come after it.
        jpeg_set_defaults(&info);
        if (greyOutput)
            jpeg_set_colorspace(&info, JCS_GRAYSCALE);
        jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
        info.write_JFIF_header = TRUE;
        jpeg_start_compress(&info, TRUE);
    });
    // Allocated only after libjpeg has accepted the size, so a negative width never reaches this
    // multiplication.
    s.wide.assign(s.widen ? static_cast<std::size_t>(width) * 3 : 0, 0);
    s.started = true;
}

void JpegLineEncoder::WriteLine(const uchar *line)
{
    WriteLines(&line, 1);
}

void JpegLineEncoder::WriteLines(const uchar *const *lines, int count)
{
    State &s = *state_;
    if (!s.started)
        throw std::logic_error("JPEG line encoder: rows written before Start");
    // The sign is tested before the cast, which would turn -1 into a huge count. Subtracting
    // cannot wrap, as next_scanline never passes image_height.
    if (count < 0 || static_cast<JDIMENSION>(count) > s.info.image_height - s.info.next_scanline)
        throw std::logic_error("JPEG line encoder: more rows than the picture has");
    if (!s.widen) {
        // libjpeg only reads the rows it is given.
        s.WriteRows(const_cast<JSAMPARRAY>(lines), static_cast<JDIMENSION>(count));
        return;
    }
    // One widened row serves all lines, since libjpeg is done with it when the call returns.
    JSAMPROW row = s.wide.data();
    for (int i = 0; i < count; ++i) {
        const uchar *const grey = lines[i];
        for (std::size_t x = 0, width = s.info.image_width; x < width; ++x)
            std::fill_n(s.wide.begin() + static_cast<std::ptrdiff_t>(3 * x), 3, grey[x]);
        s.WriteRows(&row, 1);
    }
}

QByteArray JpegLineEncoder::Finish()
{
    State &s = *state_;
    if (!s.started)
        throw std::logic_error("JPEG line encoder: Finish before Start");
    // Fails if fewer rows were written than Start announced. Otherwise it flushes the last data
    // and has Term trim the array.
    s.Run([&] { jpeg_finish_compress(&s.info); });
    s.started = false;
    QByteArray bytes = std::move(s.sink.bytes);
    // Gives back the spare capacity left from growing, which the caller would otherwise hold on
    // to.
    bytes.squeeze();
    return bytes;
}

int JpegLineEncoder::RowsWritten() const
{
    // libjpeg's own count, which stays readable after Finish until the next Start resets it.
    return static_cast<int>(state_->info.next_scanline);
}

} // namespace platform
