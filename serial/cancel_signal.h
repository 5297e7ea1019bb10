// A flag that ends a wait on the serial line from elsewhere: another thread
// (a Stop button) or a signal handler (Ctrl+C). Every wait of SerialPort on
// which one is set also wakes when it is triggered, and ends as Cancelled.
//
//   CancelSignal stop;          port.setCancelSignal(&stop);
//   // from any thread or a signal handler:  stop.trigger();
#pragma once

namespace tavrin {

class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    // Safe in a signal handler: one write() to an eventfd.
    void trigger() const;
    // Forgets earlier triggers, so the next wait runs.
    void clear() const;
    bool triggered() const;
    // Readable while triggered: for poll().
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace tavrin
