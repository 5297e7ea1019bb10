// The bytes of a Matroska stream of one video track, as live streams have
// them: the EBML header, a Segment of unknown size (it ends where the
// stream ends), the track's description, then one Cluster a frame, each
// with its size, holding the frame's time and the frame as one SimpleBlock.
// A reader that meets the end of the stream anywhere has every frame before
// the cluster it was in; nothing later in the stream (no index, no
// duration) is needed to read the ones before.
//
//   std::vector<std::uint8_t> out = matroska::streamHead(matroska::Codec::Rgb24, 640, 480);
//   matroska::appendClusterHead(out, timestamp, matroska::rgbFrameBytes(640, 480));
//   matroska::appendRgbRows(out, frame);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/frame.h"

namespace tavrin::matroska {

enum class Codec : std::uint8_t {
    // V_UNCOMPRESSED with the ColourSpace FourCC "RGB" 24: red, green, blue
    // a pixel, rows from the top down. Each row is padded with zero bytes
    // to a multiple of 4: GStreamer's raw RGB has rows of that stride, and
    // ffmpeg's raw video decoder takes rows so padded where the frame's
    // bytes say so (and unpadded ones too).
    Rgb24,
    // V_MJPEG: each frame one whole JPEG (baseline or progressive, as sent).
    Jpeg,
};

// Timestamps count microseconds (TimestampScale 1000 ns).
inline constexpr std::uint64_t kTimestampScaleNs = 1000;

// The EBML header, the Segment's start, its Info and its Tracks.
std::vector<std::uint8_t> streamHead(Codec codec, int width, int height);

// A row's bytes in the stream: width x 3, padded to a multiple of 4.
std::size_t rgbRowBytes(int width);
// A frame's bytes in the stream.
std::size_t rgbFrameBytes(int width, int height);

// The Cluster's start for a frame of `frameBytes` bytes at `timestamp`: its
// ID and size, its Timestamp, and the SimpleBlock's ID, size and header
// (track 1, relative time 0, a key frame). The frame's bytes follow.
void appendClusterHead(std::vector<std::uint8_t>& out, std::uint64_t timestamp, std::size_t frameBytes);

// The frame's rows as Codec::Rgb24 has them, padding included.
void appendRgbRows(std::vector<std::uint8_t>& out, const Frame& frame);

}  // namespace tavrin::matroska
