#include "python/frame_run.h"

#include <utility>

#include "base/text_format.h"
#include "capture/texts.h"
#include "python/frame_texts.h"
#include "python/signal_routing.h"

namespace tavrin::python {

FrameRun::FrameRun(std::shared_ptr<CaptureSession> session, CaptureSession::Turn turn, FramePlan plan)
    : session_(std::move(session)), plan_(std::move(plan)), streams_(session_->profile().streams())
{
    // No signal for the program lands on it (python/signal_routing.h).
    thread_ = threadWithoutSignals([this, held = std::move(turn)]() mutable { take(std::move(held)); });
}

FrameRun::~FrameRun()
{
    stop();
}

void FrameRun::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (!turnGiven_)
            session_->cancel().trigger();
    }
    room_.notify_all();
    const std::lock_guard<std::mutex> lock(joining_);
    if (thread_.joinable())
        thread_.join();
}

bool FrameRun::stopping() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

FrameRunStep FrameRun::next(std::chrono::milliseconds limit)
{
    FrameRunStep step;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, limit, [this] { return !entries_.empty() || end_; });
    while (!entries_.empty()) {
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        if (entry.frame) {
            --framesWaiting_;
            step.frame = std::move(entry.frame);
            room_.notify_all();
            break;
        }
        --warningsWaiting_;
        step.warnings.push_back(std::move(entry.warning));
    }
    if (!step.frame && entries_.empty() && end_) {
        if (warningsLeftOut_) {
            step.warnings.push_back(fillText(text::kWarningsLeftOut, warningsLeftOut_));
            warningsLeftOut_ = 0;
        }
        step.end = end_;
    }
    return step;
}

void FrameRun::warn(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    warnLocked(text);
    ready_.notify_all();
}

void FrameRun::warnLocked(std::string text)
{
    // However far the caller falls behind, the warnings waiting for it stay
    // few: the rest are counted, and the count said once there is room.
    if (warningsWaiting_ >= kMostWarningsWaiting) {
        ++warningsLeftOut_;
        return;
    }
    if (warningsLeftOut_) {
        entries_.push_back({fillText(text::kWarningsLeftOut, warningsLeftOut_), std::nullopt});
        ++warningsWaiting_;
        warningsLeftOut_ = 0;
    }
    entries_.push_back({std::move(text), std::nullopt});
    ++warningsWaiting_;
}

void FrameRun::sayDroppedLocked()
{
    if (!droppedFirst_)
        return;
    warnLocked(*droppedFirst_ == *droppedLast_
                   ? fillText(text::kFrameNotKept, *droppedFirst_, "", kFramesWaiting)
                   : fillText(text::kFramesNotKept, *droppedFirst_, *droppedLast_, kFramesWaiting));
    droppedFirst_.reset();
    droppedLast_.reset();
}

bool FrameRun::handOn(TakenFrame frame)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (framesWaiting_ >= kFramesWaiting) {
        if (streams_) {
            // The stream does not wait: the line goes on being read, and
            // the frames not kept are said before the next one that is.
            if (!droppedFirst_)
                droppedFirst_ = frame.number;
            droppedLast_ = frame.number;
            return true;
        }
        // An asking target waits until it is asked. Close() and Ctrl+C
        // trigger the cancel signal without a word to this wait.
        while (framesWaiting_ >= kFramesWaiting) {
            if (stopping_ || session_->cancel().triggered())
                return false;
            room_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    sayDroppedLocked();
    entries_.push_back({std::string(), std::move(frame)});
    ++framesWaiting_;
    ++handedOn_;
    ready_.notify_all();
    return true;
}

void FrameRun::take(CaptureSession::Turn turn)
{
    int whole = 0;  // the frames that came whole, kept or not
    int tries = 0;  // of this frame, after the first
    int brokenInARow = 0;
    std::optional<std::chrono::steady_clock::time_point> first;
    bool continueStream = false;
    FrameRunEnd end;
    auto failed = [&](CaptureResult r, std::string words) {
        end.kind = FrameRunEnd::Kind::Failed;
        end.words = std::move(words);
        end.result = std::move(r);
    };
    for (;;) {
        if (stopping()) {
            end.kind = FrameRunEnd::Kind::Stopped;
            break;
        }
        CaptureResult r = session_->capture(turn, plan_.limits, continueStream);
        // From the second frame on, a stream is taken as it comes, also
        // after a frame that broke: the next one is found by its marker.
        continueStream = streams_;
        if (r.complete) {
            ++whole;
            tries = 0;
            brokenInARow = 0;
            if (!first)
                first = r.endedSteady;
            const auto since = r.endedSteady - *first;
            if (!handOn({std::move(r), whole, since})) {
                if (stopping()) {
                    end.kind = FrameRunEnd::Kind::Stopped;
                } else {
                    CaptureResult stopped;
                    stopped.interrupted = true;
                    stopped.report.end = ExchangeEnd::Interrupted;
                    stopped.frame = std::make_shared<RawFrame>(session_->profile());
                    failed(stopped, session_->failureWords(stopped));
                }
                break;
            }
            bool counted = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                counted = plan_.count && handedOn_ >= *plan_.count;
            }
            if (counted) {
                end.kind = FrameRunEnd::Kind::Counted;
                break;
            }
            continue;
        }
        if (r.interrupted || session_->cancel().triggered()) {
            if (stopping())
                end.kind = FrameRunEnd::Kind::Stopped;
            else
                failed(r, session_->failureWords(r));
            break;
        }
        if (!failedOnTheLine(r.report.end)) {
            failed(r, session_->failureWords(r));
            break;
        }
        // A streaming frame that arrived and broke on the way: the next
        // one is already coming.
        if (streams_ && r.frame->screenArrived > 0) {
            if (++brokenInARow >= kMostBrokenInARow) {
                const std::string words = r.status + " " + fillText(text::kTooManyBroken, brokenInARow);
                failed(std::move(r), words);
                break;
            }
            warn(r.status + " " + fillText(text::kBrokenFrameSkipped, whole + 1));
            continue;
        }
        if (tries < plan_.retries) {
            ++tries;
            warn(r.status + " " + fillText(tavrin::text::kRetrying, tries + 1, plan_.retries + 1));
            continue;
        }
        failed(r, session_->failureWords(r));
        break;
    }
    // The turn first, so that whoever sees the end can use the port.
    const std::lock_guard<std::mutex> lock(mutex_);
    turn = CaptureSession::Turn();
    turnGiven_ = true;
    sayDroppedLocked();
    end_ = std::move(end);
    ready_.notify_all();
}

}  // namespace tavrin::python
