/*
 * Walks a JPEG's marker structure as a state machine, with one phase for each kind of byte
 * expected next, and finds its end without decoding it. feed takes segment data and scan data in
 * bulk and sends the other bytes through takeOne, which hands marker codes, lengths and frame
 * header bytes to the functions below it. After each accepted byte taken_ plus bytesDue() is at
 * most maxBytes_, which lets the bulk steps go without a limit check of their own. Failures go
 * through breakWith, whose state stops feed for good.
 */
#include "capture/jpeg_framing.h"

#include <algorithm>
#include <cstring>

#include "base/text_format.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;
// A frame header holds at least its precision, height, width and
// component count: 6 bytes after the length.
constexpr std::uint16_t kShortestFrameHeader = 8;

bool isRestart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// SOF0 to SOF15, the frame headers: C0 to CF but for DHT (C4), JPG (C8) and DAC (CC).
bool isFrameHeader(std::uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

std::string hexByte(std::uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

std::string offsetText(std::size_t offset) { return withThousandsSeparators(offset); }

// "APP1 (FF E1)", "SOF2 (FF C2)", "RST3 (FF D3)".
std::string markerName(std::uint8_t code)
{
    std::string name;
    if (code == kTem)
        name = "TEM";
    else if (code == 0xC4)
        name = "DHT";
    else if (code == 0xC8)
        name = "JPG";
    else if (code == 0xCC)
        name = "DAC";
    else if (isFrameHeader(code))
        name = "SOF" + std::to_string(code - 0xC0);
    else if (isRestart(code))
        name = "RST" + std::to_string(code - 0xD0);
    else if (code >= 0xE0 && code <= 0xEF)
        name = "APP" + std::to_string(code - 0xE0);
    else if (code >= 0xF0 && code <= 0xFD)
        name = "JPG" + std::to_string(code - 0xF0);
    else {
        // The table starts at D8, the restart codes below it having been named above: DB gives
        // index 3, DQT.
        static const char* const named[] = {"SOI", "EOI", "SOS", "DQT", "DNL", "DRI", "DHP", "EXP"};
        if (code >= kSoi && code <= 0xDF)
            name = named[code - kSoi];
        else if (code == 0xFE)
            name = "COM";
        else
            name = "marker";
    }
    return name + " (FF " + hexByte(code) + ")";
}

}  // namespace

// A limit below 4 cannot be met, as SOI and EOI alone take 4 bytes: with 3, the first FF already
// breaks the JPEG.
JpegFraming::JpegFraming(std::size_t maxBytes) : maxBytes_(maxBytes) {}

std::size_t JpegFraming::bytesDue() const
{
    if (state_ != State::NeedMore)
        return 0;
    // What the current marker or segment still needs, and EOI after it.
    switch (phase_) {
    // These are lower bounds: 2 bytes of SOI and 2 of EOI make 4 here, though a Complete JPEG
    // needs a frame header and a scan as well.
    case Phase::Soi0: return 4;
    case Phase::Soi1: return 3;
    case Phase::Marker: return 2;
    case Phase::MarkerCode: return 1;
    case Phase::Length0: return 4;
    case Phase::Length1: return 3;
    case Phase::Body: return remaining_ + 2;
    case Phase::Entropy: return 2;
    case Phase::EntropyFF: return 1;
    }
    return 0;
}

std::size_t JpegFraming::feed(const std::uint8_t* bytes, std::size_t count)
{
    std::size_t used = 0;
    while (used < count && state_ == State::NeedMore) {
        // The first five bytes of a frame header go one by one so that they can be read; its rest
        // and other segments come here. remaining_ is above 0, since takeLength closes an empty
        // segment at once, so each turn moves on. takeOne checked the limit for the whole segment
        // at the length's second byte.
        if (phase_ == Phase::Body && !(isFrameHeader(marker_) && frameHeaderTaken_ < sizeof frameHeader_)) {
            // A segment's data is passed over whole, whatever it holds.
            const std::size_t n = std::min(remaining_, count - used);
            used += n;
            taken_ += n;
            remaining_ -= n;
            if (remaining_ == 0)
                endSegment();
        } else if (phase_ == Phase::Entropy && taken_ + 2 < maxBytes_) {
            const std::size_t n = takeEntropy(bytes + used, count - used);
            used += n;
        } else {
            // A refused byte is not counted in used, so the caller learns how many bytes came
            // before it.
            if (!takeOne(bytes[used]))
                break;
            ++used;
        }
    }
    return used;
}

// The hot path: a scan's data up to its next FF, found by memchr. Only as
// many bytes as leave room for EOI within maxBytes.
std::size_t JpegFraming::takeEntropy(const std::uint8_t* bytes, std::size_t count)
{
    // feed calls this only while taken_ + 2 is below maxBytes_, so the subtraction cannot wrap.
    // With a limit of 100 and 90 taken, at most 8 bytes are searched.
    const std::size_t n = std::min(count, maxBytes_ - 2 - taken_);
    const void* ff = std::memchr(bytes, 0xFF, n);
    if (!ff) {
        taken_ += n;
        return n;
    }
    // The FF is taken too. What it means depends on the next byte, which may come in a later call,
    // so phase_ carries it over.
    const std::size_t upToFF = std::size_t(static_cast<const std::uint8_t*>(ff) - bytes) + 1;
    taken_ += upToFF;
    phase_ = Phase::EntropyFF;
    return upToFF;
}

bool JpegFraming::takeOne(std::uint8_t b)
{
    // Throughout the switch taken_ is still the offset of b, and the offsets in the messages rely
    // on that.
    switch (phase_) {
    case Phase::Soi0:
    case Phase::Soi1:
        if (b != (phase_ == Phase::Soi0 ? 0xFF : kSoi)) {
            const std::string start = phase_ == Phase::Soi0 ? hexByte(b) : "FF " + hexByte(b);
            breakWith("the JPEG has no SOI (FF D8) at its start; it starts with " + start);
            return false;
        }
        if (phase_ == Phase::Soi1) {
            // SOI counts as the previous marker, so that previousSegment can describe a bad byte
            // right after it.
            previousMarker_ = kSoi;
            previousAt_ = 0;
        }
        phase_ = phase_ == Phase::Soi0 ? Phase::Soi1 : Phase::Marker;
        break;
    case Phase::Marker:
        if (b != 0xFF) {
            breakWith(fillText("no marker at offset %1, where %2 ends: the byte there is %3, not FF, so the "
                               "segment lengths do not chain",
                               offsetText(taken_), previousSegment(), hexByte(b)));
            return false;
        }
        phase_ = Phase::MarkerCode;
        break;
    // With 98 of 100 bytes taken, an FF leaves 1 byte due and fits; another value would need 99 +
    // 2 = 101 and breaks the JPEG.
    case Phase::Entropy:
        // Only when room for EOI is short: the FF of EOI may still come.
        if (b == 0xFF)
            phase_ = Phase::EntropyFF;
        break;
    case Phase::EntropyFF:
        if (b == 0x00 || isRestart(b)) {  // a stuffed byte, a restart marker: the data goes on
            phase_ = Phase::Entropy;
            break;
        }
        // Another code ends the scan's data and is read as it would be between segments: EOI, or a
        // further segment such as DHT or SOS.
        [[fallthrough]];
    case Phase::MarkerCode:
        if (b == 0xFF)  // fill before a marker
            break;
        takeMarkerCode(b);
        break;
    case Phase::Length0:
        length_ = std::uint16_t(b << 8);
        phase_ = Phase::Length1;
        break;
    case Phase::Length1:
        length_ = std::uint16_t(length_ | b);
        takeLength();
        break;
    case Phase::Body:
        takeFrameHeaderByte(b);
        break;
    }
    // The handlers return nothing, so a break inside them shows only in state_.
    if (state_ == State::Broken)
        return false;
    ++taken_;
    // The phase has moved on by now, so bytesDue() covers what this byte announced. With a limit
    // of 1,000, a length of 900 completed at offset 200 gives 201 + 898 + 2 = 1,101 and fails
    // before the segment arrives. taken_ then goes back to the offset of this byte.
    if (taken_ + bytesDue() > maxBytes_) {
        --taken_;
        breakWith(tooLong());
        return false;
    }
    return true;
}

void JpegFraming::takeMarkerCode(std::uint8_t code)
{
    const std::size_t at = taken_ - 1;  // the FF right before the code
    // Reached from scan data as well, for instance when a frame was cut short and the next one
    // follows directly.
    if (code == kSoi) {
        breakWith(fillText("a second SOI (FF D8) at offset %1: a new JPEG begins before this one has ended "
                           "(with EOI, FF D9)",
                           offsetText(at)));
    } else if (code == kEoi) {
        if (!sawScan_)
            breakWith(fillText("the JPEG ends (EOI, FF D9, at offset %1) before any scan (SOS): it holds no picture",
                               offsetText(at)));
        else
            state_ = State::Complete;
    } else if (code == 0x00) {
        // Arises only between segments, as takeOne keeps FF 00 in scan data to itself.
        breakWith(fillText("FF 00 at offset %1 is no marker, where one should follow %2", offsetText(at),
                           previousSegment()));
    } else if (isRestart(code) || code == kTem) {
        // Markers that stand alone, with no length.
        previousMarker_ = code;
        previousAt_ = at;
        phase_ = Phase::Marker;
    } else if (code == kSos && !sawFrameHeader_) {
        breakWith(fillText("a scan (SOS, FF DA) at offset %1 comes before any frame header (SOF): the picture's "
                           "size is not known",
                           offsetText(at)));
    } else {
        // Set at the code itself, so EOI is accepted once the SOS segment has passed, however
        // little data follows it.
        if (code == kSos)
            sawScan_ = true;
        marker_ = code;
        markerAt_ = at;
        phase_ = Phase::Length0;
    }
}

void JpegFraming::takeLength()
{
    const std::string lengthBytes = hexByte(std::uint8_t(length_ >> 8)) + " " + hexByte(std::uint8_t(length_));
    if (length_ < 2) {
        breakWith(fillText("the %1 segment at offset %2 gives its length as %3 (%4), less than the 2 bytes of "
                           "the length itself",
                           markerName(marker_), offsetText(markerAt_), lengthBytes, length_));
        return;
    }
    // A length of 8 leaves 6 bytes, so at least one remains after the five that
    // takeFrameHeaderByte reads, and the bulk step in feed ends the segment.
    if (isFrameHeader(marker_) && length_ < kShortestFrameHeader) {
        breakWith(fillText("the frame header %1 at offset %2 gives its length as %3 (%4), too short to hold the "
                           "picture's size",
                           markerName(marker_), offsetText(markerAt_), lengthBytes, length_));
        return;
    }
    // The length counts its own two bytes: 00 43 is 67 and leaves 65, while 00 02 leaves none.
    remaining_ = length_ - 2u;
    frameHeaderTaken_ = 0;
    phase_ = Phase::Body;
    if (remaining_ == 0)
        endSegment();
}

// The frame header's precision, height and width (big-endian), byte by byte.
void JpegFraming::takeFrameHeaderByte(std::uint8_t byte)
{
    frameHeader_[frameHeaderTaken_++] = byte;
    --remaining_;
    if (frameHeaderTaken_ < sizeof frameHeader_)
        return;
    // 01 E0 gives 256 + 224 = 480 and 02 80 gives 640. The precision in byte 0 is not looked at.
    const int height = frameHeader_[1] << 8 | frameHeader_[2];
    const int width = frameHeader_[3] << 8 | frameHeader_[4];
    if (height == 0) {
        breakWith(fillText("the frame header %1 at offset %2 gives a height of 0: the height would come after "
                           "the first scan (in a DNL segment), and such JPEGs are not supported",
                           markerName(marker_), offsetText(markerAt_)));
        return;
    }
    if (width == 0) {
        breakWith(fillText("the frame header %1 at offset %2 gives a width of 0: the JPEG holds no picture",
                           markerName(marker_), offsetText(markerAt_)));
        return;
    }
    // The first frame header sets the size; a later one must pass the zero checks too but changes
    // nothing.
    if (!sawFrameHeader_) {
        width_ = width;
        height_ = height;
        sawFrameHeader_ = true;
    }
    // A frame header is at least 8 bytes long: some of it is still to come.
}

// Keeps the finished segment's details for previousSegment before the next marker overwrites them.
// Scan data has no length of its own, so after SOS only an FF can lead on to the next marker.
void JpegFraming::endSegment()
{
    previousMarker_ = marker_;
    previousAt_ = markerAt_;
    previousLength_ = length_;
    phase_ = marker_ == kSos ? Phase::Entropy : Phase::Marker;
}

// Leaves taken_ alone, so bytes() goes on giving the offset of the byte that broke the JPEG.
void JpegFraming::breakWith(std::string why)
{
    state_ = State::Broken;
    why_ = std::move(why);
}

std::string JpegFraming::tooLong() const
{
    const std::string limit = withThousandsSeparators(maxBytes_) + " bytes (max-bytes)";
    // Holds only while none of the segment's data has been read, so its length is what passed the
    // limit and the segment can be named.
    if (phase_ == Phase::Body && remaining_ + 2 == length_)
        return fillText("the %1 segment at offset %2, of length %3, would make the JPEG more than %4",
                        markerName(marker_), offsetText(markerAt_), withThousandsSeparators(length_), limit);
    return fillText("the JPEG is more than %1: at offset %2 it has not ended yet", limit, offsetText(taken_));
}

// "the DQT (FF DB) segment at offset 20 (of length 67)", "the SOI", "the RST3 (FF D3) marker at offset 900".
std::string JpegFraming::previousSegment() const
{
    // SOI, restart markers and TEM have no length; previousLength_ may still hold an older
    // segment's, so it is used only in the last case.
    if (previousMarker_ == kSoi)
        return "the SOI (FF D8) at offset 0";
    if (isRestart(previousMarker_) || previousMarker_ == kTem)
        return fillText("the %1 marker at offset %2", markerName(previousMarker_), offsetText(previousAt_));
    return fillText("the %1 segment at offset %2 (of length %3)", markerName(previousMarker_),
                    offsetText(previousAt_), withThousandsSeparators(previousLength_));
}

}  // namespace tavrin
