// Where a JPEG that arrives in pieces ends: hand-made byte streams with
// every kind of marker and each way a JPEG breaks, and real JPEGs from
// libjpeg, each fed whole, byte by byte, in random pieces, and as a reader
// that asks only for bytesDue() at a time.
#include "capture/jpeg_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/libjpeg_pictures.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = JpegFraming::State;

// Checks a framing by what it reports, never by decoding a picture. Small builders join marker
// segments into byte streams; handMadeStreams() pairs each stream with the state, byte count, size
// and message it must give. feedInPieces() is the one loop that drives a framing for a single
// stream and checks the rules that hold after each piece, and feedEveryWay() runs it with
// different piece sizes and requires equal outcomes. The libjpeg tests send real encodings through
// the same path, and the last test drives the framings itself, because there a piece may span two
// JPEGs.
constexpr std::size_t kRoomy = 1 << 20;

// Takes `a` by value and appends to that copy, so shared constants such as kSoi stay as they are
// when a stream is built from them.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The pieces of a hand-made JPEG. What the segments hold matters only to a
// decoder, not to where the JPEG ends, except the frame header's size.
const Bytes kSoi{0xFF, 0xD8};
const Bytes kEoi{0xFF, 0xD9};

// A marker with a length field that says `length`, whatever follows.
Bytes withLength(std::uint8_t code, std::uint16_t length, const Bytes& payload)
{
    // The length goes out high byte first: 100 becomes 00 64. It is not checked against the
    // payload, which is what lets the broken cases lie about it.
    return Bytes{0xFF, code, std::uint8_t(length >> 8), std::uint8_t(length)} + payload;
}
Bytes segment(std::uint8_t code, const Bytes& payload)
{
    // The length counts its own two bytes but not the marker's: APP0's 14 payload bytes give 16
    // (00 10) and a segment of 18 bytes in all. A payload may have at most 65,533 bytes, or the
    // cast to 16 bits would wrap.
    return withLength(code, std::uint16_t(payload.size() + 2), payload);
}
Bytes app0() { return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}); }
// A quantisation table of 64 entries; its values include FF D9.
Bytes quantTable()
{
    Bytes payload{0x00};
    for (int i = 0; i < 64; ++i)
        payload.push_back(i == 10 ? 0xFF : i == 11 ? 0xD9 : std::uint8_t(i + 1));
    return segment(0xDB, payload);
}
Bytes huffmanTable()
{
    // One byte for class and table number, then 16 counts of codes by code length: one code of
    // length 1 and none longer. The resize to 17 fills in the other 15 counts, and the single
    // symbol follows.
    Bytes payload{0x00, 1};
    payload.resize(17, 0);
    payload.push_back(0x05);
    return segment(0xC4, payload);
}
Bytes frameHeader(int width, int height, std::uint8_t code = 0xC0, int components = 1)
{
    // Sample precision, then height before width, each high byte first, then the component count.
    // With the marker and length in front, the width's low byte is the ninth byte of the segment,
    // at index 8; the zero-size cases rely on that.
    Bytes payload{8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width),
                  std::uint8_t(components)};
    for (int c = 1; c <= components; ++c)
        payload = payload + Bytes{std::uint8_t(c), 0x11, 0};
    return segment(code, payload);
}
Bytes scanHeader(int component = 1) { return segment(0xDA, {1, std::uint8_t(component), 0x00, 0, 63, 0}); }
// SOI to the last table before the first scan.
Bytes tablesFor(int width, int height) { return kSoi + app0() + quantTable() + frameHeader(width, height) + huffmanTable(); }

// What one way of feeding a stream came to.
struct Outcome {
    State state = State::NeedMore;
    std::size_t used = 0;  // what feed() said it took, in all
    std::size_t bytes = 0;
    int width = 0, height = 0;
    std::string why;
    // Compares every field, `why` included, so two ways of feeding that break at the same byte but
    // word it differently count as different.
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "state " << int(o.state) << ", used " << o.used << ", bytes " << o.bytes << ", " << o.width << " x "
               << o.height << ", why \"" << o.why << "\"";
}

