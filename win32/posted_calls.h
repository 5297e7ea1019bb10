// Calls carried to the window's thread: any thread queues one, the window's
// thread runs them in the order they came.
//
// Windows hands a thread its posted messages before the person's input,
// its painting and its timers. So a capture that keeps queuing calls (live
// view reports a frame's rows hundreds of times a second) must not post a
// message for each: a window that has just emptied the queue would find
// the next message waiting every time it looks, and clicks and keys would
// wait behind them for as long as the capture runs (a busy machine makes
// that likely). Only the first call after a quiet spell posts a message
// (kPostedCallsMessage), so a lone report is shown at once. From then on a
// timer (kPostedCallsTimer) ticks while calls keep coming; the system
// delivers its ticks only when no input or painting waits, and each tick
// runs the calls queued when it came (runBatch), no more. The first tick
// that finds nothing queued stops the timer. The logic may also run
// everything queued at once (runAll).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tavrin::win32 {

inline constexpr UINT kPostedCallsMessage = WM_APP + 1;
inline constexpr UINT_PTR kPostedCallsTimer = 1;

class PostedCalls {
public:
    // The window the message and timer go to; calls queued before it is set wait.
    void setWindow(HWND window);
    void post(std::function<void()> call);
    // On kPostedCallsMessage and each kPostedCallsTimer tick, on the window's thread.
    void runBatch();
    // Runs every call queued, including those queued while it runs.
    void runAll();
    // Drops what is still queued (the window is going).
    void clear();

private:
    void wake();  // under the lock

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    HWND window_ = nullptr;
    bool messagePosted_ = false;  // kPostedCallsMessage is on its way
    bool ticking_ = false;        // the timer runs: its next tick takes what is queued
};

}  // namespace tavrin::win32
