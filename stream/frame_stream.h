// Frames written one after another, as they arrive, into a stream that
// video tools read without being told anything: ffmpeg, ffplay and
// GStreamer, from a file or from a pipe.
//
//   std::string why;
//   auto stream = FrameStream::open("-", FrameStream::Kind::Pixels, &why);   // "-": standard output
//   stream->writePicture(picture, sinceStart, &why);    // every frame, as it comes
//   stream->finish(&why);                               // the last write and flush, checked
//
// The stream is Matroska (.mkv) with one video track: Kind::Pixels keeps
// every pixel's colour exactly (uncompressed 24-bit RGB, no YUV, nothing
// lost); Kind::Jpeg passes a JPEG target's frames through exactly as they
// arrived (MJPEG). Each frame is a cluster of its own, and nothing is
// written after the frames, so a stream cut off at any byte (the program
// killed, the disk full, the reader gone) stays readable up to its last
// whole frame. The stream's head is written with its first frame, which
// gives every frame its size: a stream that never had a frame is empty.
//
// The caller never waits for the reader: each frame is queued for a thread
// of the stream's own, which writes it. When the reader falls behind by
// more than 64 MiB (or two frames, where two are larger), the stream fails, in words,
// rather than drop a frame; so does a reader that went away (a closed pipe
// is an error, never a SIGPIPE), a full disk, any failed write. The next
// write, or finish(), says why. Every call is from one thread at a time.
//
// The path: "-" is standard output (anything but a terminal); otherwise a
// regular file or a named pipe (open() waits until a program opens it to
// read). A folder, device or socket is refused. A file is made, or opened
// as it is: an earlier file is emptied only just before the first frame's
// bytes, so a stream that never had a frame leaves it as it was, and one
// that this stream made is removed again by finish() (leftBehind() says
// which). On Linux a symbolic link is followed only to a regular file, and
// never by the open that creates (stream_output.h says how).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/frame.h"
#include "stream/left_behind.h"

namespace tavrin {

class FrameStream {
public:
    enum class Kind : std::uint8_t {
        Pixels,  // each frame's 24-bit colours, uncompressed
        Jpeg,    // each frame's JPEG, byte for byte as the target sent it
    };

    // Opens `path` for the stream ("-": standard output). nullptr with a
    // sentence in `error` that says why, with the system's reason. A named
    // pipe no program reads yet is waited on; with `waitForReader` false
    // (a window, which must not stop answering), it is refused in words.
    static std::unique_ptr<FrameStream> open(const std::string& path, Kind kind, std::string* error,
                                             bool waitForReader = true);
    // Without finish(): stops at once; what still waits is not written.
    virtual ~FrameStream() = default;

    // One frame, `sinceStart` after the stream's start (its time of
    // arrival; timestamps are kept to the microsecond, and each is made
    // later than the one before). A frame of another size than the first
    // is refused in words, and the stream goes on. False with the reason in
    // `error`; once the stream has failed, every later write says why.
    // Kind::Pixels only.
    virtual bool writePicture(const Frame& picture, std::chrono::nanoseconds sinceStart, std::string* error) = 0;
    // One JPEG of `width` x `height` pixels, exactly these bytes. Kind::Jpeg only.
    virtual bool writeJpeg(std::span<const std::uint8_t> jpeg, int width, int height,
                           std::chrono::nanoseconds sinceStart, std::string* error) = 0;
    // Writes what still waits and ends the stream: every write and the
    // final flush (fsync for a regular file) and close are checked. Waits
    // for a slow reader for as long as it takes, unless `stopWaiting`
    // (asked every 50 ms or so; it may ask framesWritten() and
    // framesWaiting() how the wait goes) says to stop: then what waits is
    // left unwritten, and finish() says so. True when every frame was written.
    virtual bool finish(std::string* error, const std::function<bool()>& stopWaiting = {}) = 0;

    // Why the stream failed (a write, the reader, or finish() gave up), in
    // the words the next write would say; empty while it is well. Once it
    // has failed, no frame can join it. A frame that was only refused
    // (another size) leaves it well.
    virtual std::string failure() const = 0;
    virtual Kind kind() const = 0;
    // Frames the output has taken whole.
    virtual std::uint64_t framesWritten() const = 0;
    // Frames taken by a write but not yet by the output (queued, or being written).
    virtual std::uint64_t framesWaiting() const = 0;
    // After finish(): what the stream left at its name (Stream before, or
    // when the output could not be closed); `reason` as LeftBehind says.
    virtual LeftBehind leftBehind(std::string* reason = nullptr) const = 0;
    // What the stream goes to, as its messages name it: the path, or "standard output".
    virtual const std::string& name() const = 0;
};

// A count of frames as a person reads it: "1 frame", "123 frames".
std::string frameCount(std::uint64_t frames);

}  // namespace tavrin