// Feeds `stream` in pieces of the sizes `nextPiece` chooses until the
// framing ends or the stream does. While the JPEG goes on it must take
// every byte offered.
Outcome feedInPieces(const Bytes& stream, std::size_t maxBytes,
                     const std::function<std::size_t(const JpegFraming&, std::size_t left)>& nextPiece)
{
    JpegFraming framing(maxBytes);
    Outcome o;
    std::size_t at = 0;
    while (at < stream.size() && framing.state() == State::NeedMore) {
        const std::size_t left = stream.size() - at;
        // At least 1, so the loop moves on whatever nextPiece returns, and at most what is left,
        // so feed() is never given bytes past the stream's end.
        const std::size_t piece = std::clamp<std::size_t>(nextPiece(framing, left), 1, left);
        const std::size_t used = framing.feed(stream.data() + at, piece);
        EXPECT_LE(used, piece);
        // Three rules while the JPEG goes on: the whole piece is taken, at least one more byte is
        // due, and what is due still fits under maxBytes. The last means a JPEG that can no longer
        // fit must already be Broken.
        if (framing.state() == State::NeedMore) {
            EXPECT_EQ(used, piece) << "a JPEG that goes on took only part of a piece, at " << at;
            EXPECT_GE(framing.bytesDue(), 1u);
            EXPECT_LE(framing.bytes() + framing.bytesDue(), maxBytes);
        }
        o.used += used;
        // Moves on by the piece, not by `used`. The two differ only when the framing has ended,
        // and then the loop stops anyway.
        at += piece;
    }
    // An ended framing must ask for nothing and take nothing. The outcome is read after this extra
    // feed(), so a state, size or message changed by it would show up in the comparisons too;
    // `used` leaves it out.
    if (framing.state() != State::NeedMore) {
        EXPECT_EQ(framing.bytesDue(), 0u);
        EXPECT_EQ(framing.feed(stream.data(), stream.size()), 0u) << "an ended JPEG took more bytes";
    }
    o.state = framing.state();
    o.bytes = framing.bytes();
    o.width = framing.width();
    o.height = framing.height();
    o.why = framing.why();
    return o;
}

Outcome feedWhole(const Bytes& stream, std::size_t maxBytes)
{
    return feedInPieces(stream, maxBytes, [](const JpegFraming&, std::size_t left) { return left; });
}

// Every way of feeding gives the same outcome; returns it. A reader that
// asks for bytesDue() at a time is never given a byte after the JPEG's end.
Outcome feedEveryWay(const Bytes& stream, std::size_t maxBytes, std::size_t jpegEnd)
{
    // The stream in one piece is the yardstick for all the other ways.
    const Outcome whole = feedWhole(stream, maxBytes);
    EXPECT_EQ(feedInPieces(stream, maxBytes, [](const JpegFraming&, std::size_t) { return 1; }), whole)
        << "byte by byte";
    // Seeds 3, 6, 9 and 12 give pieces of up to 4,096 bytes, which can span several segments; the
    // other seeds give 1 to 9 bytes, which split markers and length fields. Fixed seeds make a
    // failure repeatable.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const std::size_t longest = seed % 3 == 0 ? 4096 : 9;
        EXPECT_EQ(feedInPieces(stream, maxBytes,
                               [&](const JpegFraming&, std::size_t) { return 1 + random() % longest; }),
                  whole)
            << "in random pieces (seed " << seed << ")";
    }
    // Counts what the bytesDue() reader was given, not what the framing took: a framing that asked
    // for too much but took only its own bytes would pass the comparison with `whole` and be
    // caught only here.
    std::size_t offered = 0;
    const Outcome due = feedInPieces(stream, maxBytes, [&](const JpegFraming& framing, std::size_t left) {
        const std::size_t piece = std::min(framing.bytesDue(), left);
        offered += piece;
        return piece;
    });
    EXPECT_EQ(due, whole) << "bytesDue() at a time";
    // Only a complete JPEG has an end to overshoot. For the other states jpegEnd is not looked at.
    if (whole.state == State::Complete) {
        EXPECT_EQ(offered, jpegEnd) << "a reader asking for bytesDue() was led past the JPEG's end";
    }
    return whole;
}

// Whatever comes after a JPEG: the start of the next one.
const Bytes kAfter{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};

struct HandMade {
    const char* name;
    Bytes stream;
    State state;
    // For a broken stream this is the offset of the byte that broke it, which is itself not taken:
    // 47 at the very start gives 0, and D9 after a good FF gives 1.
    std::size_t bytes;  // the JPEG's length; where it broke; what came
    int width = 0, height = 0;
    std::string why = {};  // a part of why()
    // The default is far above the longest hand-made stream (a little over 65,000 bytes), so only
    // the cases that pass 1024 can meet the limit.
    std::size_t maxBytes = kRoomy;
};

