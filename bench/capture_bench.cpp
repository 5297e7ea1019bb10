// Whole captures from the simulated target over a pseudo-terminal.
//
// Unpaced, the target answers as fast as the tty moves bytes: the main
// thread's CPU time is the host's own cost of one capture. Paced at
// 3,000,000 baud, the wall time shows whether the host keeps up with the
// wire: 308,224 bytes of 10 bits need 1.0274 s.
#include <benchmark/benchmark.h>

#include "capture/screen_capture.h"
#include "link/com_connection.h"
#include "support/frames.h"
#include "support/recording_feedback.h"
#include "tools/target/simulated_target.h"

namespace {

using namespace tavrin;

void runCaptures(benchmark::State& state, std::uint32_t baud)
{
    SimulatedTarget target(TargetOptions{test::everyByteScreen(), baud, {}});
    if (!target.ok()) {
        state.SkipWithError(target.error().c_str());
        return;
    }
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback);
    link.Open(target.devicePath());
    Frame image;
    TransferCounts counts;
    for (auto _ : state) {
        if (captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}) != CaptureOutcome::Complete) {
            state.SkipWithError(feedback.lastStatus().c_str());
            break;
        }
        feedback.statuses.clear();
        feedback.shown.clear();
    }
    link.Close();
    constexpr double wireBytes = double(kScreenBytes + kPaletteBytes);
    state.SetBytesProcessed(state.iterations() * std::int64_t(wireBytes));
    if (baud)
        state.counters["wire_s"] = wireBytes * 10.0 / baud;
}

void BM_CaptureUnpaced(benchmark::State& state)
{
    runCaptures(state, 0);
}
BENCHMARK(BM_CaptureUnpaced)->Unit(benchmark::kMillisecond);

void BM_CapturePacedAt3Mbaud(benchmark::State& state)
{
    runCaptures(state, 3000000);
}
BENCHMARK(BM_CapturePacedAt3Mbaud)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
