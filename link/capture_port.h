// The narrow view of a serial line that a capture needs. The connection
// provides it over a real port; tests provide it with a scripted port to
// make what a pseudo-terminal cannot (a line error in the middle of an
// answer, a request byte that never leaves).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "serial/serial_port.h"

namespace tavrin {

class CapturePort {
public:
    virtual ~CapturePort() = default;

    // Open and configured: a capture may start.
    virtual bool ready() const = 0;
    // Reads `count` bytes within the line's time-outs.
    virtual TransferResult read(std::uint8_t* buffer, std::size_t count) = 0;
    // Sends `count` bytes and waits until they have left for the line,
    // within the write time-outs. On any other end than Complete, bytes not
    // yet sent are thrown away, so they cannot go out later.
    virtual TransferResult write(const std::uint8_t* buffer, std::size_t count) = 0;
    // Throws away what was received and not read, and acknowledges a
    // pending line error, so the next exchange starts clean.
    virtual void purge() = 0;
    // Reads and throws away what keeps arriving until the line has been
    // quiet for `quiet` (at most `limit`); once `expected` bytes were thrown
    // away, quiet for `quietOnceExpected` is enough. Returns the bytes
    // thrown away.
    virtual std::size_t discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                          std::size_t expected = 0,
                                          std::chrono::milliseconds quietOnceExpected = {}) = 0;
    // Received bytes waiting to be read after up to `wait` for the first.
    virtual std::size_t bytesArrivingWithin(std::chrono::milliseconds wait) = 0;
    // How long the port's driver may hold received bytes before a read sees
    // them (serial/delivery_delay.h); a port that cannot say is taken to be
    // as slow as an unknown USB adapter.
    virtual std::chrono::milliseconds deliveryDelay() const { return kUnknownDeliveryDelay; }
    // Every transfer ends as DeadlinePassed from `deadline` on (nullopt: none).
    virtual void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;

    // What one capture leaves on the line for the next, whoever runs it.
    struct CarryOver {
        // An answer broke off and the rest of it may still be on its way:
        // the next capture lets that pass first...
        bool answerOutstanding = false;
        // ... this many bytes of it, when known (0: not known).
        std::size_t restBytes = 0;
        // Bytes read past the end of a streamed frame to prove that end: the
        // next frame's sync marker, which the next frame begins with.
        std::vector<std::uint8_t> ahead;
    };
    virtual CarryOver& carryOver() { return carryOver_; }

private:
    CarryOver carryOver_;
};

}  // namespace tavrin