std::ostream& operator<<(std::ostream& out, const HandMade& c) { return out << c.name; }

std::vector<HandMade> handMadeStreams()
{
    std::vector<HandMade> cases;
    auto complete = [&](const char* name, const Bytes& jpeg, int width, int height) {
        // kAfter follows every complete JPEG, so a framing that reads on past EOI takes too many
        // bytes and fails.
        cases.push_back({name, jpeg + kAfter, State::Complete, jpeg.size(), width, height});
    };
    const Bytes tables = tablesFor(16, 8);

    complete("Baseline", tables + scanHeader() + Bytes{0x12, 0x34, 0x56, 0x78} + kEoi, 16, 8);
    // Width 772 (03 04) and height 258 (01 02) have four different bytes, so swapping the two
    // sizes, or the bytes within one, gives a wrong number.
    complete("SizeIsHeightThenWidthBigEndian",
             kSoi + frameHeader(0x0304, 0x0102) + huffmanTable() + scanHeader() + Bytes{1} + kEoi, 0x0304, 0x0102);
    // FF 00 in a scan is a data byte FF, so the D9 and D8 that come after such pairs are plain
    // data and must not be read as markers.
    complete("StuffedBytes",
             tables + scanHeader() + Bytes{0xFF, 0x00, 0xD9, 0x12, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xD8} + kEoi,
             16, 8);
    complete("EndMarkerInsideAppAndCommentData",
             kSoi + segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9}) +
                 segment(0xFE, {0xFF, 0xD9}) + quantTable() + frameHeader(16, 8) + huffmanTable() + scanHeader() +
                 Bytes{0x55} + kEoi,
             16, 8);
    // Restart markers have no length field and do not end the scan. FF D1 and FF D2 stand side by
    // side here, with no data between them.
    complete("RestartMarkers",
             tables + segment(0xDD, {0, 1}) + scanHeader() +
                 Bytes{0x11, 0xFF, 0xD0, 0x22, 0xFF, 0xD1, 0xFF, 0xD2, 0x33, 0xFF, 0x00, 0xFF, 0xD7, 0x44} + kEoi,
             16, 8);
    // Extra FF bytes may stand before a marker and count towards the JPEG's length. They come here
    // before segments, before a restart marker inside the scan, and before EOI.
    complete("FillBytesBeforeMarkers",
             kSoi + Bytes{0xFF, 0xFF} + app0() + Bytes{0xFF} + quantTable() + frameHeader(16, 8) + huffmanTable() +
                 scanHeader() + Bytes{0x12, 0xFF, 0xFF, 0xFF, 0xD0, 0x34, 0xFF, 0xFF} + kEoi,
             16, 8);
    // A scan ends at the first marker that is neither a stuffed byte nor a restart. What follows
    // may be tables, fill bytes and then tables, or the next scan header at once; all three occur
    // here.
    complete("ProgressiveScansWithTablesBetween",
             kSoi + quantTable() + frameHeader(40, 30, 0xC2) + huffmanTable() + scanHeader() + Bytes{1, 2, 3} +
                 huffmanTable() + scanHeader() + Bytes{4, 0xFF, 0x00, 5} + Bytes{0xFF, 0xFF} + huffmanTable() +
                 scanHeader() + Bytes{6} + scanHeader() + Bytes{7, 8} + kEoi,
             40, 30);
    complete("MultiScanBaseline",
             kSoi + quantTable() + frameHeader(24, 16, 0xC0, 3) + huffmanTable() + scanHeader(1) + Bytes{1, 2} +
                 scanHeader(2) + Bytes{3, 4} + huffmanTable() + scanHeader(3) + Bytes{5, 6} + kEoi,
             24, 16);
    // FF 01 stands alone with no length field, so the next marker follows directly. The empty
    // comment has the smallest legal length, 2.
    complete("EmptySegmentAndTem",
             kSoi + Bytes{0xFF, 0x01} + segment(0xFE, {}) + frameHeader(8, 8) + scanHeader() + Bytes{9} + kEoi, 8, 8);
    {
        // 65,533 bytes plus the length's own 2 make 65,535, the largest a 16-bit length can say.
        // FF D9 occurs throughout the data, and the scan after it is empty: EOI follows the scan
        // header directly.
        Bytes longData(65533, 0xD9);
        for (std::size_t i = 0; i < longData.size(); i += 7)
            longData[i] = 0xFF;
        complete("LongestSegment", kSoi + segment(0xE2, longData) + frameHeader(8, 8) + scanHeader() + kEoi, 8, 8);
    }
    {
        // Exactly max-bytes long: not too long.
        Bytes jpeg = tables + scanHeader();
        // Tables and scan header take 134 bytes, so this pads the scan with plain data up to
        // 1,022; EOI then fills the limit exactly. The bytes of kAfter lie beyond the limit but
        // must not matter.
        jpeg.resize(1024 - 2, 0x5A);
        jpeg = jpeg + kEoi;
        cases.push_back({"EndsAtMaxBytes", jpeg + kAfter, State::Complete, 1024, 16, 8, "", 1024});
    }

    auto broken = [&](const char* name, const Bytes& stream, std::size_t at, std::string why,
                      std::size_t maxBytes = kRoomy) {
        // The size is left 0 x 0 since the test does not compare it for broken streams.
        cases.push_back({name, stream, State::Broken, at, 0, 0, std::move(why), maxBytes});
    };
    broken("NoSoi", Bytes{0x47, 0x49, 0x46, 0x38}, 0,
           "the JPEG has no SOI (FF D8) at its start; it starts with 47");
    broken("NoSoiAfterFF", Bytes{0xFF, 0xD9, 0xFF, 0xD8}, 1, "it starts with FF D9");
    {
        // APP0's length says 14 where 16 bytes follow: the next marker would be at 18.
        const Bytes stream = kSoi + withLength(0xE0, 14, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 'M', 'N', 0, 0}) +
                             quantTable();
        // The segment starts at 2 and its length field at 4, so it ends at 4 + 14 = 18. The 12
        // payload bytes it admits to end there, and the byte found is 'M' (4D).
        broken("LengthTooShortToChain", stream, 18,
               "no marker at offset 18, where the APP0 (FF E0) segment at offset 2 (of length 14) ends: the byte "
               "there is 4D, not FF, so the segment lengths do not chain");
    }
    {
        // COM's length says 2 bytes more than it holds: it runs into DQT's length.
        const Bytes stream = kSoi + withLength(0xFE, 6, {'h', 'i'}) + quantTable();
        // It ends at 4 + 6 = 10. The two letters end at 8, DQT's marker takes 8 and 9, and so
        // offset 10 holds the high byte of DQT's length, 00.
        broken("LengthTooLongToChain", stream, 10,
               "no marker at offset 10, where the COM (FF FE) segment at offset 2 (of length 6) ends: the byte "
               "there is 00");
    }
    broken("LengthBelowTwo", kSoi + Bytes{0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9}, 5,
           "the COM (FF FE) segment at offset 2 gives its length as 00 01 (1), less than the 2 bytes of the length "
           "itself");
    broken("NoMarkerAfterFF", kSoi + Bytes{0xFF, 0x00}, 3, "FF 00 at offset 2 is no marker");
    {
        const Bytes before = kSoi + quantTable() + huffmanTable();
        broken("ScanBeforeFrameHeader", before + scanHeader() + Bytes{1} + kEoi, before.size() + 1,
               "a scan (SOS, FF DA) at offset " + std::to_string(before.size()) + " comes before any frame header");
    }
    broken("EndBeforeAnyScan", tables + kEoi, tables.size() + 1,
           "the JPEG ends (EOI, FF D9, at offset " + std::to_string(tables.size()) + ") before any scan (SOS)");
    broken("SecondSoiBetweenSegments", kSoi + app0() + kSoi + app0(), 21,
           "a second SOI (FF D8) at offset 20: a new JPEG begins before this one has ended");
    {
        const Bytes before = tables + scanHeader() + Bytes{1, 2};
        broken("SoiInsideScan", before + kSoi + tables, before.size() + 1,
               "a second SOI (FF D8) at offset " + std::to_string(before.size()));
    }
    {
        const Bytes before = kSoi + app0();
        broken("ZeroWidth", before + frameHeader(0, 8) + scanHeader() + kEoi, before.size() + 8,
               "the frame header SOF0 (FF C0) at offset 20 gives a width of 0");
        // Breaks at the same byte as the zero width, the width's low byte at offset 28, although
        // the height is known two bytes earlier.
        broken("ZeroHeight", before + frameHeader(16, 0, 0xC2) + scanHeader() + kEoi, before.size() + 8,
               "the frame header SOF2 (FF C2) at offset 20 gives a height of 0: the height would come after the first "
               "scan (in a DNL segment), and such JPEGs are not supported");
        // A length of 6 leaves 4 bytes, while precision, height and width alone need 5. It is
        // refused at the length's low byte, before any of the payload.
        broken("FrameHeaderTooShort", before + withLength(0xC1, 6, {8, 0, 8, 0}) + kEoi, before.size() + 3,
               "the frame header SOF1 (FF C1) at offset 20 gives its length as 00 06 (6), too short");
    }
    // Refused as soon as the length is known, at offset 5, without waiting for the data: the
    // segment would end at 4 + 4,096 = 4,100.
    broken("SegmentPastMaxBytes", kSoi + withLength(0xE1, 0x1000, Bytes(0x1000, 0)) + kEoi, 5,
           "the APP1 (FF E1) segment at offset 2, of length 4,096, would make the JPEG more than 1,024 bytes "
           "(max-bytes)",
           1024);
    {
        const Bytes stream = tables + scanHeader() + Bytes(2000, 0x11) + kEoi;
        // Stops at 1,022, not 1,024: two bytes are left, just enough for EOI, and the byte there
        // is 11, not the FF that would have to begin it.
        broken("ScanPastMaxBytes", stream, 1022,
               "the JPEG is more than 1,024 bytes (max-bytes): at offset 1,022 it has not ended yet", 1024);
    }

    // Cut short: it has not ended, and says what it still needs.
    cases.push_back({"CutShortInScan", tables + scanHeader() + Bytes{1, 2, 0xFF}, State::NeedMore,
                     (tables + scanHeader()).size() + 3, 16, 8});
    // 16 of the segment's bytes and SOI have come, out of 104. Running out of input is not an
    // error, so everything is taken, the state stays NeedMore and `why` stays empty.
    cases.push_back(
        {"CutShortInSegment", kSoi + withLength(0xE1, 100, Bytes(10, 0)), State::NeedMore, 2 + 4 + 10, 0, 0});
    return cases;
}

