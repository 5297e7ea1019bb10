#include "serial/signal_guard.h"

#include <csignal>

namespace tavrin {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile std::sig_atomic_t g_caught = 0;
const CancelSignal* g_cancel = nullptr;

extern "C" void onEndingSignal(int signal)
{
    if (!g_caught)
        g_caught = signal;
    if (g_cancel)
        g_cancel->trigger();  // one write() to an eventfd: safe here
}

}  // namespace

SignalGuard::SignalGuard()
{
    g_cancel = &cancel_;
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kEndingSignals)
        ::sigaction(s, &sa, nullptr);
    // A file larger than `ulimit -f` allows: let write() fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
}

SignalGuard::~SignalGuard()
{
    for (int s : kEndingSignals)
        std::signal(s, SIG_DFL);
    g_cancel = nullptr;
}

int SignalGuard::caught() const
{
    return g_caught;
}

const char* SignalGuard::name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
    }
}

}  // namespace tavrin
