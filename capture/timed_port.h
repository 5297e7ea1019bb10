// The port a target check runs over: passes every call on to the real port
// and notes when each batch of bytes arrived, so the check can say how long
// the target took to start answering, how fast it sent and where it paused.
//
//   TimedPort timed(connection, connection.m_timeouts, lineErrorProbe);
//   captureScreen(timed, picture, counts, feedback, options, &frame, &report);
//   checkTarget({timed.answers(), frame, report, timed.lineErrors()});
//
// A capture reads a whole 640-byte row at a time, which would hide a pause
// inside a row. TimedPort reads instead whatever has arrived, as soon as it
// has arrived, and keeps the line's read time-outs itself (the first byte
// within the read's total time-out, every later one within the interval
// time-out of the one before), so a capture over it ends where it would
// over the bare port, only better observed. A capture reads on over a
// pause, so the quiet time before bytes is counted across reads: a pause
// is measured whole, wherever the reads fell. A normal capture does not use
// it and pays nothing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "link/capture_port.h"

namespace tavrin {

// The driver's line-error counters for the port under the check; nullopt
// where it keeps none (pseudo-terminals).
using LineErrorProbe = std::function<std::optional<LineErrorCounts>()>;

// Bytes that became readable together.
struct Arrival {
    std::size_t offset;  // of the first of them, within the answer
    std::size_t count;
    std::chrono::steady_clock::time_point at;
    // How long the port had nothing to read before they came, since the
    // bytes before them (or the request). Only time spent waiting on an
    // empty line counts, so a host that was busy elsewhere (its bytes
    // meanwhile piling up in the driver) shows no gap.
    std::chrono::steady_clock::duration quietBefore;
};

// One request and what came back for it.
struct AnswerTiming {
    std::vector<std::uint8_t> request;            // the bytes written; none for bytes read unasked
    bool sent = false;                            // the request left
    std::chrono::steady_clock::time_point asked;  // when it had left (or failed to)
    std::vector<Arrival> arrivals;
    std::size_t received = 0;
    // The line quiet since the latest bytes, over every read that waited.
    std::chrono::steady_clock::duration quietSoFar{};
    // The latest read that ended before its count, and no bytes came after
    // it: when, how, and how long the line had been quiet by then.
    std::optional<std::chrono::steady_clock::time_point> brokeOff;
    TransferEnd brokeWith = TransferEnd::Complete;
    std::chrono::steady_clock::duration quietAtBreak{};
    // Bytes already waiting when the answer should have ended (the capture
    // then stops), and bytes thrown away after it stopped.
    std::size_t waitingAfter = 0;
    std::size_t discardedAfter = 0;
};

class TimedPort final : public CapturePort {
public:
    using Clock = std::chrono::steady_clock;

    // `timeouts` are the ones the port was opened with; `probe`, when given,
    // lets a line error stop the capture: any error the driver counted
    // since the capture began ends the read under way as LineError.
    TimedPort(CapturePort& port, const CommTimeouts& timeouts, LineErrorProbe probe = {});

    bool ready() const override { return port_.ready(); }
    TransferResult read(std::uint8_t* buffer, std::size_t count) override;
    // A write starts a new answer: its bytes are the request.
    TransferResult write(const std::uint8_t* buffer, std::size_t count) override;
    // A purge starts a new capture: what was noted is forgotten.
    void purge() override;
    std::size_t discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                  std::size_t expected = 0, std::chrono::milliseconds quietOnceExpected = {}) override;
    std::size_t bytesArrivingWithin(std::chrono::milliseconds wait) override;
    // A check listens after each answer at least as long as on a port of
    // unknown delay, whatever the port: what follows an answer is what it
    // is there to see and report, and a target's stray bytes may come a
    // moment late.
    std::chrono::milliseconds deliveryDelay() const override
    {
        return std::max(port_.deliveryDelay(), kUnknownDeliveryDelay);
    }
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
    CarryOver& carryOver() override { return port_.carryOver(); }

    // Every request of the latest capture, in order, with its answer.
    const std::vector<AnswerTiming>& answers() const { return answers_; }
    // Line errors the driver counted since the latest capture began;
    // nullopt where it keeps no counters.
    std::optional<LineErrorCounts> lineErrors() const;

private:
    TransferResult readTimed(std::uint8_t* buffer, std::size_t count, Clock::time_point& lastByte);
    AnswerTiming& current();
    TransferResult brokeOff(AnswerTiming& answer, TransferResult result);

    CapturePort& port_;
    CommTimeouts timeouts_;
    LineErrorProbe probe_;
    std::optional<LineErrorCounts> baseline_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::vector<AnswerTiming> answers_;
};

}  // namespace tavrin
