// A flag that ends a wait on the serial line from elsewhere: another thread
// (a Stop button) or a signal handler (Ctrl+C). Every wait of SerialPort on
// which one is set also wakes when it is triggered, and ends as Cancelled.
//
//   CancelSignal stop;          port.setCancelSignal(&stop);
//   // from any thread or a signal handler:  stop.trigger();
#pragma once

#include <atomic>
#include <chrono>

namespace tavrin {

class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Safe in a signal handler: an atomic store and one write() (on
    // Windows, SetEvent(), safe in a console control handler).
    void trigger() const;
    // Forgets earlier triggers, so the next wait runs.
    void clear() const;
    bool triggered() const;
    // Waits up to `limit` for a trigger; true when triggered.
    bool waitFor(std::chrono::milliseconds limit) const;
#ifdef _WIN32
    // Signalled while triggered: for WaitForMultipleObjects(). A manual-reset
    // event's HANDLE; null only when the system gave none: the flag still
    // works, and waits then look at it every few milliseconds.
    void* event() const;
#else
    // Readable while triggered: for poll(). An eventfd, else a pipe's read
    // end; -1 only when the system gave neither (no descriptors left): the
    // flag still works, and waits then look at it every few milliseconds.
    int fd() const;
#endif

private:
#ifdef _WIN32
    void* event_ = nullptr;  // the event's HANDLE
#else
    int fd_ = -1;       // what poll() watches
    int writeFd_ = -1;  // what trigger() writes: fd_ itself for an eventfd
#endif
    mutable std::atomic<bool> flag_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "trigger() must be safe in a signal handler");
};

}  // namespace tavrin
