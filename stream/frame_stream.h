// Frames written one after another, as they arrive, into a stream that
// video tools read without being told anything: ffmpeg, ffplay and
// GStreamer, from a file or from a pipe.
//
//   std::string why;
//   auto stream = FrameStream::open("-", FrameStream::Kind::Pixels, &why);   // "-": standard output
//   stream->writePicture(picture, sinceStart, &why);    // every frame, as it comes
//   stream->finish(&why);                               // the last write and flush, checked
//
// Every frame is kept whole: Kind::Pixels keeps every pixel's colour
// exactly (no YUV, no compression that loses anything); Kind::Jpeg passes
// a JPEG target's frames through exactly as they arrived. A stream cut off
// at any moment (the program killed, the disk full, the reader gone) stays
// readable up to its last whole frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/frame.h"

namespace tavrin {

class FrameStream {
public:
    enum class Kind : std::uint8_t {
        Pixels,  // each frame's 24-bit colours, uncompressed
        Jpeg,    // each frame's JPEG, byte for byte as the target sent it
    };

    // Opens `path` for the stream ("-": standard output). False (nullptr)
    // with a sentence in `error` that says why, with the system's reason.
    static std::unique_ptr<FrameStream> open(const std::string& path, Kind kind, std::string* error);
    virtual ~FrameStream() = default;

    // One frame, `sinceStart` after the stream's first (its time of
    // arrival). A frame of another size than the first is refused in words.
    // Kind::Pixels only.
    virtual bool writePicture(const Frame& picture, std::chrono::nanoseconds sinceStart, std::string* error) = 0;
    // One JPEG of `width` x `height` pixels, exactly these bytes. Kind::Jpeg only.
    virtual bool writeJpeg(std::span<const std::uint8_t> jpeg, int width, int height,
                           std::chrono::nanoseconds sinceStart, std::string* error) = 0;
    // Writes what is still waiting and ends the stream; every write and the
    // final flush are checked.
    virtual bool finish(std::string* error) = 0;

    virtual Kind kind() const = 0;
    virtual std::uint64_t framesWritten() const = 0;
};

}  // namespace tavrin
