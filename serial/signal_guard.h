// Turns the signals that end a program from outside (Ctrl+C, kill, a closed
// terminal, a closed pipe) into a cancel signal, so the program gives its
// serial port back before it exits, and makes an over-large file a write
// error (EFBIG) instead of a kill.
//
//   SignalGuard guard;                     // installs the handlers
//   connection.setCancelSignal(&guard.cancel());
//   ... if (guard.caught()) exit(128 + guard.caught());
//
// A signal that was ignored when the guard began stays ignored: `nohup`
// ignores SIGHUP, and a shell ignores SIGINT for a script's background job,
// so that closing the terminal or pressing Ctrl+C there does not end the
// program. When the guard ends, every signal gets back the disposition it
// had before.
#pragma once

#include <memory>

#include "serial/cancel_signal.h"

namespace tavrin {

class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    const CancelSignal& cancel() const { return cancel_; }
    // The number of the first signal caught, or 0.
    int caught() const;
    static const char* name(int signal);

private:
    struct Saved;  // the dispositions found at the start
    CancelSignal cancel_;
    std::unique_ptr<Saved> saved_;
};

}  // namespace tavrin
