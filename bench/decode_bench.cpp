// Decoding one frame: through the colour table, against one setPixel() a pixel.
#include <benchmark/benchmark.h>

#include "capture/frame_decoder.h"
#include "export/image_export.h"
#include "support/frames.h"
#include "tools/target/target_screen.h"

namespace {

const tavrin::TargetScreen& frame()
{
    static const tavrin::TargetScreen f = tavrin::test::everyByteScreen();
    return f;
}

void BM_DecodeThroughColourTable(benchmark::State& state)
{
    const auto& f = frame();
    for (auto _ : state) {
        tavrin::Frame image = tavrin::decodeFrame(f.screen.data(), f.palette.data());
        benchmark::DoNotOptimize(image.rgb.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(tavrin::kScreenBytes));
}
BENCHMARK(BM_DecodeThroughColourTable)->Unit(benchmark::kMicrosecond);

// The straightforward way: one set-pixel call, with its colour lookup, per pixel.
void BM_DecodeWithSetPixel(benchmark::State& state)
{
    const auto& f = frame();
    for (auto _ : state) {
        QImage image(tavrin::kScreenWidth, tavrin::kScreenHeight, QImage::Format_RGB888);
        for (int y = 0; y < tavrin::kScreenHeight; ++y)
            for (int x = 0; x < tavrin::kScreenWidth; ++x) {
                const std::uint8_t* e = &f.palette[f.screen[std::size_t(y) * tavrin::kScreenWidth + x] * 4u];
                image.setPixel(x, y, qRgb(e[2], e[1], e[0]));
            }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(tavrin::kScreenBytes));
}
BENCHMARK(BM_DecodeWithSetPixel)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Every pixel format, a 1024 x 768 frame of bytes that are all different
// enough not to be predicted, decoded in one pass.
void BM_DecodeFormat(benchmark::State& state)
{
    const auto format = static_cast<tavrin::PixelFormat>(state.range(0));
    tavrin::TargetProfile p = tavrin::vgaTarget();
    p.width = 1024;
    p.height = 768;
    p.format = format;
    std::vector<std::uint8_t> screen(p.screenBytes()), palette(p.paletteBytes());
    std::uint32_t seed = 12345;
    for (auto& b : screen)
        b = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (auto& b : palette)
        b = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (auto _ : state) {
        tavrin::Frame image = tavrin::decodeFrame(p, screen.data(), palette.data());
        benchmark::DoNotOptimize(image.rgb.data());
    }
    state.SetLabel(std::string(tavrin::pixelFormatName(format)));
    state.SetItemsProcessed(state.iterations() * std::int64_t(p.width) * p.height);
}
BENCHMARK(BM_DecodeFormat)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Encoding the simulated target's test screen, as the command does after a
// frame's last byte: each format the extension names, from a decoded frame.
void BM_EncodeTestScreen(benchmark::State& state)
{
    static const char* const kNames[] = {"shot.bmp", "shot.png", "shot.ppm", "shot.tif", "shot.jpg"};
    const char* name = kNames[state.range(0)];
    const tavrin::TargetScreen served = tavrin::makeTestScreen();
    const tavrin::Frame picture = tavrin::decodeFrame(served.screen.data(), served.palette.data());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string error;
        const auto encoded = tavrin::encodeScreenImage(picture, name, &error);
        if (!encoded) {
            state.SkipWithError(error.c_str());
            return;
        }
        bytes = encoded->size();
        benchmark::DoNotOptimize(encoded->data());
    }
    state.SetLabel(std::string(name) + ", " + std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_EncodeTestScreen)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
