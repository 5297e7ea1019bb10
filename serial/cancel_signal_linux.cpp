#include "serial/cancel_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tavrin {

CancelSignal::CancelSignal()
{
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ >= 0) {
        writeFd_ = fd_;
        return;
    }
    // No eventfd (a kernel without it, or a limit reached): a pipe wakes
    // poll() just as well.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        fd_ = ends[0];
        writeFd_ = ends[1];
    }
}

CancelSignal::~CancelSignal()
{
    if (writeFd_ >= 0 && writeFd_ != fd_)
        ::close(writeFd_);
    if (fd_ >= 0)
        ::close(fd_);
}

void CancelSignal::trigger() const
{
    flag_.store(true);
    if (writeFd_ < 0)
        return;
    // An eventfd takes an 8-byte count; a pipe, any byte. A full pipe is
    // readable already.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(writeFd_, &one, writeFd_ == fd_ ? sizeof one : 1);
}

void CancelSignal::clear() const
{
    flag_.store(false);
    if (fd_ < 0)
        return;
    std::uint64_t value = 0;
    if (writeFd_ == fd_) {
        [[maybe_unused]] const auto n = ::read(fd_, &value, sizeof value);
        return;
    }
    char sink[64];
    while (::read(fd_, sink, sizeof sink) > 0) {}
}

bool CancelSignal::triggered() const
{
    return flag_.load();
}

bool CancelSignal::waitFor(std::chrono::milliseconds limit) const
{
    // A signal that interrupts poll() does not end the wait: it goes on for
    // the rest of its time (the trigger, which a handler may set, ends it).
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!triggered()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Without a descriptor, the flag is looked at every few milliseconds.
        const int ms = int(std::min<long long>(left.count(), fd_ >= 0 ? 1 << 30 : 5));
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, fd_ >= 0 ? 1 : 0, ms);
    }
    return true;
}

int CancelSignal::fd() const
{
    return fd_;
}

}  // namespace tavrin
