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

    // Takes the next `count` bytes of the JPEG, from its first (SOI). Returns
    // how many belong to it: all of them while it goes on, those up to and
    // with EOI when it ends there, those up to the fault when it is broken.
    // Once Complete or Broken, takes none.
    std::size_t feed(const std::uint8_t* bytes, std::size_t count);

    State state() const { return state_; }
    // What is wrong with a Broken JPEG, in words: "the JPEG has no SOI
    // (FF D8) at its start; it starts with 12 34", ...
    const std::string& why() const { return why_; }
    // The bytes taken so far; once Complete, the JPEG's length.
    std::size_t bytes() const { return taken_; }
    // The size its frame header (SOF) gives; 0 before that has come.
    int width() const { return width_; }
    int height() const { return height_; }
    // The fewest bytes that must still come before it can be Complete
    // (the rest of a segment, or of EOI): a reader may ask for this many
    // without taking a byte after the JPEG's end. 0 once Complete or Broken.
    std::size_t bytesDue() const;

private:
    // (The framing's states and counts.)
    State state_ = State::NeedMore;
    std::string why_;
    std::size_t maxBytes_;
    std::size_t taken_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace tavrin
