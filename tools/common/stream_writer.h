// Lines to a standard stream that never hold up the caller. A terminal
// stopped with Ctrl+S, or a pipe nobody reads, blocks a plain write for as
// long as it likes; a capture that blocked there would leave its port held
// and its bytes piling up in the driver until they are lost. The writer
// hands the text to a thread of its own, which waits for the stream; the
// caller goes on at once.
//
//   StreamWriter err(STDERR_FILENO);
//   err.line("Capturing VGA Screen");
//   err.replaceable("\r[####....]  40%");   // superseded by the next one
//   ...
//   err.finish(std::chrono::seconds(5), &cancel);   // at the end, bounded
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/cancel_signal.h"

namespace tavrin {

class StreamWriter {
public:
    explicit StreamWriter(int fd);
    // Waits as finish() with a short bound, if the caller did not.
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Queues `text` to be written whole, in order.
    void write(std::string text);
    // Queues `text` in place of any replaceable text still waiting (a
    // progress bar: only the latest one matters).
    void replaceable(std::string text);

    // Waits until everything queued was written, the stream failed, `limit`
    // passed or `cancel` was triggered. True when everything was written.
    // What is left is dropped and the writer stops.
    bool finish(std::chrono::milliseconds limit, const CancelSignal* cancel = nullptr);

    // Bytes dropped: queued past the bound on what may wait, or left when
    // finish() gave up.
    std::size_t dropped() const;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace tavrin
