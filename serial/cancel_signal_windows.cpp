#include "serial/cancel_signal.h"

#include <windows.h>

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

void* CancelSignal::event() const
{
    return event_;
}

}  // namespace tavrin
