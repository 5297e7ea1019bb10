#include "tools/target/simulated_target.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// Filler for the stale-bytes fault: no request byte, no control character.
constexpr std::uint8_t kStaleByte = 0xEE;

void removeEarlyMarker(std::vector<std::uint8_t>& junk, const std::vector<std::uint8_t>& sync);

// Line noise before a sync marker: now and then the marker's own first
// bytes (so a host that gives up on a partial match too eagerly misses the
// real one), and other bytes; never the whole marker, not even where the
// noise runs into the real one.
std::vector<std::uint8_t> makeJunk(std::size_t count, const std::vector<std::uint8_t>& sync)
{
    std::vector<std::uint8_t> junk;
    std::uint32_t seed = 0x2545F491u;
    while (junk.size() < count) {
        if (junk.size() % 13 == 0)
            for (std::size_t i = 0; i + 1 < sync.size() && junk.size() < count; ++i)
                junk.push_back(sync[i]);
        seed = seed * 1664525u + 1013904223u;
        if (junk.size() < count)
            junk.push_back(std::uint8_t(seed >> 24));
    }
    removeEarlyMarker(junk, sync);
    return junk;
}

// Bytes between one JPEG frame's end and the next frame's marker (or SOI):
// noise full of what a careless host could take for a frame's edge (FF D9,
// FF FF, FF 00, the marker's first bytes, and FF D8 where a marker comes
// before each frame), but never the whole marker, and where frames begin
// at their SOI, never FF D8.
std::vector<std::uint8_t> makeFrameGap(std::size_t count, const std::vector<std::uint8_t>& sync)
{
    std::vector<std::uint8_t> gap = makeJunk(count, sync);
    constexpr std::uint8_t kAfterFF[] = {0xD9, 0xFF, 0x00, 0xD8, 0xE0};
    for (std::size_t i = 5, k = 0; i + 1 < gap.size(); i += 11, ++k) {
        gap[i] = 0xFF;
        gap[i + 1] = kAfterFF[k % std::size(kAfterFF)];
    }
    if (sync.empty()) {
        for (std::size_t i = 0; i + 1 < gap.size(); ++i)
            if (gap[i] == 0xFF && gap[i + 1] == 0xD8)
                gap[i + 1] = 0xD9;
    }
    removeEarlyMarker(gap, sync);
    return gap;
}

// Wherever the marker `sync` would be found in `junk` or where it runs into
// the marker that follows, before its place, changes the byte it would
// begin with, and looks again.
void removeEarlyMarker(std::vector<std::uint8_t>& junk, const std::vector<std::uint8_t>& sync)
{
    for (bool found = true; found && !sync.empty();) {
        std::vector<std::uint8_t> line = junk;
        line.insert(line.end(), sync.begin(), sync.end());
        const auto at = std::search(line.begin(), line.end(), sync.begin(), sync.end());
        const auto offset = std::size_t(at - line.begin());
        found = offset < junk.size();
        if (found)
            junk[offset] = std::uint8_t(junk[offset] + 1);
    }
}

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

    const TargetProfile& p = options_.profile;
    screenAnswer_ = options_.screen.screen;
    if (p.indexed() && !p.asksForPalette())
        screenAnswer_.insert(screenAnswer_.end(), options_.screen.palette.begin(), options_.screen.palette.end());
    paletteAnswer_ = options_.screen.palette;
    if (!p.sync.empty()) {
        answerLead_ = makeJunk(options_.junkBeforeSync, p.sync);
        answerLead_.insert(answerLead_.end(), p.sync.begin(), p.sync.end());
    }
    framedScreen_ = answerLead_;
    framedScreen_.insert(framedScreen_.end(), screenAnswer_.begin(), screenAnswer_.end());
    if (p.variableLength() && options_.faults.junkAfter)
        frameGap_ = makeFrameGap(options_.faults.junkAfter, p.sync);
    if (p.streams()) {
        streamedScreen_ = p.sync;
        streamedScreen_.insert(streamedScreen_.end(), screenAnswer_.begin(), screenAnswer_.end());
    }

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

void SimulatedTarget::noteFailure(const char* what, int error)
{
    // Only the serving thread writes it, and only the first error counts.
    if (failed_.load())
        return;
    failure_ = std::string(what) + ": " + std::system_category().message(error);
    failed_.store(true);
}

