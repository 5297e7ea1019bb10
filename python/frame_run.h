// Frames taken one after another over a session's port, on a thread of
// their own, while the caller takes them from a small queue: Python's work
// on one frame costs the line no time. Nothing here knows Python.
//
//   FrameRun run(session, std::move(turn), {.count = 10});
//   for (;;) {
//       FrameRunStep step = run.next(std::chrono::milliseconds(50));  // without the GIL
//       log(step.warnings);                       // in order, before the frame they came before
//       if (step.frame) use(*step.frame);         // numbered 1, 2, ... as they came whole
//       else if (step.end) break;                 // counted, stopped, or failed (why in words)
//   }                                             // run.stop() ends it early; the turn is given back
//
// A streaming target's frames are taken back to back, each continuing the
// stream without purging the line. Numbers count the frames that came whole
// from the line in this run. A streaming frame that broke on the way (torn,
// cut short, a line error, too long, a broken JPEG) is skipped with a
// warning and takes no number; kMostBrokenInARow of them in a row end the
// run. When the queue is full, a streaming target's next whole frames are
// not kept (the line goes on being read): they keep their numbers, so the
// frames handed on show the gap, and a warning names them before the next
// one. An asking target is asked for the next frame only once there is
// room. A failure on the line of any other kind is tried again up to
// `retries` times a frame, each with a warning, as a single capture is;
// anything else ends the run with the capture that failed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "python/capture_session.h"

namespace tavrin::python {

inline constexpr std::size_t kFramesWaiting = 3;          // whole frames the queue holds at most
inline constexpr int kMostBrokenInARow = 10;              // streaming frames broken in a row that end a run
inline constexpr std::size_t kMostWarningsWaiting = 100;  // beyond: counted, said in one warning

struct FramePlan {
    std::optional<int> count;  // frames to hand on; nullopt: until stopped
    int retries = 0;           // more tries of a frame the line failed, as a single capture has
    CaptureLimits limits;      // each frame's
};

struct TakenFrame {
    CaptureResult result;                   // complete
    int number = 0;                         // from 1: the frames that came whole in this run
    std::chrono::nanoseconds sinceFirst{};  // after the run's first whole frame came
};

struct FrameRunEnd {
    enum class Kind {
        Counted,  // every frame asked for was handed on
        Stopped,  // stop() ended it
        Failed,   // a capture failed: `result`, and `words` say how
    };
    Kind kind = Kind::Counted;
    CaptureResult result;
    std::string words;
};

// What next() found: the warnings ahead of the next frame, then that frame;
// or, when no frame is left and the run is over, how it ended.
struct FrameRunStep {
    std::vector<std::string> warnings;
    std::optional<TakenFrame> frame;
    std::optional<FrameRunEnd> end;
};

class FrameRun {
public:
    // Starts taking frames at once, over `turn`, which the run holds until
    // it ends (by itself, by stop(), or when the session's cancel signal is
    // triggered: Ctrl+C, close()) and then gives back.
    FrameRun(std::shared_ptr<CaptureSession> session, CaptureSession::Turn turn, FramePlan plan);
    ~FrameRun();  // stop()
    FrameRun(const FrameRun&) = delete;
    FrameRun& operator=(const FrameRun&) = delete;

    // Waits up to `limit` for a frame or the end. Several warnings may come
    // without a frame; nothing at all when the limit passed first.
    FrameRunStep next(std::chrono::milliseconds limit);
    // Ends the run and waits for its thread, which gives the turn back
    // first; from any thread, any number of times. The cancel signal is
    // triggered only while the run still holds the turn, so a capture that
    // came after the run is never stopped by it.
    void stop();

private:
    struct Entry {
        std::string warning;
        std::optional<TakenFrame> frame;
    };
    void take(CaptureSession::Turn turn);
    // Queues the frame; a streaming target's that finds the queue full is
    // not kept. False when the run was stopped while it waited for room.
    bool handOn(TakenFrame frame);
    void warn(const std::string& text);
    void warnLocked(std::string text);
    void sayDroppedLocked();
    bool stopping() const;

    const std::shared_ptr<CaptureSession> session_;
    const FramePlan plan_;
    const bool streams_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;  // an entry or the end
    std::condition_variable room_;   // a frame was taken
    std::deque<Entry> entries_;
    std::size_t framesWaiting_ = 0, warningsWaiting_ = 0, warningsLeftOut_ = 0;
    int handedOn_ = 0;
    std::optional<int> droppedFirst_, droppedLast_;  // whole frames not kept, not yet said
    bool stopping_ = false;
    bool turnGiven_ = false;  // the thread gave the turn back
    std::optional<FrameRunEnd> end_;

    std::mutex joining_;
    std::thread thread_;
};

}  // namespace tavrin::python
