#include "win32/posted_calls.h"

namespace tavrin::win32 {

void PostedCalls::arm()
{
    if (window_ && !armed_ && !calls_.empty())
        armed_ = ::PostMessageW(window_, kPostedCallsMessage, 0, 0) != 0;
}

void PostedCalls::setWindow(HWND window)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    arm();
}

void PostedCalls::post(std::function<void()> call)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    arm();
}

void PostedCalls::runBatch()
{
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (window_)
            ::KillTimer(window_, kPostedCallsTimer);
        count = calls_.size();
    }
    // One at a time from the queue itself: a call that opens a box, whose
    // own message loop runs the queue too, leaves the order as it was.
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty())
                break;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        // Outside the lock: a call may queue others.
        call();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (calls_.empty() || !window_) {
        armed_ = false;  // the next call queued posts the message again
        return;
    }
    // More came meanwhile: after the input and painting that wait.
    armed_ = ::SetTimer(window_, kPostedCallsTimer, USER_TIMER_MINIMUM, nullptr) != 0;
    if (!armed_)
        armed_ = ::PostMessageW(window_, kPostedCallsMessage, 0, 0) != 0;
}

void PostedCalls::runAll()
{
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty())
                return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

void PostedCalls::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

}  // namespace tavrin::win32
