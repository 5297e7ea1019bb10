// Runs captures on a thread of its own, so the window keeps painting and
// answering while the port is read. What a capture reports (status texts,
// progress steps, the finished picture) is carried to the window's thread
// as posted calls, in the order it was said: the person sees exactly what a
// capture run on the window's thread would show. The window says how a
// call is posted to its thread (a queued call, a window message).
//
//   CaptureRunner capture(connection, stopSignal, {post, runPosted}, {status, progress, messages},
//                         onFrame, onEnd);
//   capture.start(CaptureRunner::Mode::Once);
//   ... stopSignal.trigger() ends it early; onEnd runs on the window's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "capture/raw_frame.h"
#include "capture/screen_capture.h"
#include "link/capture_port.h"
#include "link/feedback.h"
#include "serial/cancel_signal.h"

namespace tavrin {

class CaptureRunner {
public:
    enum class Mode {
        Once,    // one capture
        Repeat,  // capture after capture until stopped or one does not complete
    };
    // How calls reach the window's thread: post() queues one (from any
    // thread), runPosted() runs those queued and not yet run (on the
    // window's thread).
    struct WindowThread {
        std::function<void(std::function<void()>)> post;
        std::function<void()> runPosted;
    };
    // Where the reports go, on the window's thread.
    struct Targets {
        StatusLine& status;
        ProgressIndicator& progress;
        MessageSink& messages;
    };
    // A complete capture: its picture, the bytes it was made from, and when
    // it was complete (on the capture's thread, however late the window
    // runs the call). Takes the place of ScreenDisplay::showScreen, at the
    // same point in the order.
    using FrameHandler = std::function<void(const Frame& image, const std::shared_ptr<const RawFrame>& frame,
                                            std::chrono::steady_clock::time_point arrived)>;
    // The run is over: how its last capture ended (and why, when it
    // stopped), and the latest transfer counts.
    using EndHandler = std::function<void(CaptureOutcome outcome, ExchangeEnd end, const TransferCounts& counts)>;

    // `port` is used only by the capture thread while a run is under way;
    // `stop` must be the cancel signal the port waits on.
    CaptureRunner(CapturePort& port, const CancelSignal& stop, WindowThread window, Targets targets,
                  FrameHandler onFrame, EndHandler onEnd);
    // Stops a run under way and waits for its thread. What it still had to
    // report is dropped: calls posted and not yet run do nothing.
    ~CaptureRunner();
    CaptureRunner(const CaptureRunner&) = delete;
    CaptureRunner& operator=(const CaptureRunner&) = delete;

    // Starts a run; false while one is under way. The port must be ready.
    bool start(Mode mode, CaptureOptions options = {});
    // From start() until the end handler has run.
    bool running() const { return running_; }
    // Ends the run early: the capture under way stops as interrupted, its
    // earlier picture kept. Returns at once.
    void stop();
    // Waits for the run's thread to end, then delivers what it reported
    // that has not been delivered yet, the end handler last.
    void wait();

private:
    class Relay;
    void run(Mode mode, CaptureOptions options);
    void post(std::function<void()> call);

    CapturePort& port_;
    const CancelSignal& stop_;
    WindowThread window_;
    // Set false when this object goes: a posted call that runs later does nothing.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    Targets targets_;
    FrameHandler onFrame_;
    EndHandler onEnd_;
    std::thread thread_;
    bool running_ = false;  // the window's thread only
};

}  // namespace tavrin
