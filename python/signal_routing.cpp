#include "python/signal_routing.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace tavrin::python {
namespace {

// The main thread, and the handler Python set for each routed signal:
// read in a signal handler, so atomics that need no lock.
std::atomic<bool> g_haveMain{false};
pthread_t g_main;
using Handler = void (*)(int);
std::atomic<Handler> g_pythonHandlers[NSIG];
static_assert(std::atomic<Handler>::is_always_lock_free, "read in a signal handler");

extern "C" void onRoutedSignal(int signal)
{
    const int savedErrno = errno;
    if (g_haveMain.load() && !pthread_equal(pthread_self(), g_main)) {
        // Sent to the main thread alone: it interrupts what that thread
        // waits in, and this handler then runs there.
        pthread_kill(g_main, signal);
    } else if (const Handler python = g_pythonHandlers[signal].load()) {
        python(signal);
    }
    errno = savedErrno;
}

// A child forked on another thread has that thread alone, and Python takes
// it for the main one there too.
extern "C" void forkedChild()
{
    g_main = pthread_self();
}

}  // namespace

SignalsBlocked::SignalsBlocked()
{
    sigset_t block;
    sigfillset(&block);
    // A fault of the thread's own must still end the process as it would.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&block, fault);
    pthread_sigmask(SIG_BLOCK, &block, &saved_);
}

SignalsBlocked::~SignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

bool routeToMainThread(int signal)
{
    if (signal <= 0 || signal >= NSIG)
        return false;
    struct sigaction python {};
    if (::sigaction(signal, nullptr, &python) != 0 || (python.sa_flags & SA_SIGINFO) != 0 ||
        python.sa_handler == SIG_DFL || python.sa_handler == SIG_IGN)
        return false;
    if (!g_haveMain.load()) {
        g_main = pthread_self();
        g_haveMain = true;
        pthread_atfork(nullptr, nullptr, forkedChild);
    }
    g_pythonHandlers[signal] = python.sa_handler;
    struct sigaction routed = python;
    routed.sa_handler = onRoutedSignal;
    return ::sigaction(signal, &routed, nullptr) == 0;
}

}  // namespace tavrin::python
