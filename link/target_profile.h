// What the target on the other end of the line is: its line, its requests
// and the frame it answers with. Everything that depends on the target's
// kind (frame size, pixel and palette format, request and sync bytes, row
// order, line rate and format) reads it from here.
//
//   TargetProfile p = vgaTarget();           // the default: 640 x 480 indices at 3,000,000 baud
//   p.screenBytes();                         // 307,200
//   p.bytesPerSecond();                      // 300,000 (10 bits a byte on the wire)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_port.h"

namespace tavrin {

// How a pixel is sent. Rows start on a byte boundary; within a byte the
// leftmost pixel is in the most significant bits.
enum class PixelFormat : std::uint8_t {
    Indexed8,  // one palette index a byte
    Indexed4,  // two palette indices a byte, the left pixel in the high nibble
    Mono1,     // eight pixels a byte, the leftmost in bit 7; 1 is white, 0 black
    Gray8,     // one grey level a byte, 0 black, 255 white
    Rgb332,    // red in bits 7-5, green in bits 4-2, blue in bits 1-0
    Rgb565le,  // 16 bits, low byte first: red in bits 15-11, green 10-5, blue 4-0
    Rgb565be,  // the same, high byte first
    Rgb888,    // three bytes: red, green, blue
    Bgr888,    // three bytes: blue, green, red
    Jpeg,      // each frame one JPEG, its length and size its own (a camera)
};

// How a palette entry of an indexed format is sent. PaletteFormat::Rgb lives
// in its enum's scope and hides nothing, but GCC's -Wshadow names it when
// base/frame.h's tavrin::Rgb was declared first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class PaletteFormat : std::uint8_t {
    Bgrx,      // 4 bytes: blue, green, red, unused
    Rgb,       // 3 bytes: red, green, blue
    Bgr,       // 3 bytes: blue, green, red
    Rgb565le,  // 2 bytes, low byte first, as the pixel format of that name
};
#pragma GCC diagnostic pop

enum class RowOrder : std::uint8_t { TopDown, BottomUp };

// What a frame of variable length (a JPEG) may carry before its first
// byte: its byte count, in 2 or 4 bytes, either byte order; or nothing,
// when the frame's own structure tells where it ends.
enum class LengthPrefix : std::uint8_t { None, U32le, U32be, U16le, U16be };

// The character format on the wire; always 8 data bits.
enum class LineFormat : std::uint8_t { N1, E1, O1, N2 };

// The bounds every profile keeps, so that no frame or buffer is absurd.
inline constexpr int kMaxFrameSide = 4096;  // pixels, each of width and height
inline constexpr std::uint32_t kMinBaudRate = 300;
inline constexpr std::uint32_t kMaxBaudRate = 100000000;
inline constexpr std::size_t kMaxRequestBytes = 16;  // a request, and the sync marker
inline constexpr std::size_t kMaxNameLength = 64;
// The most bytes one JPEG frame may hold (max-bytes): a frame that goes on
// past it is refused, not waited for. 4 MiB by default: a 2 MP camera's
// JPEGs at high quality stay well below it.
inline constexpr std::size_t kDefaultMaxFrameBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMinMaxFrameBytes = 1024;
inline constexpr std::size_t kMaxMaxFrameBytes = 256 * 1024 * 1024;

// How long the first byte of an answer may take after its request (or, for
// a target that streams, after the capture began): a target may render its
// frame before it sends the first byte. After the first byte, the silence
// limit applies. 6.5 s: the slowest first byte a driver's read time-outs
// let through for a 640-byte row (10 ms a byte and 50 ms, 6.45 s).
inline constexpr std::chrono::milliseconds kDefaultFirstByteWait{6500};
inline constexpr std::chrono::milliseconds kShortestFirstByteWait{50};
inline constexpr std::chrono::milliseconds kLongestFirstByteWait{3600 * 1000};

struct TargetProfile {
    std::string name;
    // Pixels. A JPEG target's frames carry their own size: 0 x 0 takes each
    // frame's; a size given is what every frame must have.
    int width = 0, height = 0;
    PixelFormat format = PixelFormat::Indexed8;
    PaletteFormat paletteFormat = PaletteFormat::Bgrx;  // indexed formats only
    // Written to ask for the screen; empty: the target streams frames
    // unasked, each found by its sync bytes.
    std::vector<std::uint8_t> screenRequest;
    // Written, after the screen has arrived, to ask for the palette (indexed
    // formats). Empty: the palette follows the screen in the same answer.
    std::vector<std::uint8_t> paletteRequest;
    // Precede every screen answer; empty: the answer starts with the screen.
    std::vector<std::uint8_t> sync;
    RowOrder rows = RowOrder::TopDown;
    std::uint32_t baudRate = 0;
    LineFormat line = LineFormat::N1;
    std::chrono::milliseconds firstByteWait = kDefaultFirstByteWait;
    // A JPEG target's frames: what comes before each JPEG (after the sync
    // marker), and the most bytes one may hold.
    LengthPrefix length = LengthPrefix::None;
    std::size_t maxBytes = kDefaultMaxFrameBytes;

