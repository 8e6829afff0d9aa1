// How to run: cmake --build build --target bench_serverpath && build/bench/bench_serverpath
// (files go to $TMPDIR, default /tmp; needs /usr/bin/cjpeg from libjpeg-turbo-progs and
// /usr/bin/scanimage from sane-utils; SANE's test device is configured by the build).
//
// Three sets of rows, every one beside its anchor in the same run, the two
// taken in turn, the medians compared:
// 1. The server's native path on an A4 colour page at 300 and 600 dpi: the
//    scanned bitmap written as a BMP and converted to the JPEG that is sent,
//    each block of rows read back from the BMP as soon as it is written;
//    beside cjpeg -quality 90 on a PPM of the same pixels. Goal: at most 1.1
//    times cjpeg's time, and a peak memory of at most 1.5 times the raw bitmap
//    (the bitmap itself included, since the caller holds it throughout).
//    Beside it, the picture built from the bytes a scan delivers, beside
//    allocating, clearing and copying them in: at most 1.5 times that.
// 2. The whole SANE path, acquisition included: the test device's whole bed
//    scanned through the source and written as its own JFIF file, as the
//    server takes it; beside scanimage writing a PNM and cjpeg -quality 90 on
//    it. Goal: at most 1.3 times their time.
// 3. The peak memory of a whole-bed 600 dpi colour scan of the test device on
//    the paths the two programs take: the source's own JFIF file (server and
//    local client), the server's native path (BMP, then conversion) and the
//    client's native path (its JPEG at quality 80 with the density). Goal: a
//    growth of at most 1.5 times the raw bitmap.
#include "bench/benchsupport.h"
#include "platform/jpeg/jpeg.h"
#include "platform/twain/imagebuilder.h"
#include "platform/twain/twain.h"
#include "shared/jfif.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using benchsupport::Median;
using benchsupport::Now;
using benchsupport::Verdict;

constexpr int Repeats = 9;
constexpr double NativeTimeGoal = 1.1;
constexpr double SaneTimeGoal = 1.3;
constexpr double MemoryGoal = 1.5;
const char *const Cjpeg = "/usr/bin/cjpeg";
const char *const Scanimage = "/usr/bin/scanimage";
// The test device's bed, in millimetres and inches.
constexpr int BedMm = 200;
constexpr double BedInches = BedMm / 25.4;

struct Page
{
    int dpi;
    int width;
    int height;
};