class JpegFramingHandMade : public ::testing::TestWithParam<HandMade> {};

TEST_P(JpegFramingHandMade, SameEndEveryWayItIsFed)
{
    const HandMade& c = GetParam();
    const Outcome o = feedEveryWay(c.stream, c.maxBytes, c.bytes);
    EXPECT_EQ(o.state, c.state) << o.why;
    EXPECT_EQ(o.bytes, c.bytes);
    // `used` is summed from feed()'s return values and `bytes` is the framing's own count; both
    // must match the table.
    EXPECT_EQ(o.used, c.bytes) << "feed() took bytes that do not belong, or left some that do";
    if (c.state != State::Broken) {
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
    }
    // Only a part of the message has to match, so a case can give just the words that matter to
    // it.
    if (c.state == State::Broken)
        EXPECT_NE(o.why.find(c.why), std::string::npos) << o.why;
    else
        EXPECT_EQ(o.why, "");
}

INSTANTIATE_TEST_SUITE_P(Streams, JpegFramingHandMade, ::testing::ValuesIn(handMadeStreams()),
                         [](const ::testing::TestParamInfo<HandMade>& param) { return std::string(param.param.name); });

TEST(JpegFraming, SaysWhatACutShortJpegStillNeeds)
{
    const Bytes tables = tablesFor(16, 8);
    struct Cut {
        Bytes bytes;
        std::size_t due;
    } cuts[] = {
        {{}, 4},                                              // SOI and EOI
        {{0xFF}, 3},
        {kSoi, 2},                                            // EOI at least
        {kSoi + Bytes{0xFF}, 1},
        {kSoi + Bytes{0xFF, 0xE1}, 4},                        // a length, EOI
        {kSoi + withLength(0xE1, 100, Bytes(10, 0)), 88 + 2}, // the segment's rest, EOI
        {tables + scanHeader() + Bytes{1, 2}, 2},
        {tables + scanHeader() + Bytes{1, 2, 0xFF}, 1},
    };
    // Each number is the least that could still end the JPEG, even where ending there would be an
    // error: after SOI alone 2 bytes are due, although EOI before any scan breaks it. A lower
    // bound like this can never lead a reader past the end.
    for (const Cut& cut : cuts) {
        JpegFraming framing(kRoomy);
        EXPECT_EQ(framing.feed(cut.bytes.data(), cut.bytes.size()), cut.bytes.size());
        EXPECT_EQ(framing.state(), State::NeedMore);
        EXPECT_EQ(framing.bytesDue(), cut.due) << "after " << cut.bytes.size() << " bytes";
    }
}

