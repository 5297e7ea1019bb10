#include "serial/cancel_signal.h"

#include <windows.h>

#include <algorithm>

namespace tavrin {

CancelSignal::CancelSignal()
{
    // Manual reset: it stays signalled until clear(), so every wait started
    // after a trigger ends at once, as a readable eventfd does on Linux.
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CancelSignal::~CancelSignal()
{
    if (event_)
        ::CloseHandle(event_);
}

void CancelSignal::trigger() const
{
    flag_.store(true);
    if (event_)
        ::SetEvent(event_);
}

void CancelSignal::clear() const
{
    flag_.store(false);
    if (event_)
        ::ResetEvent(event_);
}

bool CancelSignal::triggered() const
{
    return flag_.load();
}

bool CancelSignal::waitFor(std::chrono::milliseconds limit) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!triggered()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Without an event, the flag is looked at every few milliseconds.
        const DWORD ms = DWORD(std::min<long long>(left.count(), event_ ? 1 << 30 : 5));
        if (event_)
            ::WaitForSingleObject(event_, ms);
        else
            ::Sleep(ms);
    }
    return true;
}

void* CancelSignal::event() const
{
    return event_;
}

}  // namespace tavrin
