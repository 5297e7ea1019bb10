#include "dialog/capture_runner.h"

#include <atomic>

namespace tavrin {

// The feedback the capture thread reports to: each call becomes a queued
// call on the window's thread. Progress steps in a row (a frame steps the
// bar once a row, hundreds of times a second) share one queued call while
// the window has not run it yet: a window that falls behind (a busy
// machine, a slow one) runs them all at once instead of finding its queue
// ever longer; the bar passes the same positions in the same order. Any
// other report ends such a run of steps, so nothing overtakes another.
class CaptureRunner::Relay final : public StatusLine,
                                       public ProgressIndicator,
                                       public ScreenDisplay,
                                       public MessageSink {
public:
    Relay(CaptureRunner& owner, const RawFrame& frame) : owner_(owner), frame_(frame) {}

    void setRange(int lower, int upper) override
    {
        post([&to = owner_.targets_.progress, lower, upper] { to.setRange(lower, upper); });
    }
    void setStep(int step) override
    {
        post([&to = owner_.targets_.progress, step] { to.setStep(step); });
    }
    void stepIt() override
    {
        // Counted into the run of steps whose call has not run yet; the
        // call, once it runs, takes the count and marks the run taken
        // (kTaken), and the next step begins a run of its own.
        for (;;) {
            if (!steps_) {
                steps_ = std::make_shared<std::atomic<int>>(0);
                owner_.post([&to = owner_.targets_.progress, steps = steps_] {
                    for (int n = steps->exchange(kTaken); n > 0; --n)
                        to.stepIt();
                });
            }
            int counted = steps_->load();
            if (counted == kTaken) {
                steps_.reset();
                continue;
            }
            if (steps_->compare_exchange_weak(counted, counted + 1))
                return;
        }
    }
    void showScreen(const Frame& image) override
    {
        // Shown only for a complete capture, so the bytes are all there.
        auto frame = std::make_shared<const RawFrame>(frame_);
        const auto arrived = std::chrono::steady_clock::now();
        post([&to = owner_.onFrame_, image, frame, arrived] {
            if (to)
                to(image, frame, arrived);
        });
    }
    void showMessage(const std::string& text) override
    {
        post([&to = owner_.targets_.messages, text] { to.showMessage(text); });
    }

protected:
    void showStatus(const std::string& text, const std::string& reason) override
    {
        post([&to = owner_.targets_.status, text, reason] { to.setStatusText(text, reason); });
    }

private:
    static constexpr int kTaken = -1;

    // Any report but a step: after the steps before it, before those after it.
    void post(std::function<void()> call)
    {
        steps_.reset();
        owner_.post(std::move(call));
    }

    CaptureRunner& owner_;
    const RawFrame& frame_;
    std::shared_ptr<std::atomic<int>> steps_;  // the run of steps not yet taken, if any
};

CaptureRunner::CaptureRunner(CapturePort& port, const CancelSignal& stop, WindowThread window, Targets targets,
                             FrameHandler onFrame, EndHandler onEnd)
    : port_(port), stop_(stop), window_(std::move(window)), targets_(targets), onFrame_(std::move(onFrame)),
      onEnd_(std::move(onEnd))
{
}

CaptureRunner::~CaptureRunner()
{
    stop();
    if (thread_.joinable())
        thread_.join();
    *alive_ = false;
}

bool CaptureRunner::start(Mode mode, CaptureOptions options)
{
    if (running_)
        return false;
    // The thread of the run before has posted its end; let it finish.
    if (thread_.joinable())
        thread_.join();
    stop_.clear();
    running_ = true;
    thread_ = std::thread([this, mode, options] { run(mode, options); });
    return true;
}

void CaptureRunner::stop()
{
    if (running_)
        stop_.trigger();
}

void CaptureRunner::wait()
{
    if (thread_.joinable())
        thread_.join();
    if (window_.runPosted)
        window_.runPosted();
}

void CaptureRunner::post(std::function<void()> call)
{
    window_.post([alive = alive_, call = std::move(call)] {
        if (*alive)
            call();
    });
}

void CaptureRunner::run(Mode mode, CaptureOptions options)
{
    RawFrame frame(options.profile);
    Frame image;
    TransferCounts counts;
    CaptureReport report;
    Relay relay(*this, frame);
    CaptureOutcome outcome;
    bool goOn = false;
    do {
        outcome = captureScreen(port_, image, counts, {relay, relay, relay, relay}, options, &frame, &report);
        // A frame that lost bytes on the way, or a broken JPEG, is not
        // shown; live view takes the next one.
        const bool torn = outcome == CaptureOutcome::Stopped &&
                          (report.end == ExchangeEnd::Torn || report.end == ExchangeEnd::BadFrame);
        // A streaming target's next frame is on its way already: take it as it comes.
        options.continueStream = (outcome == CaptureOutcome::Complete || torn) && options.profile.streams();
        goOn = outcome == CaptureOutcome::Complete || torn;
    } while (mode == Mode::Repeat && goOn && !stop_.triggered());
    // The stop signal may have come after the last wait: forget it, or the
    // port's next wait (outside a run) would end at once.
    stop_.clear();
    const ExchangeEnd end = report.end;
    post([this, outcome, end, counts] {
        // A Stop pressed after the thread's own clear() above, before this
        // ran, found the run still going: forget it too.
        stop_.clear();
        running_ = false;
        if (onEnd_)
            onEnd_(outcome, end, counts);
    });
}

}  // namespace tavrin
