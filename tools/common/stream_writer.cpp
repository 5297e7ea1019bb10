#include "tools/common/stream_writer.h"

#include "tools/common/whole_write.h"

namespace tavrin {

// What the caller and the writing thread share. The thread keeps it alive:
// when finish() gives up on a stalled stream, the thread is left behind,
// blocked, and ends with the process.
struct StreamWriter::Shared {
    int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::size_t queued = 0;  // bytes in the queue
    bool lastReplaceable = false;
    bool stopping = false;  // the thread ends when it sees this
    bool failed = false;    // the stream refused a write (closed, full device)
    bool writing = false;   // the thread holds a piece outside the queue
    std::size_t dropped = 0;
};

namespace {

// More than this much waiting for a stalled stream, and new text is dropped.
constexpr std::size_t kMostQueued = 256 * 1024;

}  // namespace

StreamWriter::StreamWriter(int fd) : shared_(std::make_shared<Shared>())
{
    shared_->fd = fd;
    thread_ = std::thread(&StreamWriter::run, shared_);
}

StreamWriter::~StreamWriter()
{
    if (!finished_)
        finish(std::chrono::milliseconds(1000));
}

void StreamWriter::write(std::string text)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping || shared_->failed || shared_->queued + text.size() > kMostQueued) {
        shared_->dropped += text.size();
        return;
    }
    shared_->queued += text.size();
    shared_->queue.push_back(std::move(text));
    shared_->lastReplaceable = false;
    shared_->changed.notify_all();
}

void StreamWriter::replaceable(std::string text)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping || shared_->failed)
        return;
    if (shared_->lastReplaceable && !shared_->queue.empty()) {
        shared_->queued -= shared_->queue.back().size();
        shared_->queue.back() = std::move(text);
        shared_->queued += shared_->queue.back().size();
    } else if (shared_->queued + text.size() <= kMostQueued) {
        shared_->queued += text.size();
        shared_->queue.push_back(std::move(text));
    }
    shared_->lastReplaceable = true;
    shared_->changed.notify_all();
}

void StreamWriter::run(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        if (shared->queue.empty())
            return;  // stopping, and nothing left
        std::string piece = std::move(shared->queue.front());
        shared->queue.pop_front();
        if (shared->queue.empty())
            shared->lastReplaceable = false;
        shared->writing = true;
        lock.unlock();

        std::size_t done = 0;
        // False: closed, or a full device: nothing more will go.
        const bool ok = writeWhole(shared->fd, piece.data(), piece.size(), &done);

        lock.lock();
        shared->writing = false;
        shared->queued -= piece.size();
        if (!ok) {
            shared->failed = true;
            shared->dropped += piece.size() - done + shared->queued;
            shared->queue.clear();
            shared->queued = 0;
        }
        shared->changed.notify_all();
    }
}

bool StreamWriter::finish(std::chrono::milliseconds limit, const CancelSignal* cancel)
{
    finished_ = true;
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(shared_->mutex);
    // Wake now and then to look at the cancel signal.
    while ((!shared_->queue.empty() || shared_->writing) && !shared_->failed &&
           std::chrono::steady_clock::now() < giveUp && !(cancel && cancel->triggered()))
        shared_->changed.wait_for(lock, std::chrono::milliseconds(20));
    const bool all = shared_->queue.empty() && !shared_->writing && !shared_->failed;
    shared_->dropped += shared_->queued;
    shared_->queue.clear();
    shared_->queued = 0;
    shared_->stopping = true;
    shared_->changed.notify_all();
    const bool blocked = shared_->writing;
    lock.unlock();
    if (thread_.joinable()) {
        if (blocked)
            thread_.detach();  // stuck in write(): it ends with the process
        else
            thread_.join();
    }
    return all;
}

std::size_t StreamWriter::dropped() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

}  // namespace tavrin