// How often a marker's two bytes occur anywhere in `jpeg` (in a segment's
// data too): enough to check that a JPEG has the layout a test wants.
std::size_t occurrences(const Bytes& jpeg, std::uint8_t code)
{
    std::size_t n = 0;
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // vector.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        n += jpeg[i] == 0xFF && jpeg[i + 1] == code;
    return n;
}

struct LibjpegCase {
    test::JpegLayout layout;
    int width, height;
};

TEST(JpegFramingLibjpeg, FindsTheEndOfEveryLayoutAndSize)
{
    const LibjpegCase cases[] = {
        {test::JpegLayout::Baseline, 1, 1},      {test::JpegLayout::Baseline, 333, 201},
        {test::JpegLayout::Progressive, 17, 9},  {test::JpegLayout::Progressive, 320, 240},
        {test::JpegLayout::Restarts, 64, 48},    {test::JpegLayout::Restarts, 161, 97},
    };
    // Goes up with each case, so each picture gets noise from a seed of its own.
    std::uint32_t seed = 0;
    for (const LibjpegCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << ", " << c.width << " x " << c.height);
        const Bytes jpeg = test::libjpegEncode(test::noisyPicture(c.width, c.height, ++seed), c.layout, 98);
        ASSERT_FALSE(jpeg.empty());
        // These checks are on the input, not the framing: without several scans, restart markers
        // or stuffed bytes in the JPEG, the case would pass without trying what it is there for.
        if (c.layout == test::JpegLayout::Progressive) {
            ASSERT_GE(occurrences(jpeg, 0xDA), 5u) << "libjpeg made too few scans for a progressive JPEG";
        }
        if (c.layout == test::JpegLayout::Restarts && c.width > 16) {
            ASSERT_GE(occurrences(jpeg, 0xD0), 1u) << "libjpeg put no restart marker in";
        }
        if (c.width > 60) {
            ASSERT_GE(occurrences(jpeg, 0x00), 10u) << "the noise gave too few stuffed bytes to try";
        }
        const Outcome o = feedEveryWay(jpeg + kAfter, kRoomy, jpeg.size());
        EXPECT_EQ(o.state, State::Complete) << o.why;
        EXPECT_EQ(o.bytes, jpeg.size());
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
    }
}

