#include "tools/target/simulated_target.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "capture/screen_format.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// Filler for the stale-bytes fault: no request byte, no control character.
constexpr std::uint8_t kStaleByte = 0xEE;

}  // namespace

SimulatedTarget::SimulatedTarget(TargetOptions options) : options_(std::move(options))
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error_ = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        error_ = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        ::close(slave);
        return;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    slaveHold_ = slave;
    devicePath_ = name;
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    if (options_.faults.staleBytes) {
        const std::vector<std::uint8_t> stale(options_.faults.staleBytes, kStaleByte);
        writeAll(stale.data(), stale.size());
    }
}

SimulatedTarget::~SimulatedTarget()
{
    stop();
    if (thread_.joinable())
        thread_.join();
    hangUp();
    if (stopEvent_ >= 0)
        ::close(stopEvent_);
}

void SimulatedTarget::start()
{
    if (ok() && !thread_.joinable())
        thread_ = std::thread([this] { serve(); });
}

void SimulatedTarget::stop()
{
    if (stopEvent_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(stopEvent_, &one, sizeof one);
    }
}

void SimulatedTarget::hangUp()
{
    if (master_ >= 0)
        ::close(master_);
    if (slaveHold_ >= 0)
        ::close(slaveHold_);
    master_ = slaveHold_ = -1;
}

bool SimulatedTarget::waitUntil(Clock::time_point when)
{
    // Sleeps, but wakes for stop(). False when stopped.
    for (;;) {
        const auto now = Clock::now();
        pollfd p{stopEvent_, POLLIN, 0};
        const auto left =
            when > now ? std::chrono::ceil<std::chrono::microseconds>(when - now) : std::chrono::microseconds(0);
        const timespec ts{time_t(left.count() / 1000000), long(left.count() % 1000000) * 1000};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0)
            return false;
        if (r == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool SimulatedTarget::writeAll(const std::uint8_t* data, std::size_t size)
{
    // The master is non-blocking: wait for room, or for stop().
    while (size > 0) {
        const ssize_t n = ::write(master_, data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p[2] = {{master_, POLLOUT, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return false;
        if (p[1].revents)
            return false;
    }
    return true;
}

const TargetFaults& SimulatedTarget::faultsFor(std::size_t exchange) const
{
    static const TargetFaults none;
    const auto& only = options_.faults.onlyExchange;
    return !only || *only == exchange ? options_.faults : none;
}

SimulatedTarget::Sent SimulatedTarget::sendAnswer(const std::uint8_t* data, std::size_t size, std::size_t first,
                                                  bool screen, const TargetFaults& f)
{
    // Where this answer ends early, counted from its own first byte.
    const auto within = [&](std::size_t exchangeOffset) {
        return exchangeOffset <= first ? std::size_t(0) : std::min(size, exchangeOffset - first);
    };
    std::size_t limit = size;
    if (f.stopAfter)
        limit = std::min(limit, within(*f.stopAfter));
    if (f.hangUpAfter)
        limit = std::min(limit, within(*f.hangUpAfter));
    // The pauses that fall inside this answer, as offsets within it.
    std::vector<TargetPause> pauses;
    for (const TargetPause& p : f.pauses)
        if (p.after >= first && p.after - first < size)
            pauses.push_back({p.after - first, p.length});
    std::size_t nextPause = 0;

    // A line of N baud moves N / 10 bytes a second (start, 8 data, stop bit).
    // Each chunk is written when the wire would have delivered it, so the
    // host sees the timing of a real line.
    const std::uint32_t baud = options_.baud;
    std::size_t chunk = baud ? std::max<std::size_t>(1, baud / 10 / 2000) : size;
    const bool trickle = screen && f.trickle.count() > 0;
    if (trickle)
        chunk = 1;
    auto start = Clock::now();
    std::size_t sent = 0;
    std::size_t paced = 0;  // bytes whose wire time is already accounted for
    while (sent < limit) {
        std::size_t n = std::min(chunk, limit - sent);
        if (nextPause < pauses.size())
            n = std::min(n, pauses[nextPause].after - sent);
        if (baud) {
            const auto due = start + std::chrono::nanoseconds(std::uint64_t(paced + n) * 10 * 1000000000ull / baud);
            if (!waitUntil(due))
                return Sent::Stopped;
        }
        if (trickle && sent > 0 && !waitUntil(Clock::now() + f.trickle))
            return Sent::Stopped;
        if (!writeAll(data + sent, n))
            return Sent::Stopped;
        sent += n;
        paced += n;
        while (nextPause < pauses.size() && sent == pauses[nextPause].after) {
            if (!waitUntil(Clock::now() + pauses[nextPause].length))
                return Sent::Stopped;
            ++nextPause;
            start = Clock::now();
            paced = 0;
        }
    }
    if (f.hangUpAfter && first + sent == *f.hangUpAfter) {
        // A hang-up flushes what the host has not read yet. Give it the
        // chance to read what was sent, so it sees exactly that many bytes.
        // The short wait first lets the tty move the bytes from its flip
        // buffer into the queue that FIONREAD counts.
        if (!waitUntil(Clock::now() + std::chrono::milliseconds(20)))
            return Sent::Stopped;
        const auto giveUp = Clock::now() + std::chrono::seconds(2);
        int waiting = 0;
        while (::ioctl(slaveHold_, FIONREAD, &waiting) == 0 && waiting > 0 && Clock::now() < giveUp)
            if (!waitUntil(Clock::now() + std::chrono::milliseconds(1)))
                return Sent::Stopped;
        return Sent::HungUp;
    }
    return Sent::All;
}

void SimulatedTarget::serve()
{
    if (!ok())
        return;
    const TargetScreen& s = options_.screen;
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        std::uint8_t requests[256];
        const ssize_t n = ::read(master_, requests, sizeof requests);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            // EIO: no slave is open at the moment (we hold one, so this is
            // rare). Wait a little rather than spin.
            if (!waitUntil(Clock::now() + std::chrono::milliseconds(10)))
                return;
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint8_t request = requests[i];
            // Exchanges count from 1 at each screen request; a palette
            // request belongs to the exchange of the screen before it.
            if (request == kScreenRequest)
                ++exchanges_;
            else if (request != kPaletteRequest)
                ++strayBytes_;
            const TargetFaults& f = faultsFor(exchanges_.load());
            if (f.silent)
                continue;
            if (f.echo && !writeAll(&request, 1))
                return;
            Sent sent = Sent::All;
            const bool screen = request == kScreenRequest;
            if (screen || request == kPaletteRequest) {
                std::vector<std::uint8_t> answer = screen ? s.screen : s.palette;
                if (screen)
                    answer.insert(answer.end(), f.extraBytes, kStaleByte);
                for (int copy = 0; copy < (f.twice ? 2 : 1) && sent == Sent::All; ++copy)
                    sent = sendAnswer(answer.data(), answer.size(), screen ? 0 : s.screen.size(), screen, f);
                ++(screen ? screensServed_ : palettesServed_);
                if (sent == Sent::All && f.burstBytes) {
                    const std::vector<std::uint8_t> noise(f.burstBytes, kStaleByte);
                    if (!waitUntil(Clock::now() + std::chrono::milliseconds(1)) ||
                        !writeAll(noise.data(), noise.size()))
                        return;
                }
            }
            // Anything else (line noise, an echo from a cooked line) is ignored.
            if (sent == Sent::Stopped)
                return;
            if (sent == Sent::HungUp) {
                hangUp();
                return;
            }
        }
    }
}

}  // namespace tavrin
