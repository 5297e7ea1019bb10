// Decoding one frame: through the colour table, against one setPixel() a pixel.
#include <benchmark/benchmark.h>

#include "capture/frame_decoder.h"
#include "support/frames.h"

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
        QImage image = tavrin::decodeFrame(f.screen.data(), f.palette.data());
        benchmark::DoNotOptimize(image.constBits());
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
