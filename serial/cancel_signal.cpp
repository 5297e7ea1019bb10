/*
 * Holds the cancelled state in an eventfd counter: trigger() adds 1, which keeps the descriptor
 * readable for triggered() until clear() reads the count back to zero.
 */
#include "serial/cancel_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tavrin {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void CancelSignal::trigger() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
}

void CancelSignal::clear() const
{
    std::uint64_t value = 0;
    // Non-blocking, so clearing an untriggered signal returns at once.
    [[maybe_unused]] const auto n = ::read(fd_, &value, sizeof value);
}

bool CancelSignal::triggered() const
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

}  // namespace tavrin
