// A recording of live view: every whole frame, as it arrives, written to a
// video file through a FrameStream (Matroska: every pixel's colour kept, or
// a JPEG target's JPEGs as they came), and what the window says of it. The
// stream writes on a thread of its own: adding a frame copies it into the
// stream's queue and returns.
//
//   std::string why;
//   auto recording = Recording::start("clip.mkv", FrameStream::Kind::Pixels, &why);
//   recording->add(picture, rawFrame, arrivedAt, &why);   // each frame shown in live view
//   recording->finish(&why);                    // the file's last bytes, checked
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/frame.h"
#include "capture/raw_frame.h"
#include "stream/frame_stream.h"

namespace tavrin {

class Recording {
public:
    using Clock = std::chrono::steady_clock;

    // The file at `path` opened for a recording (created, or opened as it
    // is and emptied only at the first frame) of
    // frames of `kind`. nullptr with the reason in `error`.
    static std::unique_ptr<Recording> start(const std::string& path, FrameStream::Kind kind, std::string* error);
    // Without finish(): what still waits is not written.
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The next frame, which arrived at `arrived`: its picture and the bytes
    // it came as (the JPEG a Kind::Jpeg recording keeps). Its time in the
    // file is counted from the first frame's. False with the reason in
    // `error` when it cannot join the file: another size than the first
    // frame's, or the stream has failed (a full disk, a refused write). The
    // recording is over then; finish() still closes the file.
    bool add(const Frame& picture, const RawFrame& sent, Clock::time_point arrived, std::string* error);
    // Writes what still waits and closes the file, waiting at most
    // `longest` for the disk. False with the reason when a frame or the
    // file's end could not be written. Once only.
    // (The window waits while it finishes: a reader that takes nothing
    // holds it for `longest` at most.)
    bool finish(std::string* error, std::chrono::milliseconds longest = std::chrono::seconds(5));

    const std::string& path() const { return path_; }
    // After finish(): what a recording that got no frame left at its name
    // (an earlier file as it was, none made, ...; the reason when a file it
    // made could not be removed).
    LeftBehind leftBehind(std::string* reason = nullptr) const { return stream_->leftBehind(reason); }
    // Frames taken so far (after finish(): those the file holds whole).
    std::uint64_t frames() const;
    // The time from the first frame to the latest.
    std::chrono::nanoseconds length() const { return length_; }
    bool finished() const { return finished_; }

private:
    Recording(std::unique_ptr<FrameStream> stream, std::string path);

    std::unique_ptr<FrameStream> stream_;
    std::string path_;
    std::uint64_t taken_ = 0;
    Clock::time_point first_{};
    std::chrono::nanoseconds length_{0};
    int width_ = 0, height_ = 0;
    bool finished_ = false;
};

// A recording's time as a person reads it: "0:41", "12:05", "1:02:03"
// (whole seconds, rounded down).
std::string recordingTime(std::chrono::nanoseconds length);
// The label beside Record: "Recording:", the frames and their time, one a
// line; "Recorded:" once the recording is over.
std::string recordingLabel(bool running, std::uint64_t frames, std::chrono::nanoseconds length);

}  // namespace tavrin
