#include "capture/timed_port.h"

#include <algorithm>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A wait with no limit of its own still wakes now and then.
constexpr milliseconds kLongestWait{60000};

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

}  // namespace

TimedPort::TimedPort(CapturePort& port, const CommTimeouts& timeouts, LineErrorProbe probe)
    : port_(port), timeouts_(timeouts), probe_(std::move(probe))
{
}

AnswerTiming& TimedPort::current()
{
    if (answers_.empty())
        answers_.emplace_back().asked = Clock::now();  // bytes read without a request
    return answers_.back();
}

TransferResult TimedPort::brokeOff(AnswerTiming& answer, TransferResult result)
{
    answer.brokeOff = Clock::now();
    answer.brokeWith = result.end;
    answer.quietAtBreak = answer.quietSoFar;
    return result;
}

TransferResult TimedPort::read(std::uint8_t* buffer, std::size_t count)
{
    Clock::time_point lastByte{};
    TransferResult result = readTimed(buffer, count, lastByte);
    if (result.count > 0)
        result.lastByte = lastByte;
    return result;
}

TransferResult TimedPort::readTimed(std::uint8_t* buffer, std::size_t count, Clock::time_point& lastByte)
{
    AnswerTiming& answer = current();
    const auto start = Clock::now();
    std::optional<Clock::time_point> totalEnd;
    if (timeouts_.readTotalMultiplierMs || timeouts_.readTotalConstantMs)
        totalEnd = start +
                   milliseconds(std::uint64_t(timeouts_.readTotalMultiplierMs) * count + timeouts_.readTotalConstantMs);
    const milliseconds interval(timeouts_.readIntervalMs);

    std::size_t got = 0;
    while (got < count) {
        const auto now = Clock::now();
        if (deadline_ && now >= *deadline_)
            return brokeOff(answer, {got, TransferEnd::DeadlinePassed, 0});
        // The line counts as quiet at the read's total time-out, and once
        // bytes have come, at the interval time-out after the latest.
        auto quietAt = totalEnd;
        if (got > 0 && interval.count() > 0)
            quietAt = earliest(quietAt, lastByte + interval);
        if (quietAt && now >= *quietAt)
            return brokeOff(answer, {got, TransferEnd::TimedOut, 0});

        const auto wakeAt = earliest(quietAt, deadline_);
        const milliseconds wait =
            wakeAt ? std::min(std::chrono::ceil<milliseconds>(*wakeAt - now), kLongestWait) : kLongestWait;
        std::size_t waiting = port_.bytesArrivingWithin(wait);
        const auto woke = Clock::now();
        answer.quietSoFar += woke - now;  // bytes already waiting come back at once
        if (waiting == 0) {
            if (woke >= now + wait)
                continue;  // quiet all along: the checks above end the read
            // Woke early with nothing to read: cancelled, hung up, or the
            // wait failed. A read of one byte says which, as the port would.
            waiting = 1;
        }
        const TransferResult piece = port_.read(buffer + got, std::min(waiting, count - got));
        if (piece.count > 0) {
            answer.arrivals.push_back({answer.received, piece.count, Clock::now(), answer.quietSoFar});
            answer.received += piece.count;
            got += piece.count;
            lastByte = answer.arrivals.back().at;
            answer.quietSoFar = {};
            answer.brokeOff.reset();  // the answer went on after all
            answer.brokeWith = TransferEnd::Complete;
        }
        if (!piece.complete())
            return brokeOff(answer, {got, piece.end, piece.osError});
        // Bytes wait in the driver before each read here, so their line
        // errors were counted before the port's own read looked. Look at
        // every error since the capture began instead.
        if (baseline_) {
            const auto errorsNow = probe_();
            if (errorsNow && errorsNow->total() != baseline_->total())
                return brokeOff(answer, {got, TransferEnd::LineError, 0});
        }
    }
    return {got, TransferEnd::Complete, 0};
}

TransferResult TimedPort::write(const std::uint8_t* buffer, std::size_t count)
{
    const TransferResult sent = port_.write(buffer, count);
    AnswerTiming& answer = answers_.emplace_back();
    answer.request.assign(buffer, buffer + count);
    answer.sent = sent.complete();
    answer.asked = Clock::now();
    return sent;
}

void TimedPort::purge()
{
    port_.purge();
    answers_.clear();
    baseline_ = probe_ ? probe_() : std::nullopt;
}

std::size_t TimedPort::discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                         std::size_t expected, std::chrono::milliseconds quietOnceExpected)
{
    const std::size_t discarded = port_.discardUntilQuiet(quiet, limit, expected, quietOnceExpected);
    current().discardedAfter += discarded;
    return discarded;
}

std::size_t TimedPort::bytesArrivingWithin(std::chrono::milliseconds wait)
{
    const std::size_t waiting = port_.bytesArrivingWithin(wait);
    current().waitingAfter = waiting;
    return waiting;
}

void TimedPort::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    deadline_ = deadline;
    port_.setDeadline(deadline);
}

std::optional<LineErrorCounts> TimedPort::lineErrors() const
{
    if (!probe_ || !baseline_)
        return std::nullopt;
    const auto now = probe_();
    if (!now)
        return std::nullopt;
    return LineErrorCounts{now->frame - baseline_->frame, now->parity - baseline_->parity,
                           now->overrun - baseline_->overrun, now->brk - baseline_->brk};
}

}  // namespace tavrin