void SimulatedTarget::noteFailure(const std::string& why)
{
    if (failed_.load())
        return;
    failure_ = why;
    failed_.store(true);
}

std::string SimulatedTarget::state() const
{
    if (devicePath_.empty())
        return "no pseudo-terminal: " + error_;
    std::string s = devicePath_ + ": ";
    switch (phase_.load()) {
    case Phase::NotStarted: s += "made, but not serving (neither start() nor serve() was called)"; break;
    case Phase::Serving: s += "serving"; break;
    case Phase::Stopped: s += "stopped"; break;
    case Phase::HungUp: s += "hung up, as its faults asked"; break;
    case Phase::Failed: s += "serving ended: " + failure_; break;
    }
    return s + "; " + std::to_string(exchanges_.load()) + " screen requests seen (or frames begun), " +
           std::to_string(screensServed_.load()) + " screens and " + std::to_string(palettesServed_.load()) +
           " palettes sent, " + std::to_string(strayBytes_.load()) + " stray bytes heard";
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
        if (errno != EINTR) {
            noteFailure("waiting", errno);
            return false;
        }
    }
}

bool SimulatedTarget::writeAll(const std::uint8_t* data, std::size_t size, bool dropWhenFull)
{
    // The master is non-blocking: wait for room, or for stop(); or, as a
    // line without flow control, drop what does not fit now.
    while (size > 0) {
        const ssize_t n = ::write(master_, data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN && dropWhenFull) {
            droppedBytes_ += size;  // the host's buffer is full: these are lost
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            noteFailure("writing to the pseudo-terminal", errno);
            return false;
        }
        pollfd p[2] = {{master_, POLLOUT, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) {
            noteFailure("waiting to write to the pseudo-terminal", errno);
            return false;
        }
        if (p[1].revents)
            return false;
    }
    return true;
}

const TargetFaults& SimulatedTarget::faultsFor(std::size_t exchange) const
{
    static const TargetFaults none;
    const auto& only = options_.faults.onlyExchange;
    const auto& every = options_.faults.everyExchange;
    const bool here = (!only || *only == exchange) && (!every || (*every > 0 && exchange % *every == 0));
    return here ? options_.faults : none;
}

SimulatedTarget::Sent SimulatedTarget::sendAnswer(const std::uint8_t* data, std::size_t size, std::size_t first,
                                                  bool screen, const TargetFaults& f, std::size_t lead)
{
    // The faults count the exchange's bytes: the screen's, then the
    // palette's, after any junk and sync marker (the first `lead` bytes).
    // Where byte `exchangeOffset` of the exchange is in this answer:
    const auto toData = [&](std::size_t exchangeOffset) {
        return exchangeOffset <= first ? std::size_t(0) : std::min(size, lead + (exchangeOffset - first));
    };
    std::size_t limit = size;
    if (f.stopAfter)
        limit = std::min(limit, toData(*f.stopAfter));
    if (f.hangUpAfter)
        limit = std::min(limit, toData(*f.hangUpAfter));
    // The pauses that fall inside this answer, as offsets within it.
    std::vector<TargetPause> pauses;
    for (const TargetPause& p : f.pauses)
        if (p.after >= first && p.after - first < size - lead)
            pauses.push_back({lead + (p.after - first), p.length});
    std::size_t nextPause = 0;
    // The same for the bytes lost on the way.
    std::vector<TargetDrop> drops;
    for (const TargetDrop& d : f.drops)
        if (d.after >= first && d.after - first < size - lead)
            drops.push_back({lead + (d.after - first), d.count});
    std::size_t nextDrop = 0;

    // A line of N baud moves N / 10 bytes a second at 8N1 (start, 8 data,
    // stop bit), N / 11 with a parity or a second stop bit. Each chunk is
    // written when the wire would have delivered it, so the host sees the
    // timing of a real line.
    const std::uint32_t baud = options_.baud;
    const std::uint64_t bits = std::uint64_t(options_.profile.bitsPerCharacter());
    std::size_t chunk = baud ? std::max<std::size_t>(1, baud / bits / 2000) : size;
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
        std::size_t lost = 0;
        if (nextDrop < drops.size() && sent == drops[nextDrop].after) {
            lost = n = std::min(drops[nextDrop].count, limit - sent);
            ++nextDrop;
        } else if (nextDrop < drops.size()) {
            n = std::min(n, drops[nextDrop].after - sent);
        }
        if (baud) {
            const auto due = start + std::chrono::nanoseconds(std::uint64_t(paced + n) * bits * 1000000000ull / baud);
            if (!waitUntil(due))
                return Sent::Stopped;
        }
        if (trickle && sent > 0 && !waitUntil(Clock::now() + f.trickle))
            return Sent::Stopped;
        if (lost > 0)
            droppedBytes_ += lost;
        else if (!writeAll(data + sent, n, f.dropWhenFull))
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
    const bool hangsUpHere = f.hangUpAfter && *f.hangUpAfter >= first && *f.hangUpAfter - first <= size - lead;
    if (hangsUpHere && sent == toData(*f.hangUpAfter)) {
        // A hang-up flushes what the host has not read yet. Give it the
        // chance to read what was sent, so it sees exactly that many bytes:
        // wait until the tty's queue has stayed empty for a while, since the
        // kernel moves written bytes from its flip buffer into the queue that
        // FIONREAD counts only when it gets round to it (later on a busy
        // machine). A host that reads nothing is given up on after 10 s.
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        auto emptySince = Clock::now();
        int waiting = 0;
        while (::ioctl(slaveHold_, FIONREAD, &waiting) == 0 && Clock::now() < giveUp) {
            const auto now = Clock::now();
            if (waiting > 0)
                emptySince = now;
            else if (now - emptySince >= std::chrono::milliseconds(200))
                break;
            if (!waitUntil(now + std::chrono::milliseconds(1)))
                return Sent::Stopped;
        }
        return Sent::HungUp;
    }
    return Sent::All;
}

bool SimulatedTarget::answer(bool screen)
{
    const TargetFaults& f = faultsFor(exchanges_);
    const TargetProfile& p = options_.profile;
    // The answer as made once (noise, marker, bytes): sent as it is, so the
    // first byte goes out at once. Only an answer made too long is put
    // together anew.
    // A streamed frame after the first: its marker, without noise.
    const bool later = p.streams() && screensServed_ > 0;
    // A JPEG target's frame is made anew each time, its faults in its
    // bytes, and what comes after it.
    const bool jpeg = screen && p.variableLength();
    std::vector<std::uint8_t> jpegAnswer;
    if (jpeg) {
        jpegAnswer = later ? p.sync : answerLead_;
        if (!appendJpegFrame(jpegAnswer, f))
            return false;
        jpegAnswer.insert(jpegAnswer.end(), f.extraBytes, kStaleByte);
        if (f.junkAfter)
            jpegAnswer.insert(jpegAnswer.end(), frameGap_.begin(), frameGap_.end());
    }
    const std::vector<std::uint8_t>& made = jpeg      ? jpegAnswer
                                            : !screen ? paletteAnswer_
                                            : later   ? streamedScreen_
                                                      : framedScreen_;
    const std::size_t lead = !screen ? 0
                             : jpeg  ? (later ? p.sync.size() : answerLead_.size())
                                     : made.size() - screenAnswer_.size();
    std::vector<std::uint8_t> longer;
    if (screen && !jpeg && f.extraBytes) {
        longer.reserve(made.size() + f.extraBytes);
        longer.assign(made.begin(), made.end());
        longer.insert(longer.end(), f.extraBytes, kStaleByte);
    }
    const std::vector<std::uint8_t>& bytes = longer.empty() ? made : longer;
    Sent sent = Sent::All;
    for (int copy = 0; copy < (f.twice ? 2 : 1) && sent == Sent::All; ++copy)
        sent = sendAnswer(bytes.data(), bytes.size(), screen ? 0 : options_.screen.screen.size(), screen, f, lead);
    ++(screen ? screensServed_ : palettesServed_);
    if (screen && p.indexed() && !p.asksForPalette())
        ++palettesServed_;
    if (sent == Sent::All && f.burstBytes) {
        const std::vector<std::uint8_t> noise(f.burstBytes, kStaleByte);
        if (!waitUntil(Clock::now() + std::chrono::milliseconds(1)) || !writeAll(noise.data(), noise.size()))
            return false;
    }
    if (sent == Sent::HungUp) {
        hangUp();
        phase_ = Phase::HungUp;
    }
    return sent == Sent::All;
}

bool SimulatedTarget::appendJpegFrame(std::vector<std::uint8_t>& out, const TargetFaults& f)
{
    std::vector<std::uint8_t> jpeg;
    if (options_.screen.picture.isNull()) {
        jpeg = options_.screen.screen;  // replayed: as it came
    } else {
        Frame picture = options_.screen.picture;
        markFrameNumber(picture, screensServed_ + 1);
        std::string reason;
        jpeg = encodeJpegFrame(picture, options_.jpegLayout, &reason);
        if (jpeg.empty()) {
            noteFailure("encoding a JPEG frame: " + reason);
            return false;
        }
    }
    if (f.endMarkerInApp)
        withEndMarkerInApp(jpeg);
    if (f.badSegmentLength)
        withBadSegmentLength(jpeg);
    if (f.corruptScan)
        withCorruptScan(jpeg);
    const std::ptrdiff_t said = std::max<std::ptrdiff_t>(0, std::ptrdiff_t(jpeg.size()) + f.lengthOff);
    const std::vector<std::uint8_t> prefix = lengthPrefix(options_.profile.length, std::size_t(said));
    out.insert(out.end(), prefix.begin(), prefix.end());
    // Cut short: the prefix still counts the whole JPEG.
    const std::size_t sent = f.cutShort ? jpeg.size() / 2 : jpeg.size();
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + std::ptrdiff_t(sent));
    return true;
}

