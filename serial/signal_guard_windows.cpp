// Windows has no SIGHUP or SIGPIPE, and Ctrl+C does not arrive as a signal
// the C library may handle safely: the console calls a control handler on
// a thread of its own. That handler triggers the cancel signal, so waits
// end as they do on Linux, and records the event as the signal number the
// C library gives it (Ctrl+C SIGINT, Ctrl+Break SIGBREAK, the console
// window closed, logoff and shutdown SIGTERM).
//
// A process started with Ctrl+C ignored (its parent's choice, inherited)
// never gets CTRL_C_EVENT at all, so it stays ignored as on Linux. There is
// no file size limit signal to turn into an error, so nothing stands for
// SIGXFSZ.
#include "serial/signal_guard.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace tavrin {
namespace {

std::atomic<int> g_caught{0};
std::atomic<const CancelSignal*> g_cancel{nullptr};
// Set when the last guard ends; see onConsoleEvent.
HANDLE g_finished = nullptr;

int signalFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;
    }
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    int none = 0;
    g_caught.compare_exchange_strong(none, signalFor(event));
    if (const CancelSignal* cancel = g_cancel.load())
        cancel->trigger();
    // After a close, logoff or shutdown event the system ends the process
    // as soon as the handler returns (or after about five seconds): wait a
    // little, so the port can be given back with its settings first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (g_finished)
            ::WaitForSingleObject(g_finished, 4000);
    }
    return TRUE;  // handled: the default handler would end the process at once
}

}  // namespace

struct SignalGuard::Saved {
    const CancelSignal* cancel = nullptr;
};

SignalGuard::SignalGuard() : saved_(std::make_unique<Saved>())
{
    g_caught = 0;
    saved_->cancel = g_cancel.exchange(&cancel_);
    if (!g_finished)
        g_finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ::ResetEvent(g_finished);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalGuard::~SignalGuard()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_cancel = saved_->cancel;
    if (g_finished)
        ::SetEvent(g_finished);
}

int SignalGuard::caught() const
{
    return g_caught.load();
}

const char* SignalGuard::name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGBREAK: return "SIGBREAK";
    default: return "a signal";
    }
}

}  // namespace tavrin
