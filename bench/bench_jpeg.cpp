// Encoding and decoding a letter page scanned at 300 dpi in colour.
#include "platform/jpeg/jpeg.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

constexpr int PageWidth = 2550;
constexpr int PageHeight = 3300;

// Mostly white paper with dark strokes and a little sensor noise, so the
// encoder meets the kind of detail a real page has.
QImage LetterPage()
{
    QImage page(PageWidth, PageHeight, QImage::Format_RGB888);
    std::uint32_t noise = 12345;
    for (int y = 0; y < PageHeight; ++y) {
        uchar *line = page.scanLine(y);
        const bool textLine = (y / 40) % 2 == 0 && y > 300 && y < 3000;
        for (int x = 0; x < PageWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const bool ink = textLine && x > 250 && x < 2300 && (x / 7 + y / 5) % 5 == 0;
            const int base = ink ? 40 : 245;
            const int v = base + static_cast<int>(noise >> 29);
            line[3 * x] = static_cast<uchar>(v);
            line[3 * x + 1] = static_cast<uchar>(v - 2);
            line[3 * x + 2] = static_cast<uchar>(v - 6);
        }
    }
    return page;
}

void EncodePage(benchmark::State &state)
{
    const QImage page = LetterPage();
    for (auto _ : state) {
        platform::TJPEGImage jpeg;
        jpeg.Assign(page);
        benchmark::DoNotOptimize(jpeg.SaveToBytes());
    }
}
BENCHMARK(EncodePage)->Unit(benchmark::kMillisecond);

void DecodePage(benchmark::State &state)
{
    platform::TJPEGImage encoded;
    encoded.Assign(LetterPage());
    const QByteArray bytes = encoded.SaveToBytes();
    state.counters["bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        platform::TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
        benchmark::DoNotOptimize(jpeg.ToImage());
    }
}
BENCHMARK(DecodePage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
