#include "stream/frame_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text_format.h"
#include "stream/matroska.h"
#include "stream/stream_output.h"
#include "stream/texts.h"

namespace tavrin {
namespace {

// What may wait for a slow reader: 64 MiB (small frames: many of them), or
// two frames where two are larger. Never a number of frames whatever
// their size: 32 frames of a large JPEG camera's would be gigabytes.
constexpr std::size_t kMostWaitingBytes = std::size_t(64) << 20;
constexpr std::size_t kLeastWaitingFrames = 2;

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// A piece for the output: the stream's head, or one frame's cluster.
struct Piece {
    std::vector<std::uint8_t> bytes;
    bool frame = false;
};

// What the caller and the writing thread share. The thread keeps it alive:
// a thread that could not be stopped (a write the system does not give
// back) is left behind, and ends with the process.
struct Shared {
    std::unique_ptr<StreamOutput> output;
    std::string name;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> queue;
    std::size_t waitingBytes = 0;   // in the queue and being written
    std::size_t waitingFrames = 0;  // the same, in frames
    bool ending = false;            // finish(): write what waits, then end
    bool ended = false;             // the thread has ended
    std::string failure;            // the first failure, in words; the thread ends on one
    std::atomic<bool> giveUp{false};
    std::atomic<std::uint64_t> written{0};
};

void writeQueued(std::shared_ptr<Shared> shared)
{
    prepareWritingThread();
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] {
            return !shared->queue.empty() || shared->ending || !shared->failure.empty() || shared->giveUp.load();
        });
        if (shared->queue.empty() || !shared->failure.empty() || shared->giveUp.load())
            break;
        Piece piece = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();

        std::string why;
        const bool ok = shared->output->write(piece.bytes, shared->giveUp, &why);

        lock.lock();
        shared->waitingBytes -= piece.bytes.size();
        if (piece.frame)
            --shared->waitingFrames;
        if (ok && piece.frame)
            ++shared->written;
        if (!ok && shared->failure.empty() && !shared->giveUp.load())
            shared->failure = fillText(text::kStreamNotWritten, shared->name, why);
        shared->changed.notify_all();
    }
    // Nothing more will be written: what waits goes.
    shared->queue.clear();
    shared->ended = true;
    shared->changed.notify_all();
}

class QueuedFrameStream final : public FrameStream {
public:
    QueuedFrameStream(Kind kind, std::shared_ptr<Shared> shared, std::thread thread)
        : kind_(kind), shared_(std::move(shared)), thread_(std::move(thread))
    {
    }

    ~QueuedFrameStream() override
    {
        if (finished_)
            return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->giveUp = true;
            shared_->changed.notify_all();
        }
        stopThread();
    }

    bool writePicture(const Frame& picture, std::chrono::nanoseconds sinceStart, std::string* error) override
    {
        if (!acceptable(Kind::Pixels, picture.width, picture.height, error))
            return false;
        const std::size_t colours = picture.pixelCount() * 3;
        if (picture.rgb.size() != colours)
            return failWith(
                error, fillText(text::kStreamFrameBytes, picture.width, picture.height, picture.rgb.size(), colours));
        const std::size_t frameBytes = matroska::rgbFrameBytes(picture.width, picture.height);
        Piece piece{{}, true};
        piece.bytes.reserve(frameBytes + 32);
        matroska::appendClusterHead(piece.bytes, timestampOf(sinceStart), frameBytes);
        matroska::appendRgbRows(piece.bytes, picture);
        return enqueue(matroska::Codec::Rgb24, picture.width, picture.height, std::move(piece), error);
    }

    bool writeJpeg(std::span<const std::uint8_t> jpeg, int width, int height, std::chrono::nanoseconds sinceStart,
                   std::string* error) override
    {
        if (!acceptable(Kind::Jpeg, width, height, error))
            return false;
        if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
            return failWith(error, text::kStreamNotJpeg);
        Piece piece{{}, true};
        piece.bytes.reserve(jpeg.size() + 32);
        matroska::appendClusterHead(piece.bytes, timestampOf(sinceStart), jpeg.size());
        piece.bytes.insert(piece.bytes.end(), jpeg.begin(), jpeg.end());
        return enqueue(matroska::Codec::Jpeg, width, height, std::move(piece), error);
    }

    bool finish(std::string* error, const std::function<bool()>& stopWaiting) override
    {
        if (finished_)
            return finishedWell_ || failWith(error, finishError_);
        finished_ = true;
        std::unique_lock lock(shared_->mutex);
        shared_->ending = true;
        shared_->changed.notify_all();
        while (!shared_->ended) {
            shared_->changed.wait_for(lock, std::chrono::milliseconds(50));
            if (shared_->ended || !stopWaiting)
                continue;
            // Asked without the lock: the caller may ask the stream how it goes.
            lock.unlock();
            const bool stop = stopWaiting();
            lock.lock();
            if (stop && !shared_->ended) {
                if (shared_->failure.empty())
                    shared_->failure = fillText(text::kStreamLeftWaiting, shared_->name, shared_->waitingFrames);
                shared_->giveUp = true;
                shared_->changed.notify_all();
                break;
            }
        }
        lock.unlock();
        const bool stopped = stopThread();
        lock.lock();
        std::string failure = shared_->failure;
        lock.unlock();
        // The last step, unless a write the system never gave back still holds the output.
        std::string why;
        if (stopped && !shared_->output->close(&why) && failure.empty())
            failure = fillText(text::kStreamNotWritten, shared_->name, why);
        if (stopped)
            left_ = shared_->output->leftBehind(&leftReason_);
        finishedWell_ = failure.empty();
        finishError_ = failure;
        return finishedWell_ || failWith(error, failure);
    }

    std::string failure() const override
    {
        std::lock_guard lock(shared_->mutex);
        return shared_->failure;
    }
    Kind kind() const override { return kind_; }
    std::uint64_t framesWritten() const override { return shared_->written.load(); }
    std::uint64_t framesWaiting() const override
    {
        std::lock_guard lock(shared_->mutex);
        return shared_->waitingFrames;
    }
    LeftBehind leftBehind(std::string* reason) const override
    {
        if (reason && left_ == LeftBehind::EmptyFile)
            *reason = leftReason_;
        return left_;
    }
    const std::string& name() const override { return shared_->name; }

