// How to run: cmake --build build --target bench_serverpath && build/bench/bench_serverpath
// (files go to $TMPDIR, default /tmp; needs /usr/bin/cjpeg from libjpeg-turbo-progs).
//
// The server's native path for an A4 colour page at 300 and 600 dpi: the
// scanned bitmap written as a BMP, then converted to the JPEG that is sent,
// timed beside cjpeg on the same BMP. Goals: at most 1.3 times cjpeg's time,
// and a peak memory of at most 1.5 times the raw bitmap (the bitmap itself
// included, since the caller holds it throughout).
#include "bmpfile.h"
#include "jfif.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int Repeats = 7;
constexpr double TimeGoal = 1.3;
constexpr double MemoryGoal = 1.5;
const char *const Cjpeg = "/usr/bin/cjpeg";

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

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The server's path after a native transfer.
bool ServerPath(const QImage &bitmap, const std::string &dir, int dpi)
{
    const std::string bmp = dir + "/sctmp.bmp";
    if (!platform::WriteBmpFile(bitmap, bmp))
        return false;
    return jfif::ConvertBmpToJpeg(bmp, dir + "/sctmp.jpg", static_cast<std::uint16_t>(dpi));
}

// Runs a program and waits; its standard output goes to `out` when given.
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
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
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
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// In a child of its own, so that nothing of the timing runs counts: the
// bitmap is made first, the high-water mark reset to what is resident then,
// and the growth over the path printed.
int MeasureMemory(const Page &page, const std::string &dir)
{
    const QImage bitmap = MakePage(page);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5"; // resets VmHWM to the current resident size
    }
    const long long before = std::max(StatusBytes("VmHWM"), StatusBytes("VmRSS"));
    if (!ServerPath(bitmap, dir, page.dpi))
        return 1;
    const long long after = StatusBytes("VmHWM");
    std::printf("%lld\n", after - before);
    return 0;
}

double Mb(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

const char *Verdict(bool met)
{
    return met ? "PASS" : "FAIL";
}

bool Measure(const Page &page, const std::string &self)
{
    const QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const QImage bitmap = MakePage(page);
    const double raw = 3.0 * page.width * page.height;

    // cjpeg's input: the same BMP the server writes.
    const std::string theBmp = folder + "/the.bmp";
    const std::string cjpegOut = folder + "/x.jpg";
    if (!platform::WriteBmpFile(bitmap, theBmp)) {
        std::printf("cannot write %s\n", theBmp.c_str());
        return false;
    }

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 0; i < Repeats; ++i) {
        double start = Now();
        if (!ServerPath(bitmap, folder, page.dpi)) {
            std::printf("the server path failed\n");
            return false;
        }
        ours.push_back(Now() - start);
        start = Now();
        if (!Run({Cjpeg, "-quality", "90", "-outfile", cjpegOut, theBmp})) {
            std::printf("%s failed\n", Cjpeg);
            return false;
        }
        theirs.push_back(Now() - start);
    }
    const double ourTime = Median(ours);
    const double cjpegTime = Median(theirs);
    const double timeRatio = ourTime / cjpegTime;

    std::string growthText;
    if (!Run({self, "--memory", std::to_string(page.dpi), std::to_string(page.width),
              std::to_string(page.height), folder},
             &growthText)) {
        std::printf("the memory run failed\n");
        return false;
    }
    const double growth = std::atof(growthText.c_str());
    const double peak = raw + growth;
    const double memoryRatio = peak / raw;

    std::printf("A4 colour at %d dpi, %d x %d pixels: JPEG %.1f MiB (cjpeg's %.1f MiB)\n", page.dpi,
                page.width, page.height,
                Mb(static_cast<double>(QFile(dir.filePath("sctmp.jpg")).size())),
                Mb(static_cast<double>(QFile(QString::fromStdString(cjpegOut)).size())));
    std::printf("  server path (BMP write + conversion): %8.1f ms  (median of %d)\n",
                1000 * ourTime, Repeats);
    std::printf("  cjpeg -quality 90 on the same BMP:    %8.1f ms\n", 1000 * cjpegTime);
    std::printf("  time ratio   %.2f  (goal <= %.1f)  %s\n", timeRatio, TimeGoal,
                Verdict(timeRatio <= TimeGoal));
    std::printf("  peak memory  %.1f MiB = raw bitmap %.1f MiB + %.1f MiB\n", Mb(peak), Mb(raw),
                Mb(growth));
    std::printf("  memory ratio %.2f  (goal <= %.1f)  %s\n", memoryRatio, MemoryGoal,
                Verdict(memoryRatio <= MemoryGoal));
    return timeRatio <= TimeGoal && memoryRatio <= MemoryGoal;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "--memory")
        return MeasureMemory({std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])}, argv[5]);
    if (access(Cjpeg, X_OK) != 0) {
        std::printf("%s is missing (package libjpeg-turbo-progs)\n", Cjpeg);
        return 2;
    }
    const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
    bool met = true;
    for (const Page &page : {Page{300, 2480, 3508}, Page{600, 4960, 7016}})
        met = Measure(page, self) && met;
    return met ? 0 : 1;
}
