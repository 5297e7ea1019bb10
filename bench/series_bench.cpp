// Back-to-back series paced at 3,000,000 baud, each capture saved as
// tavrin-capture --count saves it: frames a second against the wire's limit
// of one frame every 1.0274 s (0.973 frames a second). What a series adds
// to the wire: the quiet waits after each answer, the request's round trip,
// and encoding and writing each picture.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>

#include "link/com_connection.h"
#include "support/frames.h"
#include "support/recording_feedback.h"
#include "tools/capture/series.h"
#include "tools/target/simulated_target.h"

namespace {

using namespace tavrin;

void runSeriesOf(benchmark::State& state, const char* pattern, bool indexed)
{
    constexpr int kCaptures = 4;
    const std::uint32_t baud = vgaTarget().baudRate;
    SimulatedTarget target(TargetOptions{test::everyByteScreen(), baud, {}});
    QTemporaryDir dir;
    if (!target.ok() || !dir.isValid()) {
        state.SkipWithError("no target or no folder");
        return;
    }
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback);
    link.Open(target.devicePath());
    const auto names = ShotNames::fromOutput(dir.filePath(QString::fromLatin1(pattern)).toStdString(), nullptr);
    const SeriesPlan plan{&*names, kCaptures, std::chrono::milliseconds(0), true, indexed};
    int frames = 0;
    for (auto _ : state) {
        const SeriesResult result = runSeries(link, {feedback, feedback, feedback, feedback}, plan, nullptr);
        if (!result.allSaved()) {
            // What the failed capture said, not just how the series ended.
            std::string why = feedback.lastStatus();
            for (const std::string& status : feedback.statuses)
                if (status.starts_with("Capture stopped"))
                    why = status;
            state.SkipWithError(why.c_str());
            break;
        }
        frames += result.saved;
        feedback.statuses.clear();
        feedback.shown.clear();
    }
    link.Close();
    const double wireSeconds = double(kScreenBytes + kPaletteBytes) * 10.0 / baud;
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["wire_fps"] = 1.0 / wireSeconds;
}

void BM_SeriesBackToBackPngAt3Mbaud(benchmark::State& state)
{
    runSeriesOf(state, "shot-%03d.png", false);
}
BENCHMARK(BM_SeriesBackToBackPngAt3Mbaud)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SeriesBackToBackBmpAt3Mbaud(benchmark::State& state)
{
    runSeriesOf(state, "shot-%03d.bmp", false);
}
BENCHMARK(BM_SeriesBackToBackBmpAt3Mbaud)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SeriesBackToBackIndexedPngAt3Mbaud(benchmark::State& state)
{
    runSeriesOf(state, "shot-%03d.png", true);
}
BENCHMARK(BM_SeriesBackToBackIndexedPngAt3Mbaud)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