// JPEGs back to back, each found by a framing of its own that begins where
// the one before ended: none takes a byte of the next.
TEST(JpegFramingLibjpeg, SplitsJpegsBackToBack)
{
    std::vector<Bytes> jpegs;
    Bytes stream;
    for (test::JpegLayout layout : {test::JpegLayout::Progressive, test::JpegLayout::Baseline,
                                    test::JpegLayout::Restarts, test::JpegLayout::Progressive}) {
        // The seed comes from the count before the push, so the four pictures use 40 to 43, and
        // the two progressive JPEGs are not the same bytes.
        jpegs.push_back(test::libjpegEncode(test::noisyPicture(96, 64, std::uint32_t(jpegs.size() + 40)), layout));
        ASSERT_FALSE(jpegs.back().empty());
        stream = stream + jpegs.back();
    }
    std::mt19937 random(7);
    // Both live outside the loop over the JPEGs, so a piece that reaches past one JPEG's end is
    // carried over to the next framing.
    std::size_t at = 0, pieceEnd = 0;
    for (const Bytes& jpeg : jpegs) {
        JpegFraming framing(kRoomy);
        const std::size_t start = at;
        while (framing.state() == State::NeedMore) {
            ASSERT_LT(at, stream.size()) << "the stream ended inside a JPEG";
            // A new piece, of 1 to 5,000 bytes, is chosen only when the last one is used up. If a
            // framing ends in mid-piece, `at` stays below pieceEnd and the next framing is first
            // given the rest.
            if (at == pieceEnd)
                pieceEnd = std::min(stream.size(), at + 1 + random() % 5000);
            at += framing.feed(stream.data() + at, pieceEnd - at);
        }
        ASSERT_EQ(framing.state(), State::Complete) << framing.why();
        EXPECT_EQ(at - start, jpeg.size());
    }
    // Nothing may be left over once the last JPEG has ended.
    EXPECT_EQ(at, stream.size());
}

}  // namespace
}  // namespace tavrin
