// Keeping signals meant for the program on its main thread, where Python
// runs their handlers.
//
// A signal sent to the process (kill, a closed terminal) goes to whichever
// of its threads the kernel picks among those that do not block it. Python
// only notes it there and runs the handler on the main thread later; when
// that thread sleeps (time.sleep, a lock, input()), nothing wakes it, and
// the handler waits for the sleep to end. So the threads this module starts
// block every signal that is not a fault of their own, and the signals the
// module handles are passed on to the main thread when another one (a
// thread of the program's) takes them.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace tavrin::python {

// Blocks every signal but the faults a thread raises itself (SIGSEGV,
// SIGBUS, ...) on the calling thread while it lives: a thread started
// meanwhile keeps that mask from its first instruction on.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;  // the caller's own mask, given back at the end
};

// A thread that no signal for the program is ever delivered to.
template <typename Function> std::thread threadWithoutSignals(Function&& function)
{
    const SignalsBlocked blocked;
    return std::thread(std::forward<Function>(function));
}

// Remembers the calling thread as the main one and makes `signal`, whose
// handler Python has just installed, reach it: the handler Python set runs
// there, and a thread that takes the signal sends it on to the main thread.
// For signals the module handles itself; called on the main thread.
bool routeToMainThread(int signal);

}  // namespace tavrin::python
