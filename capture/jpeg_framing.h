// Where a JPEG that arrives byte by byte ends, by its own structure: from
// SOI (FF D8) marker by marker, each segment by its length, through the
// entropy-coded data of every scan (where FF 00 is a stuffed byte and FF D0
// to FF D7 restart markers, and fill bytes FF may come before any marker),
// to EOI (FF D9). An FF D9 inside an APP or COM segment, or inside any
// segment's data, is no end; nor is any byte pair of the entropy-coded data.
//
//   JpegFraming framing(maxBytes);
//   std::size_t used = framing.feed(bytes, n);   // bytes after EOI are not used
//   if (framing.state() == JpegFraming::State::Complete) ... framing.width(), framing.height()
//   if (framing.state() == JpegFraming::State::Broken) ... framing.why()
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin {

class JpegFraming {
public:
    enum class State : std::uint8_t {
        NeedMore,  // not at its end yet
        Complete,  // EOI came; bytes() is the whole JPEG
        Broken,    // not a JPEG, or one that cannot end well; why() says how
    };

    // A JPEG longer than `maxBytes` is Broken.
    explicit JpegFraming(std::size_t maxBytes);

    // Takes the next `count` bytes of the JPEG, from its first (SOI), in
    // pieces of any size. Returns how many belong to it: all of them while it
    // goes on, those up to and with EOI when it ends there, those before the
    // byte that broke it when it is broken (a length that runs past maxBytes
    // breaks it at once, at the length's second byte). Once Complete or
    // Broken, takes none.
    std::size_t feed(const std::uint8_t* bytes, std::size_t count);

    State state() const { return state_; }
    // What is wrong with a Broken JPEG, in words, with the offset and the
    // bytes: "the JPEG has no SOI (FF D8) at its start; it starts with 47", ...
    const std::string& why() const { return why_; }
    // The bytes taken so far; once Complete, the JPEG's length; once
    // Broken, the offset of the byte that broke it.
    std::size_t bytes() const { return taken_; }
    // The size its frame header (SOF) gives; 0 before that has come.
    int width() const { return width_; }
    int height() const { return height_; }
    // The fewest bytes that must still come before it can be Complete
    // (the rest of a marker or segment, and EOI): a reader may ask for this
    // many without taking a byte after the JPEG's end. Never more than
    // maxBytes less bytes(). 0 once Complete or Broken.
    std::size_t bytesDue() const;

private:
    // Where in the JPEG's structure the next byte falls.
    enum class Phase : std::uint8_t {
        Soi0,        // the FF of SOI
        Soi1,        // the D8 of SOI
        Marker,      // the FF that begins the next marker
        MarkerCode,  // after an FF: the marker's code, or another fill FF
        Length0,     // the high byte of a segment's length
        Length1,     // its low byte
        Body,        // the rest of the segment
        Entropy,     // a scan's entropy-coded data
        EntropyFF,   // an FF in it: a stuffed byte, a restart marker, fill, or a marker
    };

    // Takes one byte by the structure; false (and Broken) when it cannot belong.
    bool takeOne(std::uint8_t byte);
    void takeMarkerCode(std::uint8_t code);
    void takeLength();
    void takeFrameHeaderByte(std::uint8_t byte);
    void endSegment();
    std::size_t takeEntropy(const std::uint8_t* bytes, std::size_t count);
    void breakWith(std::string why);
    std::string tooLong() const;
    std::string previousSegment() const;

    State state_ = State::NeedMore;
    Phase phase_ = Phase::Soi0;
    std::string why_;
    std::size_t maxBytes_;
    std::size_t taken_ = 0;
    int width_ = 0, height_ = 0;
    bool sawFrameHeader_ = false, sawScan_ = false;
    // The marker being read: its code, the offset of its FF, its length, and
    // the bytes of its segment still to come.
    std::uint8_t marker_ = 0;
    std::size_t markerAt_ = 0;
    std::uint16_t length_ = 0;
    std::size_t remaining_ = 0;
    // The marker before it, for the words of a chain that breaks.
    std::uint8_t previousMarker_ = 0;
    std::size_t previousAt_ = 0;
    std::uint16_t previousLength_ = 0;
    // The frame header's first bytes: precision, height, width.
    std::uint8_t frameHeader_[5] = {};
    std::size_t frameHeaderTaken_ = 0;
};

}  // namespace tavrin
