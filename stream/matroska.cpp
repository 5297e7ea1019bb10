#include "stream/matroska.h"

#include <cstring>
#include <string_view>

namespace tavrin::matroska {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Element IDs, with their length markers as they are written.
constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kEbmlVersion = 0x4286;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kDocTypeVersion = 0x4287;
constexpr std::uint32_t kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kMuxingApp = 0x4D80;
constexpr std::uint32_t kWritingApp = 0x5741;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackUid = 0x73C5;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kFlagLacing = 0x9C;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kColourSpace = 0x2EB524;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;

// A size of unknown length: eight bytes, every value bit set. The Segment
// has it, so a stream needs no size written once it has ended.
constexpr std::uint8_t kUnknownSize[8] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int idLength(std::uint32_t id)
{
    return id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
}

void appendId(Bytes& out, std::uint32_t id)
{
    for (int i = idLength(id) - 1; i >= 0; --i)
        out.push_back(std::uint8_t(id >> (8 * i)));
}

// A size in the fewest bytes: the first byte's leading 1 bit says how many
// follow. A value whose bits would all be 1 takes one byte more (all ones
// means "unknown").
int sizeLength(std::uint64_t size)
{
    int length = 1;
    while (length < 8 && size >= (std::uint64_t(1) << (7 * length)) - 1)
        ++length;
    return length;
}

void appendSize(Bytes& out, std::uint64_t size)
{
    const int length = sizeLength(size);
    const std::uint64_t marked = size | (std::uint64_t(1) << (7 * length));
    for (int i = length - 1; i >= 0; --i)
        out.push_back(std::uint8_t(marked >> (8 * i)));
}

// An unsigned integer element: big-endian, in the fewest bytes (one at least).
int uintLength(std::uint64_t value)
{
    int length = 1;
    while (length < 8 && (value >> (8 * length)) != 0)
        ++length;
    return length;
}

void appendUint(Bytes& out, std::uint32_t id, std::uint64_t value)
{
    appendId(out, id);
    const int length = uintLength(value);
    appendSize(out, std::uint64_t(length));
    for (int i = length - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

void appendBytes(Bytes& out, std::uint32_t id, std::string_view bytes)
{
    appendId(out, id);
    appendSize(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendMaster(Bytes& out, std::uint32_t id, const Bytes& children)
{
    appendId(out, id);
    appendSize(out, children.size());
    out.insert(out.end(), children.begin(), children.end());
}

}  // namespace

Bytes streamHead(Codec codec, int width, int height)
{
    Bytes out;
    Bytes ebml;
    appendUint(ebml, kEbmlVersion, 1);
    appendUint(ebml, kEbmlReadVersion, 1);
    appendUint(ebml, kEbmlMaxIdLength, 4);
    appendUint(ebml, kEbmlMaxSizeLength, 8);
    appendBytes(ebml, kDocType, "matroska");
    // SimpleBlock came with version 2.
    appendUint(ebml, kDocTypeVersion, 2);
    appendUint(ebml, kDocTypeReadVersion, 2);
    appendMaster(out, kEbml, ebml);

    appendId(out, kSegment);
    out.insert(out.end(), std::begin(kUnknownSize), std::end(kUnknownSize));

    Bytes info;
    appendUint(info, kTimestampScale, kTimestampScaleNs);
    appendBytes(info, kMuxingApp, "Tavrin");
    appendBytes(info, kWritingApp, "Tavrin");
    appendMaster(out, kInfo, info);

    Bytes video;
    appendUint(video, kPixelWidth, std::uint64_t(width));
    appendUint(video, kPixelHeight, std::uint64_t(height));
    if (codec == Codec::Rgb24)
        appendBytes(video, kColourSpace, std::string_view("RGB\x18", 4));
    Bytes track;
    appendUint(track, kTrackNumber, 1);
    appendUint(track, kTrackUid, 1);
    appendUint(track, kTrackType, 1);  // video
    appendUint(track, kFlagLacing, 0);
    appendBytes(track, kCodecId, codec == Codec::Rgb24 ? "V_UNCOMPRESSED" : "V_MJPEG");
    appendMaster(track, kVideo, video);
    Bytes tracks;
    appendMaster(tracks, kTrackEntry, track);
    appendMaster(out, kTracks, tracks);
    return out;
}

std::size_t rgbRowBytes(int width)
{
    return (std::size_t(width) * 3 + 3) & ~std::size_t(3);
}

std::size_t rgbFrameBytes(int width, int height)
{
    return rgbRowBytes(width) * std::size_t(height);
}

namespace {

// The block's header: track number 1 (one byte, as a size is written),
// the time relative to the cluster's (0, two bytes), and its flags (a key
// frame; every frame here is one).
constexpr std::uint8_t kBlockHeader[4] = {0x81, 0x00, 0x00, 0x80};

std::size_t timestampElementBytes(std::uint64_t timestamp)
{
    return std::size_t(idLength(kTimestamp)) + 1 + std::size_t(uintLength(timestamp));
}

}  // namespace

void appendClusterHead(Bytes& out, std::uint64_t timestamp, std::size_t frameBytes)
{
    const std::size_t block = sizeof kBlockHeader + frameBytes;
    const std::size_t inside =
        timestampElementBytes(timestamp) + std::size_t(idLength(kSimpleBlock)) + std::size_t(sizeLength(block)) + block;
    appendId(out, kCluster);
    appendSize(out, inside);
    appendUint(out, kTimestamp, timestamp);
    appendId(out, kSimpleBlock);
    appendSize(out, block);
    out.insert(out.end(), std::begin(kBlockHeader), std::end(kBlockHeader));
}

void appendRgbRows(Bytes& out, const Frame& frame)
{
    const std::size_t row = frame.rowBytes();
    const std::size_t padded = rgbRowBytes(frame.width);
    const std::size_t at = out.size();
    out.resize(at + padded * std::size_t(frame.height), 0);
    std::uint8_t* to = out.data() + at;
    for (int y = 0; y < frame.height; ++y, to += padded)
        std::memcpy(to, frame.row(y), row);
}

}  // namespace tavrin::matroska
