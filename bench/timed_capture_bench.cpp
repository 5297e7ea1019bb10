// A whole capture paced at 3,000,000 baud, read through the target check's
// timed port: the wall time against the wire's 1.0274 s shows what noting
// every batch's arrival costs. Compare with BM_CapturePacedAt3Mbaud, the
// same capture straight from the connection.
#include <benchmark/benchmark.h>

#include "capture/screen_capture.h"
#include "capture/target_check.h"
#include "capture/timed_port.h"
#include "link/com_connection.h"
#include "support/frames.h"
#include "support/recording_feedback.h"
#include "tools/target/simulated_target.h"

namespace {

using namespace tavrin;

void BM_CapturePacedAt3MbaudTimed(benchmark::State& state)
{
    const std::uint32_t baud = vgaTarget().baudRate;
    SimulatedTarget target(TargetOptions{test::everyByteScreen(), baud, {}});
    if (!target.ok()) {
        state.SkipWithError(target.error().c_str());
        return;
    }
    target.start();
    test::RecordingFeedback feedback;
    CComConnection link(feedback, feedback);
    link.Open(target.devicePath());
    TimedPort timed(link, link.m_timeouts,
                    [&link] { return SerialPort::driverLineErrors(link.m_hComm.nativeHandle()); });
    Frame image;
    TransferCounts counts;
    RawFrame frame;
    CaptureReport report;
    std::size_t batches = 0;
    for (auto _ : state) {
        if (captureScreen(timed, image, counts, {feedback, feedback, feedback, feedback}, {}, &frame, &report) !=
            CaptureOutcome::Complete) {
            state.SkipWithError(feedback.lastStatus().c_str());
            break;
        }
        // The check itself, as --check runs it after the capture.
        const TargetCheck check = checkTarget({timed.answers(), frame, report, timed.lineErrors()});
        benchmark::DoNotOptimize(check.items.data());
        for (const AnswerTiming& a : timed.answers())
            batches += a.arrivals.size();
        feedback.statuses.clear();
        feedback.shown.clear();
    }
    link.Close();
    constexpr double wireBytes = double(kScreenBytes + kPaletteBytes);
    state.SetBytesProcessed(state.iterations() * std::int64_t(wireBytes));
    state.counters["wire_s"] = wireBytes * 10.0 / baud;
    state.counters["batches"] = benchmark::Counter(double(batches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CapturePacedAt3MbaudTimed)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