void SimulatedTarget::ignoreInput()
{
    std::uint8_t discard[256];
    while (::read(master_, discard, sizeof discard) > 0) {}
}

void SimulatedTarget::stream()
{
    // Frame after frame, each after its junk and sync marker, as fast as
    // the line (or the pace) allows; a host that does not read holds the
    // target up when the tty's buffer is full, as a real line would lose
    // bytes instead.
    for (;;) {
        ++exchanges_;
        ignoreInput();
        if (faultsFor(exchanges_).silent) {
            pollfd p{stopEvent_, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
            return;
        }
        if (!answer(true))
            return;
        pollfd p{stopEvent_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0)
            return;
    }
}

void SimulatedTarget::serve()
{
    if (!ok())
        return;
    phase_ = Phase::Serving;
    if (options_.profile.streams())
        stream();
    else
        answerRequests();
    // How serving ended, where a hang-up did not already say so.
    Phase serving = Phase::Serving;
    phase_.compare_exchange_strong(serving, failed_.load() ? Phase::Failed : Phase::Stopped);
}

void SimulatedTarget::answerRequests()
{
    const TargetProfile& profile = options_.profile;
    // Whether what was heard from `from` on begins a request.
    auto mayBecomeRequest = [&](std::size_t from) {
        for (const auto* request : {&profile.screenRequest, &profile.paletteRequest}) {
            const std::size_t n = heard_.size() - from;
            if (!request->empty() && n < request->size() &&
                std::equal(heard_.begin() + std::ptrdiff_t(from), heard_.end(), request->begin()))
                return true;
        }
        return false;
    };
    auto heardEnds = [this](const std::vector<std::uint8_t>& request) {
        return !request.empty() && heard_.size() >= request.size() &&
               std::equal(request.begin(), request.end(), heard_.end() - std::ptrdiff_t(request.size()));
    };
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            noteFailure("waiting for requests", errno);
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
            heard_.push_back(requests[i]);
            // A request is its whole byte sequence; what else comes (line
            // noise, an echo from a cooked line) is ignored, and counted.
            const bool screen = heardEnds(profile.screenRequest);
            const bool palette = !screen && profile.asksForPalette() && heardEnds(profile.paletteRequest);
            if (!screen && !palette) {
                // Keep only what may still become a request.
                std::size_t from = 0;
                while (from < heard_.size() && !mayBecomeRequest(from))
                    ++from;
                strayBytes_ += from;
                heard_.erase(heard_.begin(), heard_.begin() + std::ptrdiff_t(from));
                continue;
            }
            const std::vector<std::uint8_t> request = screen ? profile.screenRequest : profile.paletteRequest;
            strayBytes_ += heard_.size() - request.size();
            heard_.clear();
            // Exchanges count from 1 at each screen request; a palette
            // request belongs to the exchange of the screen before it.
            if (screen)
                ++exchanges_;
            const TargetFaults& f = faultsFor(exchanges_.load());
            if (f.silent)
                continue;
            if (f.echo && !writeAll(request.data(), request.size()))
                return;
            if (!answer(screen))
                return;
        }
    }
}

}  // namespace tavrin
