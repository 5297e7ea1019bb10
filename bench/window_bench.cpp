// The window during captures, on Qt's offscreen platform, against the
// simulated target paced as a 3,000,000-baud line (a frame needs 1.0274 s
// on the wire).
//
//  - Live view: frames a second as the window shows them, and the longest
//    the window's event loop went without turning (a 5 ms timer's widest gap).
//  - Stop: from a press of Stop, half-way through a frame, until the window
//    shows the capture's end (status, buttons back).
//  - Quit: from a press of Quit during a capture until the dialog has ended
//    and the port is given back with its settings.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>

#include "app/tavrin.h"
#include "app/tavrindlg.h"
#include "res/resource.h"
#include "support/frames.h"
#include "tools/target/simulated_target.h"

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;

// Runs the event loop until `done` holds; false after `limit`.
template <typename Done> bool runUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(30))
{
    // Sleeps between events, as the window's own loop does: a loop that
    // spun would take a core from the capture and the target.
    QTimer heartbeat;
    heartbeat.start(50);
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Window {
    explicit Window(std::uint32_t baud) : target(TargetOptions{test::everyByteScreen(), baud, {}})
    {
        if (!target.ok())
            return;
        target.start();
        dlg = std::make_unique<CTavrinDlg>();
        theApp.m_pMainWnd = dlg.get();
        dlg->m_strPreselectedPort = QString::fromStdString(target.devicePath());
        if (!dlg->Create())
            return;
        dlg->show();
        button(IDC_OPEN_COM_PORT)->click();
    }
    ~Window() { theApp.m_pMainWnd = nullptr; }
    bool ready() const { return dlg && dlg->m_link.m_bPortReady; }
    QPushButton* button(int id) const { return static_cast<QPushButton*>(dlg->GetDlgItem(id)); }
    int row() const { return static_cast<QProgressBar*>(dlg->GetDlgItem(IDC_PROGRESS))->value(); }

    SimulatedTarget target;
    std::unique_ptr<CTavrinDlg> dlg;
};

void BM_LiveViewPacedAt3Mbaud(benchmark::State& state)
{
    Window w(3000000);
    if (!w.ready()) {
        state.SkipWithError("the simulated target's port did not open");
        return;
    }
    // The widest gap between two ticks of a 5 ms timer.
    QElapsedTimer sinceTick;
    qint64 widestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            widestGap = std::max(widestGap, sinceTick.elapsed());
        sinceTick.start();
    });

    w.button(IDC_LIVE)->click();
    std::uint64_t shown = w.dlg->FramesShown();
    auto nextFrame = [&] {
        const bool arrived = runUntil([&] { return w.dlg->FramesShown() != shown || !w.dlg->IsCapturing(); });
        shown = w.dlg->FramesShown();
        return arrived && w.dlg->IsCapturing();
    };
    // The first frame starts from a standing start: time from its end on.
    if (!nextFrame()) {
        state.SkipWithError("live view did not show a first frame");
        return;
    }
    ticker.start();
    const auto first = Clock::now();
    int frames = 0;
    for (auto _ : state) {
        const auto before = Clock::now();
        if (!nextFrame()) {
            state.SkipWithError("live view ended early");
            break;
        }
        ++frames;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - before).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    ticker.stop();
    w.button(IDC_LIVE)->click();
    runUntil([&] { return !w.dlg->IsCapturing(); });
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["wire_frames_per_s"] = 1.0 / (double(kScreenBytes + kPaletteBytes) * 10.0 / 3000000.0);
    state.counters["max_event_gap_ms"] = double(widestGap);
}
BENCHMARK(BM_LiveViewPacedAt3Mbaud)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

void BM_StopLatency(benchmark::State& state)
{
    Window w(3000000);
    if (!w.ready()) {
        state.SkipWithError("the simulated target's port did not open");
        return;
    }
    for (auto _ : state) {
        w.button(IDC_GET_VGA_SCREEN)->click();
        if (!runUntil([&] { return w.row() >= 240; })) {
            state.SkipWithError("the capture did not get half-way");
            break;
        }
        const auto pressed = Clock::now();
        w.button(IDC_STOP)->click();
        if (!runUntil([&] { return !w.dlg->IsCapturing(); })) {
            state.SkipWithError("the capture did not stop");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pressed).count());
    }
}
BENCHMARK(BM_StopLatency)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_QuitDuringCapture(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Window w(3000000);
        if (!w.ready()) {
            state.SkipWithError("the simulated target's port did not open");
            break;
        }
        w.button(IDC_GET_VGA_SCREEN)->click();
        if (!runUntil([&] { return w.row() >= 240; })) {
            state.SkipWithError("the capture did not get half-way");
            break;
        }
        state.ResumeTiming();
        const auto pressed = Clock::now();
        w.button(IDOK)->click();  // stops the capture, waits for it, ends the dialog
        w.dlg.reset();            // the connection gives the port back
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pressed).count());
    }
}
BENCHMARK(BM_QuitDuringCapture)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
