/*
 * Passes live frames to a FrameStream while tracking their count, size and time span. start opens
 * the stream, add hands over one frame at a time, and finish closes it; from then on add refuses
 * frames and the count comes from the stream.
 */
#include "dialog/recording.h"

#include <algorithm>
#include <cstdio>

#include "base/text_format.h"
#include "dialog/texts.h"
#include "stream/texts.h"

namespace tavrin {

std::unique_ptr<Recording> Recording::start(const std::string& path, FrameStream::Kind kind, std::string* error)
{
    // The window must go on answering: a named pipe nobody reads yet is
    // refused, not waited on.
    std::unique_ptr<FrameStream> stream = FrameStream::open(path, kind, error, false);
    if (!stream)
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Recording>(new Recording(std::move(stream), path));
}

Recording::Recording(std::unique_ptr<FrameStream> stream, std::string path)
    : stream_(std::move(stream)), path_(std::move(path))
{
}

Recording::~Recording() = default;

bool Recording::add(const Frame& picture, const RawFrame& sent, Clock::time_point arrived, std::string* error)
{
    if (finished_) {
        *error = text::kStreamFinished;
        return false;
    }
    // The first frame sets time zero and the size that later frames must match. `taken_` rises
    // only after a successful write, so if this one fails the next call sets them again.
    if (taken_ == 0) {
        first_ = arrived;
        width_ = picture.width;
        height_ = picture.height;
    } else if (picture.width != width_ || picture.height != height_) {
        // Said here rather than by the stream, which would go on: a recording
        // of one size ends where the frames change.
        *error = fillText(text::kRecordingOtherSize, picture.width, picture.height, width_, height_);
        return false;
    }
    const auto sinceStart = std::chrono::duration_cast<std::chrono::nanoseconds>(arrived - first_);
    const bool written =
        stream_->kind() == FrameStream::Kind::Jpeg
            ? stream_->writeJpeg({sent.screen.data(), sent.screenArrived}, picture.width, picture.height, sinceStart,
                                 error)
            : stream_->writePicture(picture, sinceStart, error);
    if (!written)
        return false;
    ++taken_;
    // The maximum keeps the length from shrinking if a frame carries an earlier arrival time than
    // one before it.
    length_ = std::max(length_, sinceStart);
    return true;
}

bool Recording::finish(std::string* error, std::chrono::milliseconds longest)
{
    // A repeated call leaves `error` untouched and returns true, whatever the first call returned.
    if (finished_)
        return true;
    finished_ = true;
    // The deadline is fixed once, so `longest` bounds the whole wait rather than each check of it.
    const Clock::time_point giveUp = Clock::now() + longest;
    return stream_->finish(error, [giveUp] { return Clock::now() >= giveUp; });
}

std::uint64_t Recording::frames() const
{
    // Accepted frames may still be queued, so `taken_` can exceed what finally reaches the file.
    return finished_ ? stream_->framesWritten() : taken_;
}

std::string recordingTime(std::chrono::nanoseconds length)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
    char text[48];
    // For 3723 seconds: 3723 / 3600 is 1, 62 % 60 is 2 and 3723 % 60 is 3, giving "1:02:03".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string recordingLabel(bool running, std::uint64_t frames, std::chrono::nanoseconds length)
{
    return fillText(running ? text::kRecordingLabel : text::kRecordedLabel, frameCount(frames), recordingTime(length));
}

}  // namespace tavrin
