// A port that plays a script, for what a pseudo-terminal cannot do: a line
// error in the middle of an answer, a request byte that never leaves, bytes
// that keep coming after an answer. Each request the capture writes takes
// the next Answer: how its write ends, the bytes the target sends, how the
// read ends once they are used up, and what still arrives after them.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "link/capture_port.h"

namespace tavrin::test {

class ScriptedPort final : public CapturePort {
public:
    struct Answer {
        TransferEnd writeEnd = TransferEnd::Complete;
        std::vector<std::uint8_t> bytes;
        TransferEnd afterBytes = TransferEnd::TimedOut;  // how a read ends when it wants more
        std::size_t trailing = 0;                        // bytes arriving after the answer
    };

    std::deque<Answer> script;
    std::vector<std::uint8_t> written;  // requests that left
    int purges = 0;
    int discards = 0;

    bool ready() const override { return true; }
    TransferResult write(const std::uint8_t* buffer, std::size_t count) override
    {
        if (script.empty())
            return {0, TransferEnd::TimedOut, 0};
        current_ = script.front();
        script.pop_front();
        offset_ = 0;
        if (current_.writeEnd != TransferEnd::Complete)
            return {0, current_.writeEnd, 0};
        written.insert(written.end(), buffer, buffer + count);
        return {count, TransferEnd::Complete, 0};
    }
    TransferResult read(std::uint8_t* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, current_.bytes.size() - offset_);
        std::memcpy(buffer, current_.bytes.data() + offset_, n);
        offset_ += n;
        if (n == count)
            return {n, TransferEnd::Complete, 0};
        return {n, current_.afterBytes, 0};
    }
    void purge() override { ++purges; }
    std::size_t discardUntilQuiet(std::chrono::milliseconds, std::chrono::milliseconds, std::size_t = 0,
                                  std::chrono::milliseconds = {}) override
    {
        ++discards;
        return 0;
    }
    std::size_t bytesArrivingWithin(std::chrono::milliseconds) override
    {
        return offset_ == current_.bytes.size() ? current_.trailing : current_.bytes.size() - offset_;
    }
    void setDeadline(std::optional<std::chrono::steady_clock::time_point>) override {}

private:
    Answer current_;
    std::size_t offset_ = 0;
};

}  // namespace tavrin::test