    bool operator==(const TargetProfile&) const = default;

    // Bits a pixel takes on the wire; 0 for a JPEG, whose frames are as long as they are.
    int bitsPerPixel() const;
    // A frame's length is its own (a JPEG): found by its structure or its
    // length prefix, at most maxBytes.
    bool variableLength() const { return format == PixelFormat::Jpeg; }
    // Every frame must have the size the profile gives (always, for a
    // format of fixed length).
    bool sizeFixed() const { return width > 0 && height > 0; }
    std::size_t lengthPrefixBytes() const;
    bool indexed() const { return format == PixelFormat::Indexed8 || format == PixelFormat::Indexed4; }
    bool streams() const { return screenRequest.empty(); }
    // Bytes of one row on the wire; a row begins on a byte boundary. (0 for a JPEG.)
    std::size_t rowBytes() const { return (std::size_t(width) * std::size_t(bitsPerPixel()) + 7) / 8; }
    // A screen's bytes; for a JPEG the most a frame may hold (with its
    // length prefix), what buffers and searches are bounded by.
    std::size_t screenBytes() const
    {
        return variableLength() ? lengthPrefixBytes() + maxBytes : rowBytes() * std::size_t(height);
    }
    // 2^bits entries for an indexed format; none for the others.
    int paletteEntries() const { return indexed() ? 1 << bitsPerPixel() : 0; }
    std::size_t paletteEntryBytes() const;
    std::size_t paletteBytes() const { return std::size_t(paletteEntries()) * paletteEntryBytes(); }
    // The palette is asked for on its own, after the screen.
    bool asksForPalette() const { return indexed() && !paletteRequest.empty(); }
    // The bytes one screen answer holds after its sync marker: the screen,
    // and the palette when it comes in the same answer.
    std::size_t screenAnswerBytes() const { return screenBytes() + (asksForPalette() ? 0 : paletteBytes()); }

    // Bits a byte takes on the wire: start, 8 data, parity, stop bits.
    int bitsPerCharacter() const;
    double bytesPerSecond() const { return baudRate / double(bitsPerCharacter()); }
    // The seconds a whole frame (requests, sync, screen and palette) takes
    // on the wire; for a JPEG, the longest one can take.
    double wireSeconds() const;
    Parity parity() const;
    StopBits stopBits() const;
};

// The VGA target, the default that needs no option: 640 x 480 indices, the
// 256-entry palette as blue, green, red, unused; "5" (0x35) asks for the
// screen, "A" (0x41) for the palette; 3,000,000 baud, 8N1.
inline constexpr int kVgaWidth = 640;
inline constexpr int kVgaHeight = 480;
inline constexpr std::uint32_t kVgaBaudRate = 3000000;
inline constexpr std::uint8_t kVgaScreenRequest = 0x35;
inline constexpr std::uint8_t kVgaPaletteRequest = 0x41;
inline constexpr char kVgaTargetName[] = "vga";
const TargetProfile& vgaTarget();
// Whether `p` asks for and describes the VGA target's screen (its line rate
// and time-outs aside), which the status texts call "VGA Screen".
bool describesVgaScreen(const TargetProfile& p);

// The words profiles use for each value, and back. The parsers return false
// for a word they do not know.
std::string_view pixelFormatName(PixelFormat f);
bool parsePixelFormat(std::string_view word, PixelFormat* f);
std::string_view paletteFormatName(PaletteFormat f);
bool parsePaletteFormat(std::string_view word, PaletteFormat* f);
std::string_view rowOrderName(RowOrder r);
bool parseRowOrder(std::string_view word, RowOrder* r);
std::string_view lineFormatName(LineFormat l);
bool parseLineFormat(std::string_view word, LineFormat* l);
std::string_view lengthPrefixName(LengthPrefix l);
bool parseLengthPrefix(std::string_view word, LengthPrefix* l);
// The most bytes a length prefix of this form can say: 65,535 for a
// 16-bit one; 0 for one that bounds nothing below max-bytes' own limit.
std::size_t lengthPrefixMost(LengthPrefix l);
// "indexed8, indexed4, ...": what each key allows, for messages and help.
std::string pixelFormatNames();
std::string paletteFormatNames();
std::string rowOrderNames();
std::string lineFormatNames();
std::string lengthPrefixNames();

// Request and sync bytes in hex: "35", "0x35", "2A 52 44 59 2A", "2a,52",
// or "none" (no bytes). False for anything else, with what is wrong in
// `why`: a word that is no hex byte, or more than kMaxRequestBytes bytes.
bool parseHexBytes(std::string_view text, std::vector<std::uint8_t>* bytes, std::string* why);
// "35", "2A 52 44 59 2A", "none".
std::string hexBytesText(const std::vector<std::uint8_t>& bytes);

// A time as seconds, as few digits as it needs: "6.5", "10", "0.25".
std::string secondsText(std::chrono::milliseconds time);

// "320x240 rgb565le, 921,600 baud 8N1, request 35": one line for listings.
std::string profileSummary(const TargetProfile& p);

}  // namespace tavrin
