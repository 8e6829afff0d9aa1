#include "shared/jfif.h"

#include "platform/jpeg/bmpfile.h"
#include "platform/jpeg/jpeglineencoder.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace jfif {

namespace {

// Deletes the BMP on every way out of the conversion.
class RemoveOnExit
{
public:
    explicit RemoveOnExit(QString path) : path_(std::move(path)) {}
    ~RemoveOnExit() { Remove(); }
    RemoveOnExit(const RemoveOnExit &) = delete;
    RemoveOnExit &operator=(const RemoveOnExit &) = delete;

    // Sooner, from any thread.
    void Remove() const { QFile::remove(path_); }

private:
    const QString path_;
};

// A thread that is waited for on every way out of its scope.
class ScopedThread
{
public:
    template<typename Work> explicit ScopedThread(Work &&work) : thread_(std::forward<Work>(work))
    {
    }
    ~ScopedThread() { thread_.join(); }
    ScopedThread(const ScopedThread &) = delete;
    ScopedThread &operator=(const ScopedThread &) = delete;

private:
    std::thread thread_;
};

} // namespace

void SetJfifDensity(platform::TJPEGImage &jpeg, std::uint16_t x, std::uint16_t y)
{
    // In place: a copy of the encoded picture would only add to the peak.
    jpeg.EditData([x, y](QByteArray &bytes) { return RewriteJfifDensity(bytes, x, y); });
}

namespace {

// Streams the BMP through the encoder, following its writer when one is
// given; throws on any failure.
QByteArray EncodeBmp(const std::string &bmpPath, int quality,
                     platform::BmpProgress *writing = nullptr)
{
    platform::BmpReader reader;
    if (const platform::BmpStatus opened = reader.Open(bmpPath); !opened)
        throw std::runtime_error(opened.Error());
    if (writing)
        reader.Follow(*writing);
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

namespace {

void SaveJpeg(QByteArray jpeg, const std::string &jpegPath, std::optional<std::uint16_t> density)
{
    if (density)
        RewriteJfifDensity(jpeg, *density, *density);
    platform::SaveBytesToFile(jpeg, jpegPath, platform::FileAccess::OwnerOnly);
}

// Runs the BMP writer and is sure to wait for it on every way out.
class BmpWriterThread
{
public:
    BmpWriterThread(const QImage &picture, const std::string &path, platform::BmpProgress &progress)
        : progress_(progress), thread_([this, &picture, path] {
              try {
                  ok_ = static_cast<bool>(platform::WriteBmpFile(picture, path, &progress_));
              } catch (...) {
                  progress_.Fail();
              }
          })
    {
    }
    // Stops the writer first when it has not finished.
    ~BmpWriterThread()
    {
        if (thread_.joinable()) {
            progress_.Fail();
            thread_.join();
        }
    }
    BmpWriterThread(const BmpWriterThread &) = delete;
    BmpWriterThread &operator=(const BmpWriterThread &) = delete;

    // Whether the file was written whole and is in place.
    bool Finish()
    {
        thread_.join();
        return ok_;
    }

private:
    platform::BmpProgress &progress_;
    bool ok_ = false;
    std::thread thread_; // last: it starts once the rest is in place
};

} // namespace

bool ConvertBmpToJpeg(const std::string &bmpPath, const std::string &jpegPath,
                      std::optional<std::uint16_t> density, int quality)
{
    const RemoveOnExit removeBmp(QFile::decodeName(QByteArray::fromStdString(bmpPath)));
    // The callers treat every failure the same way, so nothing escapes here.
    try {
        SaveJpeg(EncodeBmp(bmpPath, quality), jpegPath, density);
        return true;
    } catch (...) {
        return false;
    }
}

bool WriteBmpAndConvertToJpeg(const QImage &picture, const std::string &bmpPath,
                              const std::string &jpegPath, std::optional<std::uint16_t> density,
                              int quality)
{
    const RemoveOnExit removeBmp(QFile::decodeName(QByteArray::fromStdString(bmpPath)));
    try {
        platform::BmpProgress progress;
        BmpWriterThread writer(picture, bmpPath, progress);
        const std::optional<std::string> written = progress.WaitReadable();
        if (!written)
            return false;
        QByteArray jpeg = EncodeBmp(*written, quality, &progress);
        // Only a BMP file written whole and in place counts.
        if (!writer.Finish())
            return false;
        // The BMP has served. Deleting it frees every page of it, which takes
        // about as long as saving the JPEG: the two overlap.
        const ScopedThread removing([&removeBmp] { removeBmp.Remove(); });
        SaveJpeg(std::move(jpeg), jpegPath, density);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace jfif