private:
    // Whether a frame of this kind and size may join the stream now.
    bool acceptable(Kind kind, int width, int height, std::string* error) const
    {
        if (finished_)
            return failWith(error, text::kStreamFinished);
        if (kind != kind_)
            return failWith(error, kind_ == Kind::Jpeg ? text::kStreamWantsJpeg : text::kStreamWantsPixels);
        if (width <= 0 || height <= 0)
            return failWith(error, fillText(text::kStreamEmptyFrame, width, height));
        if (started_ && (width != width_ || height != height_))
            return failWith(error, fillText(text::kStreamOtherSize, width, height, width_, height_));
        std::lock_guard lock(shared_->mutex);
        if (!shared_->failure.empty())
            return failWith(error, shared_->failure);
        return true;
    }

    // In the stream's units (microseconds), each later than the one before.
    std::uint64_t timestampOf(std::chrono::nanoseconds sinceStart)
    {
        const auto ns = std::max<std::int64_t>(sinceStart.count(), 0);
        std::uint64_t at = std::uint64_t(ns) / matroska::kTimestampScaleNs;
        if (anyTimestamp_ && at <= lastTimestamp_)
            at = lastTimestamp_ + 1;
        anyTimestamp_ = true;
        lastTimestamp_ = at;
        return at;
    }

    // Queues the frame (after the stream's head, with the first one), or
    // fails the stream when the reader is too far behind.
    bool enqueue(matroska::Codec codec, int width, int height, Piece frame, std::string* error)
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->failure.empty())
            return failWith(error, shared_->failure);
        const std::size_t most = std::max(kMostWaitingBytes, kLeastWaitingFrames * frame.bytes.size());
        if (shared_->waitingBytes + frame.bytes.size() > most) {
            shared_->failure = fillText(text::kStreamFellBehind, shared_->name, shared_->waitingFrames,
                                        (shared_->waitingBytes + (std::size_t(1) << 19)) >> 20);
            // The frame being written is cut short too: the reader may not
            // read again for a long time, and the stream ends anyway.
            shared_->giveUp = true;
            shared_->changed.notify_all();
            return failWith(error, shared_->failure);
        }
        if (!started_) {
            started_ = true;
            width_ = width;
            height_ = height;
            Piece head{matroska::streamHead(codec, width, height), false};
            shared_->waitingBytes += head.bytes.size();
            shared_->queue.push_back(std::move(head));
        }
        shared_->waitingBytes += frame.bytes.size();
        ++shared_->waitingFrames;
        shared_->queue.push_back(std::move(frame));
        shared_->changed.notify_all();
        return true;
    }

    // Waits for the thread to end. A thread still inside a write a few
    // seconds after it was told to give up (Windows, where a pipe's write
    // cannot be interrupted) is left to end with the process: false then.
    bool stopThread()
    {
        if (!thread_.joinable())
            return true;
        std::unique_lock lock(shared_->mutex);
        const bool ended = shared_->changed.wait_for(lock, std::chrono::seconds(3), [&] { return shared_->ended; });
        lock.unlock();
        if (!ended) {
            thread_.detach();
            return false;
        }
        thread_.join();
        return true;
    }

    Kind kind_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool started_ = false;  // the head is queued, and the size is known
    int width_ = 0, height_ = 0;
    bool anyTimestamp_ = false;
    std::uint64_t lastTimestamp_ = 0;
    bool finished_ = false;
    bool finishedWell_ = false;
    std::string finishError_;
    LeftBehind left_ = LeftBehind::Stream;
    std::string leftReason_;  // why an EmptyFile could not be removed
};

}  // namespace

std::unique_ptr<FrameStream> FrameStream::open(const std::string& path, Kind kind, std::string* error,
                                               bool waitForReader)
{
    std::unique_ptr<StreamOutput> output = StreamOutput::open(path, error, waitForReader);
    if (!output)
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->name = output->shownName();
    shared->output = std::move(output);
    std::thread thread;
    try {
        thread = std::thread(writeQueued, shared);
    } catch (const std::system_error& e) {
        failWith(error, fillText(text::kStreamCannotOpen, shared->name, e.what()));
        return nullptr;
    }
    return std::make_unique<QueuedFrameStream>(kind, std::move(shared), std::move(thread));
}

std::string frameCount(std::uint64_t frames)
{
    return frames == 1 ? std::string(text::kOneFrame) : fillText(text::kFrames, frames);
}

}  // namespace tavrin