// What a scanned page holds: paper with a faint tint and shading, a colour
// photograph, lines of dark strokes like text, and sensor noise everywhere,
// so the encoder has real work and the JPEG a realistic size.
QImage MakePage(const Page &page)
{
    QImage image(page.width, page.height, QImage::Format_RGB888);
    const double scale = page.dpi / 300.0;
    std::uint32_t noise = 2463534242u;
    const auto photoTop = static_cast<int>(300 * scale);
    const auto photoBottom = static_cast<int>(1300 * scale);
    const auto margin = static_cast<int>(250 * scale);
    const auto lineHeight = static_cast<int>(48 * scale);
    const auto glyphHeight = static_cast<int>(30 * scale);
    for (int y = 0; y < page.height; ++y) {
        uchar *const line = image.scanLine(y);
        const bool photoRow = y >= photoTop && y < photoBottom;
        const int inLine = y % lineHeight;
        const bool textRow = y > photoBottom + lineHeight && y < page.height - margin &&
                             inLine >= lineHeight - glyphHeight;
        for (int x = 0; x < page.width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = static_cast<int>(noise & 7) - 4;
            int r = 244 - y / (40 * page.dpi / 300 + 1) % 6;
            int g = r - 2;
            int b = r - 7;
            if (photoRow && x >= margin && x < page.width - margin) {
                const double u = static_cast<double>(x) / page.width;
                const double v = static_cast<double>(y - photoTop) / (photoBottom - photoTop);
                r = static_cast<int>(120 + 100 * std::sin(6.0 * u + 2.0 * v));
                g = static_cast<int>(110 + 90 * std::cos(4.0 * v - 3.0 * u));
                b = static_cast<int>(100 + 80 * std::sin(9.0 * u * v + 1.0));
            } else if (textRow && x >= margin && x < page.width - margin) {
                // Glyph-like strokes: vertical stems and some horizontal bars,
                // with word gaps.
                const int cell = static_cast<int>(20 * scale);
                const int inCell = x % cell;
                const int word = (x / (cell * 6) + y / lineHeight) % 7;
                const bool stem = inCell < static_cast<int>(3 * scale) + 1;
                const bool bar = (inLine - (lineHeight - glyphHeight)) % (glyphHeight / 2 + 1) <
                                     static_cast<int>(3 * scale) &&
                                 ((x / cell) % 3 == 0);
                if (word != 0 && (stem || bar))
                    r = g = b = 35;
            }
            line[3 * x] = static_cast<uchar>(std::clamp(r + grain, 0, 255));
            line[3 * x + 1] = static_cast<uchar>(std::clamp(g + grain, 0, 255));
            line[3 * x + 2] = static_cast<uchar>(std::clamp(b + grain, 0, 255));
        }
    }
    image.setDotsPerMeterX(static_cast<int>(std::lround(page.dpi / 0.0254)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    return image;
}

bool WritePpm(const QImage &image, const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray header = "P6\n" + QByteArray::number(image.width()) + " " +
                              QByteArray::number(image.height()) + "\n255\n";
    if (file.write(header) != header.size())
        return false;
    const auto rowBytes = static_cast<qint64>(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y)
        if (file.write(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes) !=
            rowBytes)
            return false;
    return true;
}

// Runs a program and waits; its standard output goes to `out` when given.
// A helper that takes longer than this is killed and its run counts as failed:
// after its file is written, scanimage hangs in its exit in about one run of
// five on this machine (SANE's library unloading waits for the dynamic
// loader's lock, which no live thread holds).
constexpr auto RunBound = std::chrono::seconds(20);

bool Run(const std::vector<std::string> &args, std::string *out = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        if (pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    // The device's own pipes stay ours: a child holding one open could keep a
    // scan of this process from seeing its end.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        close(pipeFds[1]);
        std::array<char, 4096> buffer{};
        ssize_t got = 0;
        while (failed == 0 && (got = read(pipeFds[0], buffer.data(), buffer.size())) > 0)
            out->append(buffer.data(), static_cast<std::size_t>(got));
        close(pipeFds[0]);
    }
    if (failed != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + RunBound;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("  %s did not end within %lld s, killed\n", args[0].c_str(),
                        static_cast<long long>(RunBound.count()));
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(200);
    }
    return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A "Vm...:  123 kB" line of /proc/self/status, in bytes.
long long StatusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return -1;
}

// Resets the high-water mark to what is resident now and returns that.
long long ResetPeak()
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    return std::max(StatusBytes("VmHWM"), StatusBytes("VmRSS"));
}

double Mb(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

long long FileSize(const std::string &path)
{
    return QFile(QString::fromStdString(path)).size();
}

// Ours and the anchor in turn, the first to go alternating, so that a drift of
// the busy machine falls on both alike.
constexpr int AnchorAttempts = 8;

bool Interleaved(const std::function<bool()> &ours, const std::function<bool()> &anchor,
                 std::vector<double> &ourTimes, std::vector<double> &anchorTimes)
{
    for (int i = 0; i < Repeats; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            // A failed turn of the anchor is taken again, a few times at most,
            // its time not counted; a failure of ours ends the row.
            bool done = false;
            for (int attempt = 0; attempt < (oursNow ? 1 : AnchorAttempts) && !done; ++attempt) {
                const double start = Now();
                done = oursNow ? ours() : anchor();
                if (done)
                    (oursNow ? ourTimes : anchorTimes).push_back(Now() - start);
            }
            if (!done)
                return false;
        }
    }
    return true;
}

bool TimeRow(const char *ours, const char *anchor, const std::vector<double> &ourTimes,
             const std::vector<double> &anchorTimes, double goal)
{
    const double a = Median(ourTimes);
    const double b = Median(anchorTimes);
    const double ratio = a / b;
    std::printf("  %-44s %8.1f ms  (median of %d)\n", ours, 1000 * a, Repeats);
    std::printf("  %-44s %8.1f ms\n", anchor, 1000 * b);
    std::printf("  time ratio   %.2f  (goal <= %.1f)  %s\n", ratio, goal, Verdict(ratio <= goal));
    return ratio <= goal;
}

bool MemoryRow(const char *what, double raw, double growth)
{
    const double ratio = growth / raw;
    std::printf("  %-44s growth %6.1f MiB over a raw bitmap of %.1f MiB: ratio %.2f  (goal <= "
                "%.1f)  %s\n",
                what, Mb(growth), Mb(raw), ratio, MemoryGoal, Verdict(ratio <= MemoryGoal));
    return ratio <= MemoryGoal;
}

// ---- 1. the native path on a synthetic page ---------------------------------

// The server's path after a native transfer.
bool ServerPath(const QImage &bitmap, const std::string &dir, int dpi)
{
    return jfif::WriteBmpAndConvertToJpeg(bitmap, dir + "/sctmp.bmp", dir + "/sctmp.jpg",
                                          static_cast<std::uint16_t>(dpi));
}

// In a child of its own, so that nothing of the timing runs counts: the
// bitmap is made first, the high-water mark reset to what is resident then,
// and the growth over the path printed.
int MeasureNativeMemory(const Page &page, const std::string &dir)
{
    const QImage bitmap = MakePage(page);
    const long long before = ResetPeak();
    if (!ServerPath(bitmap, dir, page.dpi))
        return 1;
    const long long after = StatusBytes("VmHWM");
    std::printf("%lld\n", after - before);
    return 0;
}

bool MeasureNative(const Page &page, const std::string &self)
{
    const QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QImage bitmap = MakePage(page);
    const double raw = 3.0 * page.width * page.height;

    const std::string ppm = folder + "/the.ppm";
    const std::string cjpegOut = folder + "/x.jpg";
    if (!WritePpm(bitmap, ppm)) {
        std::printf("cannot write %s\n", ppm.c_str());
        return false;
    }
    std::vector<double> ours, theirs;
    if (!Interleaved([&] { return ServerPath(bitmap, folder, page.dpi); },
                     [&] {
                         return Run({Cjpeg, "-quality", "90", "-outfile", cjpegOut, ppm});
                     },
                     ours, theirs)) {
        std::printf("a run failed\n");
        return false;
    }

    std::string growthText;
    if (!Run({self, "--native-memory", std::to_string(page.dpi), std::to_string(page.width),
              std::to_string(page.height), folder},
             &growthText)) {
        std::printf("the memory run failed\n");
        return false;
    }
    const double growth = std::atof(growthText.c_str());
    const double peak = raw + growth;

    std::printf("Native path, A4 colour at %d dpi, %d x %d pixels: JPEG %.1f MiB (cjpeg's %.1f "
                "MiB)\n",
                page.dpi, page.width, page.height,
                Mb(static_cast<double>(FileSize(folder + "/sctmp.jpg"))),
                Mb(static_cast<double>(FileSize(cjpegOut))));
    bool met = TimeRow("server path (BMP write + conversion):", "cjpeg -quality 90 on a PPM:", ours,
                       theirs, NativeTimeGoal);
    const double memoryRatio = peak / raw;
    std::printf("  peak memory  %.1f MiB = raw bitmap %.1f MiB + %.1f MiB: ratio %.2f  (goal <= "
                "%.1f)  %s\n",
                Mb(peak), Mb(raw), Mb(growth), memoryRatio, MemoryGoal,
                Verdict(memoryRatio <= MemoryGoal));
    met = met && memoryRatio <= MemoryGoal;
    return met;
}

// ---- the picture built from the bytes a scan delivers ------------------------

constexpr double BuildGoal = 1.5;

// An A4 page at 300 dpi as SANE hands it over, in the scan worker's chunks,
// through the picture builder; beside the least such work can be: the same
// picture allocated and cleared, each chunk copied in.
bool MeasureBuilder()
{
    constexpr std::size_t chunk = 128 * 1024;
    bool met = true;
    for (const bool colour : {true, false}) {
        const int width = 2480, height = 3508;
        const auto lineBytes = static_cast<std::size_t>(width) * (colour ? 3 : 1);
        std::vector<std::uint8_t> stream(lineBytes * static_cast<std::size_t>(height));
        std::uint32_t noise = 1;
        for (std::uint8_t &byte : stream) {
            noise = noise * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(noise >> 24);
        }
        twain::detail::FrameFormat format;
        format.Kind = colour ? twain::detail::FrameKind::Rgb : twain::detail::FrameKind::Gray;
        format.BytesPerLine = static_cast<int>(lineBytes);
        format.PixelsPerLine = width;
        format.Lines = height;
        format.Depth = 8;
        std::vector<double> ours, plain;
        bool same = true;
        const bool ran = Interleaved(
            [&] {
                twain::detail::ImageBuilder builder;
                if (builder.BeginFrame(format) != twain::detail::BuildError::None)
                    return false;
                for (std::size_t at = 0; at < stream.size(); at += chunk)
                    if (builder.Append(stream.data() + at, std::min(chunk, stream.size() - at)) !=
                        twain::detail::BuildError::None)
                        return false;
                builder.EndFrame();
                const QImage picture = builder.Take();
                same = same && picture.height() == height &&
                       std::equal(stream.end() - static_cast<std::ptrdiff_t>(lineBytes),
                                  stream.end(), picture.constScanLine(height - 1));
                return !picture.isNull();
            },
            [&] {
                QImage picture(width, height,
                               colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
                picture.fill(0);
                for (std::size_t at = 0; at < stream.size(); at += chunk) {
                    const std::size_t end = std::min(at + chunk, stream.size());
                    for (std::size_t line = at / lineBytes; line * lineBytes < end; ++line) {
                        const std::size_t from = std::max(at, line * lineBytes);
                        const std::size_t to = std::min(end, (line + 1) * lineBytes);
                        std::memcpy(picture.scanLine(static_cast<int>(line)) +
                                        (from - line * lineBytes),
                                    stream.data() + from, to - from);
                    }
                }
                return !picture.isNull();
            },
            ours, plain);
        if (!ran || !same) {
            std::printf("the picture builder failed\n");
            return false;
        }
        std::printf("Picture built from a scan's bytes, A4 %s at 300 dpi, %.1f MiB:\n",
                    colour ? "colour" : "grey", Mb(static_cast<double>(stream.size())));
        met = TimeRow("the scan worker's picture builder:", "allocate, clear and copy in:", ours,
                      plain, BuildGoal) &&
              met;
    }
    return met;
}

// ---- 2. and 3. the SANE test device ------------------------------------------

enum class SanePath
{
    SourceJfif,   // the source writes its own JFIF file: server and local client
    ServerNative, // the bitmap written as a BMP, then converted
    ClientNative, // the bitmap encoded at quality 80, the density written in
};

const char *NameOf(SanePath path)
{
    switch (path) {
    case SanePath::SourceJfif:
        return "source's own JFIF file (server, client):";
    case SanePath::ServerNative:
        return "server's native path (BMP + conversion):";
    case SanePath::ClientNative:
        return "client's native path (JPEG at 80):";
    }
    return "";
}

// One whole-bed colour scan of the test device, handled as the program does.
class SaneScan
{
public:
    explicit SaneScan(std::string folder) : folder_(std::move(folder))
    {
        manager_.OnSourceSetupFileXfer = [this](twain::TTwainManager *, int) {
            source_->SetupFileTransfer(folder_ + "/sctmp.jpg", twain::TWFF_JFIF);
        };
        manager_.OnSourceFileTransfer = [this](twain::TTwainManager *, int, const std::string &,
                                               std::uint16_t, bool &) { Finish(true); };
        manager_.OnTwainAcquire = [this](twain::TTwainManager *, int, const QImage &image, bool &) {
            Finish(HandleBitmap(image));
        };
        manager_.OnAcquireError = [this](twain::TTwainManager *, int, std::uint16_t,
                                         std::uint16_t) { Finish(false); };
        manager_.OnAcquireCancel = [this](twain::TTwainManager *, int) { Finish(false); };
    }

    bool Ready()
    {
        if (!manager_.LoadSourceManager() || manager_.SourceCount() < 1)
            return false;
        source_ = manager_.Source(0);
        return source_ != nullptr;
    }

    // What a scan job sets, in the server's order, on a freshly opened source.
    bool Prepare(SanePath path, int dpi)
    {
        using namespace twain;
        path_ = path;
        dpi_ = dpi;
        source_->SetLoaded(false);
        source_->SetLoaded(true);
        if (!source_->Loaded())
            return false;
        if (path == SanePath::SourceJfif) {
            if (source_->SetCapability(ICAP_XFERMECH, TWSX_FILE) != TWRC_SUCCESS)
                return false;
        } else {
            source_->SetCapability(ICAP_XFERMECH, TWSX_NATIVE);
        }
        source_->SetCapability(ICAP_BITDEPTH, 24);
        source_->SetCapability(ICAP_PIXELTYPE, TWPT_RGB);
        source_->SetCapability(ICAP_UNITS, TWUN_INCHES);
        source_->SetCapability(ICAP_XRESOLUTION, dpi);
        source_->SetCapability(ICAP_YRESOLUTION, dpi);
        source_->SetCapability(CAP_INDICATORS, 0);
        source_->SetImageLayoutFrame(0, 0, BedInches, BedInches);
        return true;
    }

    bool Scan()
    {
        done_ = false;
        ok_ = false;
        if (!source_->EnableSource(false, false))
            return false;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        if (!done_)
            loop.exec();
        loop_ = nullptr;
        return done_ && ok_;
    }

    std::string JpegPath() const { return folder_ + "/sctmp.jpg"; }

private:
    bool HandleBitmap(const QImage &image)
    {
        if (path_ == SanePath::ServerNative) {
            return jfif::WriteBmpAndConvertToJpeg(image, folder_ + "/sctmp.bmp", JpegPath(),
                                                  static_cast<std::uint16_t>(dpi_));
        }
        // The client's saving of a native scan, through its work object.
        try {
            platform::TJPEGImage work;
            work.SetQuality(80);
            work.SetGrayscale(false);
            work.Assign(image);
            jfif::SetJfifDensity(work, static_cast<std::uint16_t>(dpi_),
                                 static_cast<std::uint16_t>(dpi_));
            work.SaveToFile(JpegPath());
            return true;
        } catch (...) {
            return false;
        }
    }

    void Finish(bool ok)
    {
        done_ = true;
        ok_ = ok;
        if (loop_ != nullptr)
            loop_->quit();
    }

    const std::string folder_;
    twain::TTwainManager manager_;
    twain::TTwainSource *source_ = nullptr;
    SanePath path_ = SanePath::SourceJfif;
    int dpi_ = 300;
    bool done_ = false;
    bool ok_ = false;
    QEventLoop *loop_ = nullptr;
};

int SidePixels(int dpi)
{
    return static_cast<int>(BedMm / 25.4 * dpi); // as the test device counts them
}

// In a child of its own: the source opened and set up, the high-water mark
// reset, the scan and its handling, the growth printed.
int MeasureSaneMemory(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto path = static_cast<SanePath>(std::atoi(argv[2]));
    const int dpi = std::atoi(argv[3]);
    SaneScan scan(argv[4]);
    if (!scan.Ready() || !scan.Prepare(path, dpi))
        return 1;
    const long long before = ResetPeak();
    if (!scan.Scan())
        return 1;
    const long long after = StatusBytes("VmHWM");
    std::printf("%lld\n", after - before);
    return 0;
}

bool MeasureSaneTime(int dpi, const std::string &folder)
{
    SaneScan scan(folder);
    if (!scan.Ready()) {
        std::printf("no SANE test device\n");
        return false;
    }
    const std::string pnm = folder + "/scan.pnm";
    const std::string cjpegOut = folder + "/x.jpg";
    const std::vector<std::string> scanimage = {Scanimage,
                                                "-d",
                                                "test:0",
                                                "--mode",
                                                "Color",
                                                "--depth",
                                                "8",
                                                "--resolution",
                                                std::to_string(dpi),
                                                "-l",
                                                "0",
                                                "-t",
                                                "0",
                                                "-x",
                                                std::to_string(BedMm),
                                                "-y",
                                                std::to_string(BedMm),
                                                "--format=pnm",
                                                "-o",
                                                pnm};
    std::vector<double> ours, theirs;
    const bool ran = Interleaved(
        [&] { return scan.Prepare(SanePath::SourceJfif, dpi) && scan.Scan(); },
        [&] {
            return Run(scanimage) && Run({Cjpeg, "-quality", "90", "-outfile", cjpegOut, pnm});
        },
        ours, theirs);
    if (!ran) {
        std::printf("a run failed\n");
        return false;
    }
    const int side = SidePixels(dpi);
    std::printf("Whole SANE path, test device's whole bed in colour at %d dpi, %d x %d pixels: "
                "JPEG %.1f MiB (cjpeg's %.1f MiB)\n",
                dpi, side, side, Mb(static_cast<double>(FileSize(scan.JpegPath()))),
                Mb(static_cast<double>(FileSize(cjpegOut))));
    return TimeRow("scan through the source to its JFIF file:",
                   "scanimage to PNM + cjpeg -quality 90:", ours, theirs, SaneTimeGoal);
}

bool MeasureSaneMemoryRows(const std::string &self, const std::string &folder)
{
    constexpr int dpi = 600;
    const int side = SidePixels(dpi);
    const double raw = 3.0 * side * side;
    std::printf("Peak memory of a whole-bed colour scan of the test device at %d dpi, %d x %d "
                "pixels:\n",
                dpi, side, side);
    bool met = true;
    for (const SanePath path :
         {SanePath::SourceJfif, SanePath::ServerNative, SanePath::ClientNative}) {
        std::string growthText;
        if (!Run({self, "--sane-memory", std::to_string(static_cast<int>(path)),
                  std::to_string(dpi), folder},
                 &growthText)) {
            std::printf("  %s the memory run failed\n", NameOf(path));
            met = false;
            continue;
        }
        met = MemoryRow(NameOf(path), raw, std::atof(growthText.c_str())) && met;
    }
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("SANE_CONFIG_DIR", ORVANE_SANE_CONFIG_DIR, 0);
    if (argc == 6 && std::string(argv[1]) == "--native-memory")
        return MeasureNativeMemory({std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])},
                                   argv[5]);
    if (argc == 5 && std::string(argv[1]) == "--sane-memory")
        return MeasureSaneMemory(argc, argv);
    for (const char *tool : {Cjpeg, Scanimage}) {
        if (access(tool, X_OK) != 0) {
            std::printf("%s is missing (packages libjpeg-turbo-progs, sane-utils)\n", tool);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
    const bool onlySane = argc == 2 && std::string(argv[1]) == "--sane";
    const bool onlyNative = argc == 2 && std::string(argv[1]) == "--native";
    bool met = true;
    if (!onlySane)
        for (const Page &page : {Page{300, 2480, 3508}, Page{600, 4960, 7016}})
            met = MeasureNative(page, self) && met;
    if (!onlySane)
        met = MeasureBuilder() && met;
    if (!onlyNative) {
        const QTemporaryDir dir;
        for (const int dpi : {300, 600})
            met = MeasureSaneTime(dpi, dir.path().toStdString()) && met;
        met = MeasureSaneMemoryRows(self, dir.path().toStdString()) && met;
    }
    std::printf("%s\n", met ? "ALL PASS" : "SOME FAIL");
    return met ? 0 : 1;
}
