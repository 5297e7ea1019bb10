#include "win32/posted_calls.h"

namespace tavrin::win32 {

void PostedCalls::wake()
{
    if (window_ && !calls_.empty() && !ticking_ && !messagePosted_)
        messagePosted_ = ::PostMessageW(window_, kPostedCallsMessage, 0, 0) != 0;
}

void PostedCalls::setWindow(HWND window)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    messagePosted_ = ticking_ = false;
    wake();
}

void PostedCalls::post(std::function<void()> call)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    wake();
}

void PostedCalls::runBatch()
{
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        messagePosted_ = false;
        count = calls_.size();
        if (count == 0) {
            // A whole tick without a call: quiet again. The next call posts
            // the message, and is run at once.
            if (ticking_ && window_)
                ::KillTimer(window_, kPostedCallsTimer);
            ticking_ = false;
            return;
        }
        // More are likely to follow: they wait for the ticks, behind the
        // person's input and the painting.
        if (!ticking_ && window_)
            ticking_ = ::SetTimer(window_, kPostedCallsTimer, USER_TIMER_MINIMUM, nullptr) != 0;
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
    // Without a timer (the system gave none), the message carries on.
    const std::lock_guard<std::mutex> lock(mutex_);
    wake();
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
