#include "serial/signal_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tavrin {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The first signal caught. Signals may arrive in several threads at once:
// only the first handler to get here records its signal.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<const CancelSignal*> g_cancel{nullptr};
static_assert(std::atomic<const CancelSignal*>::is_always_lock_free);

extern "C" void onEndingSignal(int signal)
{
    // The interrupted code may be about to look at errno: keep it.
    const int savedErrno = errno;
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
    if (const CancelSignal* cancel = g_cancel.load())
        cancel->trigger();  // an atomic store and one write(): safe here
    errno = savedErrno;
}

}  // namespace

struct SignalGuard::Saved {
    struct sigaction ending[kSignalCount];
    struct sigaction fileSize;
    const CancelSignal* cancel = nullptr;
};

SignalGuard::SignalGuard() : saved_(std::make_unique<Saved>())
{
    // A guard reports only what it caught itself.
    g_caught = 0;
    saved_->cancel = g_cancel.exchange(&cancel_);
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &saved_->ending[i]);
        // Ignored by whoever started us (nohup, a background job): it stays so.
        if (saved_->ending[i].sa_handler != SIG_IGN)
            ::sigaction(kEndingSignals[i], &sa, nullptr);
    }
    // A file larger than `ulimit -f` allows: let write() fail with EFBIG.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &saved_->fileSize);
}

SignalGuard::~SignalGuard()
{
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kEndingSignals[i], &saved_->ending[i], nullptr);
    ::sigaction(SIGXFSZ, &saved_->fileSize, nullptr);
    g_cancel = saved_->cancel;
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
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
    }
}

}  // namespace tavrin
