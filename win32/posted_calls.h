// Calls carried to the window's thread: any thread queues one, the window's
// thread runs them in the order they came. Queuing posts one window message
// (kPostedCallsMessage) while none is waiting. The window runs what is
// queued when it arrives (runBatch): the calls there were then, and no
// more, so a capture that keeps queuing (live view steps the progress bar
// hundreds of times a second) never holds up the person's input, painting
// and other programs' questions; the rest follow on a timer
// (kPostedCallsTimer), which the system delivers after those. The logic
// may also run everything queued at once (runAll).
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
    // On kPostedCallsMessage and the kPostedCallsTimer tick.
    void runBatch();
    // Runs every call queued, including those queued while it runs.
    void runAll();
    // Drops what is still queued (the window is going).
    void clear();

private:
    void arm();  // under the lock

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    HWND window_ = nullptr;
    bool armed_ = false;  // a message or a timer tick is on its way
};

}  // namespace tavrin::win32
