// Target profiles: the default, the hex bytes, profile files, the named
// profiles and the options, and what each refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "link/profile_file.h"
#include "link/profile_options.h"
#include "link/target_profile.h"
#include "support/temp_folder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Looks for a part, not the whole text, so an expectation pins the words that matter in a message
// and leaves the rest free to change. An empty part is found in any text.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Builds a run of a character that takes several bytes, which std::string(count, char) cannot do:
// repeated("\xC3\xA9", 80) is 80 characters in 160 bytes. A count of zero or less gives an empty
// string.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(TargetProfile, TheDefaultIsTheVgaTarget)
{
    const TargetProfile& p = vgaTarget();
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.format, PixelFormat::Indexed8);
    EXPECT_EQ(p.paletteFormat, PaletteFormat::Bgrx);
    EXPECT_EQ(p.screenRequest, std::vector<std::uint8_t>{0x35});
    EXPECT_EQ(p.paletteRequest, std::vector<std::uint8_t>{0x41});
    EXPECT_TRUE(p.sync.empty());
    EXPECT_EQ(p.rows, RowOrder::TopDown);
    EXPECT_EQ(p.baudRate, 3000000u);
    EXPECT_EQ(p.line, LineFormat::N1);
    // 640 x 480 pixels at one byte each are 307,200 bytes, and 256 palette entries of four bytes
    // are 1,024. With 8N1 a byte takes ten bits on the line, so 3,000,000 baud carries 300,000
    // bytes a second.
    EXPECT_EQ(p.screenBytes(), 307200u);
    EXPECT_EQ(p.paletteBytes(), 1024u);
    EXPECT_EQ(p.bytesPerSecond(), 300000.0);
    EXPECT_EQ(p.parity(), Parity::None);
    EXPECT_EQ(p.stopBits(), StopBits::One);
    // checkProfile gives back a complaint when the keys do not go together, so an empty result is
    // the good one.
    EXPECT_FALSE(checkProfile(p));
}

// What a frame is on the wire, for each kind of profile.
TEST(TargetProfile, SizesFollowTheFormat)
{
    // Rows are packed one by one and rounded up to whole bytes. 33 pixels of four bits are 132
    // bits, so 17 bytes; two such rows are 34 bytes, where 66 pixels packed without a break would
    // fit in 33. A palette counts only for the indexed formats: 16 entries for indexed4, at three
    // bytes each in rgb (48) or two in rgb565le (32).
    const struct {
        const char* size;
        const char* format;
        const char* paletteFormat;
        const char* paletteRequest;
        std::size_t rowBytes, screenBytes, paletteBytes, answerBytes;
    } cases[] = {
        {"640x480", "indexed8", "bgrx", "41", 640, 307200, 1024, 307200},
        {"33x2", "indexed4", "rgb", "41", 17, 34, 48, 34},        // an odd width: the last byte half used
        {"16x2", "indexed4", "rgb565le", "none", 8, 16, 32, 48},  // the palette in the same answer
        {"10x3", "mono1", "bgrx", "41", 2, 6, 0, 6},              // 10 pixels in 2 bytes; no palette
        {"128x64", "mono1", "bgrx", "none", 16, 1024, 0, 1024},
        {"7x1", "gray8", "bgr", "none", 7, 7, 0, 7},
        {"7x1", "rgb332", "bgr", "none", 7, 7, 0, 7},
        {"320x240", "rgb565be", "bgrx", "none", 640, 153600, 0, 153600},
        {"3x2", "rgb888", "bgrx", "none", 9, 18, 0, 18},
        {"3x2", "bgr888", "bgrx", "none", 9, 18, 0, 18},
    };
    for (const auto& c : cases) {
        // Starting from the default for each case keeps one case's keys out of the next.
        // setProfileKey judges one key at a time, so a palette-format is taken even for gray8;
        // whether the keys fit together is for checkProfile.
        TargetProfile p = vgaTarget();
        std::string allowed;
        ASSERT_TRUE(setProfileKey(p, "size", c.size, &allowed));
        ASSERT_TRUE(setProfileKey(p, "format", c.format, &allowed));
        ASSERT_TRUE(setProfileKey(p, "palette-format", c.paletteFormat, &allowed));
        ASSERT_TRUE(setProfileKey(p, "palette-request", c.paletteRequest, &allowed));
        EXPECT_EQ(p.rowBytes(), c.rowBytes) << c.size << " " << c.format;
        EXPECT_EQ(p.screenBytes(), c.screenBytes) << c.size << " " << c.format;
        EXPECT_EQ(p.paletteBytes(), c.paletteBytes) << c.size << " " << c.format;
        // With no palette request the palette travels in the answer to the screen request, so the
        // two sizes add up: 16 + 32 = 48 for the 16x2 case. With a request of its own, as in the
        // 33x2 case, the answer is the screen's 34 bytes alone.
        EXPECT_EQ(p.screenAnswerBytes(), c.answerBytes) << c.size << " " << c.format;
    }
}

TEST(TargetProfile, TheLineFormatSetsTheBitsACharacterTakes)
{
    // A character is one start bit, eight data bits, the parity bit if there is one, and one or
    // two stop bits. 8E1 and 8N2 therefore both take 11, and only the parity and stop values tell
    // them apart.
    const struct {
        const char* line;
        int bits;
        Parity parity;
        StopBits stop;
    } cases[] = {
        {"8N1", 10, Parity::None, StopBits::One},
        {"8E1", 11, Parity::Even, StopBits::One},
        {"8o1", 11, Parity::Odd, StopBits::One},  // any case
        {"8N2", 11, Parity::None, StopBits::Two},
    };
    for (const auto& c : cases) {
        TargetProfile p = vgaTarget();
        std::string allowed;
        ASSERT_TRUE(setProfileKey(p, "line", c.line, &allowed)) << c.line;
        EXPECT_EQ(p.bitsPerCharacter(), c.bits) << c.line;
        EXPECT_EQ(p.parity(), c.parity) << c.line;
        EXPECT_EQ(p.stopBits(), c.stop) << c.line;
        // Dividing by 11 leaves a fraction (3,000,000 / 11 is about 272,727.3), so the rate is
        // compared as a floating-point number and must not be cut to a whole one.
        EXPECT_DOUBLE_EQ(p.bytesPerSecond(), 3000000.0 / c.bits) << c.line;
    }
}

TEST(HexBytes, AcceptsHexBytesSpacedOrCompactAndQuotedText)
{
    // A run of one or two digits is one byte; a longer run is split into pairs, so its digits must
    // be even in number. In quoted text \x takes exactly two digits, unlike in C++: after \xFF the
    // letter a is text, though it is a hex digit too. Blanks, commas and quotes all end a run,
    // which is why 01"A"02 gives three bytes.
    const struct {
        const char* text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"35", {0x35}},
        {"0x35", {0x35}},
        {"0X3a", {0x3A}},
        {"5", {0x05}},
        {"2A 52 44 59 2A", {0x2A, 0x52, 0x44, 0x59, 0x2A}},
        {"2a,52, 0x44 ,\t59", {0x2A, 0x52, 0x44, 0x59}},
        {"  ff  ", {0xFF}},
        {"none", {}},
        {" NONE ", {}},
        {"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Compact, as a hex dump or a C constant shows them.
        {"5247", {0x52, 0x47}},
        {"0x5247", {0x52, 0x47}},
        {"2a5244592a", {0x2A, 0x52, 0x44, 0x59, 0x2A}},
        {"5247 0D0A", {0x52, 0x47, 0x0D, 0x0A}},
        // Quoted text, with escapes, and mixed with hex.
        {"\"*RDY*\"", {0x2A, 0x52, 0x44, 0x59, 0x2A}},
        {"\"RG\"", {0x52, 0x47}},
        {"\"OK\\r\\n\"", {'O', 'K', 0x0D, 0x0A}},
        {"\"\\x00\\xFFa\\t\\\\\\\"\"", {0x00, 0xFF, 'a', 0x09, '\\', '"'}},
        {"\"a b;c#d\"", {'a', ' ', 'b', ';', 'c', '#', 'd'}},
        {"\"FRAME\" 0D 0A", {'F', 'R', 'A', 'M', 'E', 0x0D, 0x0A}},
        {"01\"A\"02", {0x01, 'A', 0x02}},
    };
    for (const auto& c : cases) {
        // The 0x99 put in beforehand shows that the result replaces what the vector held. If it
        // were appended, or left alone for "none", the comparison would find the 0x99.
        std::vector<std::uint8_t> bytes{0x99};
        std::string why;
        EXPECT_TRUE(parseHexBytes(c.text, &bytes, &why)) << c.text << ": " << why;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    // The text form is two capital digits a byte with blanks between, and "none" for no bytes.
    // parseHexBytes reads both back, which profile files depend on when they are written out and
    // read again.
    EXPECT_EQ(hexBytesText({0x2A, 0x05}), "2A 05");
    EXPECT_EQ(hexBytesText({}), "none");
}

TEST(HexBytes, RefusesWhatIsNoHexByteAndSaysWhy)
{
    // "none" has to be said: an empty text, blanks or an empty pair of quotes are refused, so a
    // forgotten value is not taken for "no request". The limit of 16 counts bytes, not words: the
    // compact case is a single run of 34 digits, which makes 17 bytes.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "no bytes given"},
        {"   ", "no bytes given"},
        {"0x", "\"0x\" is no hex byte"},
        {"353", "\"353\" is no hex byte"},
        {"0x123", "\"0x123\" is no hex byte"},
        {"zz", "\"zz\" is no hex byte"},
        {"35 -1", "\"-1\" is no hex byte"},
        {"nothing", "\"nothing\" is no hex byte"},
        {"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10", "17 bytes; at most 16"},
        {"000102030405060708090a0b0c0d0e0f10", "17 bytes; at most 16"},
        {"\"*RDY*", "has no closing quote"},
        {"\"\"", "no bytes given"},
        {"\"a\\qb\"", "\\q is no escape"},
        {"\"\\x4\"", "takes two hex digits"},
        {"\"caf\xC3\xA9\"", "plain ASCII characters only"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes{0x99};
        std::string why;
        EXPECT_FALSE(parseHexBytes(c.text, &bytes, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        // This matters most for the cases that go wrong late, such as "35 -1", where a good byte
        // comes before the bad one: the caller must not be left with half a result.
        EXPECT_EQ(bytes, std::vector<std::uint8_t>{0x99}) << "left as it was";
    }
}

// Every key refuses a bad value, says what is allowed, and leaves the
// profile as it was.
TEST(ProfileKeys, RefuseBadValuesWithWhatIsAllowed)
{
    // "0x480" is a width of 0 and a height of 480, not a hex number. The width of fourteen nines
    // is far beyond a 32-bit int, so it must be refused by its size and not wrap round into the
    // range. The byte keys hand on the reason parseHexBytes gives.
    const struct {
        const char* key;
        const char* value;
        const char* allowed;
    } cases[] = {
        {"size", "0x480", "each side from 1 to 4096"},
        {"size", "4097x1", "each side from 1 to 4096"},
        {"size", "640", "WxH"},
        {"size", "640x480x2", "WxH"},
        {"size", "-640x480", "WxH"},
        {"size", "99999999999999x1", "each side from 1 to 4096"},
        {"format", "rgb565", "one of indexed8, indexed4, mono1, gray8, rgb332, rgb565le, rgb565be, rgb888, bgr888, jpeg"},
        {"palette-format", "rgba", "one of bgrx, rgb, bgr, rgb565le"},
        {"screen-request", "xyz", "is no hex byte"},
        {"palette-request", "", "no bytes given"},
        {"sync", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "at most 16"},
        {"rows", "upside-down", "one of top-down, bottom-up"},
        {"baud", "299", "from 300 to 100,000,000"},
        {"baud", "100000001", "from 300 to 100,000,000"},
        {"baud", "9600.5", "a whole number of baud"},
        {"baud", "fast", "a whole number of baud"},
        {"line", "7N1", "one of 8N1, 8E1, 8O1, 8N2"},
        {"name", "a/b", "no slash"},
        {"colour", "red", "no such key; a profile's keys are name, size, format"},
    };
    for (const auto& c : cases) {
        TargetProfile p = vgaTarget();
        std::string allowed;
        EXPECT_FALSE(setProfileKey(p, c.key, c.value, &allowed)) << c.key << " = " << c.value;
        EXPECT_TRUE(contains(allowed, c.allowed)) << c.key << " = " << c.value << ": " << allowed;
        // The whole profile is compared, not just the key in question, so a refused value may not
        // have touched another key on the way either.
        EXPECT_EQ(p, vgaTarget()) << c.key << " = " << c.value;
    }
    // The bounds themselves are allowed.
    TargetProfile p = vgaTarget();
    // These calls build on one profile, and a later value for a key replaces the earlier: 300 and
    // 100,000,000 are taken in turn, and 921,600 is what stays.
    std::string allowed;
    EXPECT_TRUE(setProfileKey(p, "size", "4096x1", &allowed));
    EXPECT_TRUE(setProfileKey(p, "baud", "300", &allowed));
    EXPECT_TRUE(setProfileKey(p, "baud", "100000000", &allowed));
    EXPECT_TRUE(setProfileKey(p, "baud", "921600", &allowed));
    EXPECT_EQ(p.baudRate, 921600u);
}

TEST(ProfileKeys, KeysTogetherMustMakeSense)
{
    // Without a screen request a target counts as streaming. The palette request goes as well, so
    // that the missing marker is the only thing left to complain about.
    TargetProfile streams = vgaTarget();
    streams.screenRequest.clear();
    streams.paletteRequest.clear();
    const auto noSync = checkProfile(streams);
    ASSERT_TRUE(noSync);
    EXPECT_EQ(noSync->key, "sync");
    EXPECT_TRUE(contains(noSync->allowed, "streams")) << noSync->allowed;

    // A single byte is enough of a marker. With it the same profile passes, which shows that the
    // marker was all it lacked.
    streams.sync = {0x2A};
    EXPECT_FALSE(checkProfile(streams));
    // A streaming target is not asked for anything, so a palette request contradicts the missing
    // screen request. The complaint names the key at fault and gives its bytes as hex text, ready
    // to be put in a message.
    streams.paletteRequest = {0x41};
    const auto asked = checkProfile(streams);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->key, "palette-request");
    EXPECT_EQ(asked->value, "41");
}

// A JPEG target: its frames carry their own length and size, which a
// profile may fix; its keys are checked together.
TEST(ProfileKeys, AJpegTargetsLengthAndSizeAreItsFramesOwn)
{
    // A width and height of 0 mean that no size is fixed and each frame brings its own. In the
    // refused cases the size and length columns are only fillers: that branch looks at the error
    // alone.
    const struct {
        const char* keys;
        const char* refusal;  // nullptr: a good profile
        int width, height;
        LengthPrefix length;
    } cases[] = {
        // Streamed after a marker, or from each JPEG's own start.
        {"format = jpeg\nscreen-request = none\nsync = 2A4A50472A\n", nullptr, 0, 0, LengthPrefix::None},
        {"format = jpeg\nscreen-request = none\n", nullptr, 0, 0, LengthPrefix::None},
        // Asked for, with a size every frame must have and a length before each.
        {"format = jpeg\nsize = 320x240\nlength = u32le\n", nullptr, 320, 240, LengthPrefix::U32le},
        {"format = jpeg\nlength = u16be\nmax-bytes = 65535\n", nullptr, 0, 0, LengthPrefix::U16be},
        // A length with no marker to find it by; a 16-bit length cannot count 4 MiB.
        {"format = jpeg\nscreen-request = none\nlength = u32be\n", "sync bytes", 0, 0, LengthPrefix::None},
        {"format = jpeg\nlength = u16le\n", "a u16le length counts no more", 0, 0, LengthPrefix::None},
        {"format = jpeg\nmax-bytes = 100\n", "from 1,024 to 268,435,456", 0, 0, LengthPrefix::None},
        {"format = jpeg\nrows = bottom-up\n", "a JPEG has its own row order", 0, 0, LengthPrefix::None},
        {"format = jpeg\nlength = u24\n", "one of none, u32le, u32be, u16le, u16be", 0, 0, LengthPrefix::None},
        // Only a JPEG has a length of its own.
        {"format = gray8\nlength = u32le\n", "a frame of fixed size carries no length", 0, 0, LengthPrefix::None},
        {"format = gray8\nmax-bytes = 65536\n", "a frame of fixed size is as long", 0, 0, LengthPrefix::None},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto p = parseProfileText(std::string("[target]\n") + c.keys, "cam.ini", &error);
        if (!c.refusal) {
            ASSERT_TRUE(p) << c.keys << error;
            // Keys left out of a file keep the default's values, but the size is an exception for
            // a JPEG: with no size key the profile must come out as 0 x 0, not as the default's
            // 640 x 480.
            EXPECT_EQ(p->format, PixelFormat::Jpeg);
            EXPECT_EQ(p->width, c.width) << c.keys;
            EXPECT_EQ(p->height, c.height) << c.keys;
            EXPECT_EQ(p->length, c.length) << c.keys;
            // What a profile file says of it reads back the same.
            const auto again = parseProfileText(profileText(*p), "cam.ini", &error);
            // The open size is the delicate part of the round trip. What profileText writes for 0
            // x 0 must be taken back by the parser, and must not turn into the default's size or a
            // refusal.
            ASSERT_TRUE(again) << profileText(*p) << error;
            EXPECT_EQ(*again, *p) << profileText(*p);
        } else {
            EXPECT_FALSE(p) << c.keys;
            EXPECT_TRUE(contains(error, c.refusal)) << c.keys << error;
        }
    }
    // --format jpeg on the default target: each frame's size, unless --size says one.
    const ProfileOptions options;
    std::string error;
    // With no profile named, the options apply to the built-in target. Its 640 x 480 was never
    // asked for here, so choosing jpeg has to drop it; otherwise JPEGs of another size would not
    // fit the profile.
    const auto anySize = options.profile({{"format", "jpeg"}}, &error);
    ASSERT_TRUE(anySize) << error;
    EXPECT_FALSE(anySize->sizeFixed());
    // Only the inherited size is dropped. One given beside the format is a demand on every frame
    // and stays.
    const auto fixed = options.profile({{"format", "jpeg"}, {"size", "160x120"}}, &error);
    ASSERT_TRUE(fixed) << error;
    EXPECT_EQ(fixed->width, 160);
    // --length u16le alone on a profile with a larger max-bytes: what a
    // 16-bit length can say bounds the frame. Beside --max-bytes, the two
    // must agree.
    const struct {
        // A 16-bit length can say at most 65,535. Alone, it lowers the larger limit that came with
        // the profile to that number; 20,000 already fits and is kept; 100,000 was asked for
        // outright, so it is refused and not quietly lowered. A 32-bit length leaves the profile's
        // limit as it is. Zero can stand for "refused" because max-bytes starts at 1,024.
        GivenOptions given;
        std::size_t maxBytes;  // 0: refused
    } lengths[] = {
        {{{"profile", "camera-jpeg"}, {"length", "u16le"}}, 65535},
        {{{"profile", "camera-jpeg"}, {"length", "u16be"}, {"max-bytes", "20000"}}, 20000},
        {{{"profile", "camera-jpeg"}, {"length", "u16le"}, {"max-bytes", "100000"}}, 0},
        {{{"profile", "camera-jpeg"}, {"length", "u32le"}}, kDefaultMaxFrameBytes},
    };
    for (const auto& c : lengths) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        const auto p = options.profile(c.given, &error);
        if (c.maxBytes) {
            ASSERT_TRUE(p) << error;
            EXPECT_EQ(p->maxBytes, c.maxBytes);
        } else {
            EXPECT_FALSE(p);
            // Of the two options that clash, the message names --max-bytes, the one whose value
            // has to come down, and gives the most it may be.
            EXPECT_TRUE(contains(error, "--max-bytes \"100000\" is not allowed: at most 65,535 bytes")) << error;
        }
    }
}

// A fresh folder of our own, removed with all it holds at the end.
using test::TempFolder;

class ProfileFileTest : public ::testing::Test {
protected:
    // Writes the bytes as they are, so line ends, NULs and a byte order mark reach the reader
    // unchanged. A file of the same name is overwritten. The folder in the name must exist
    // already, because an ofstream creates none.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir.filePath(name);
        std::ofstream f(path, std::ios::binary);
        f << text;
        // Closing before the check flushes the stream, so a write that fails only then still shows
        // in its state.
        f.close();
        EXPECT_TRUE(f) << "could not write " << path;
        return path;
    }
    TempFolder dir;
};

TEST_F(ProfileFileTest, KeysLeftOutKeepTheDefaultsValues)
{
    // Besides both kinds of comment line and an empty line, the text has uneven blanks around the
    // equals signs and one line ending in \r\n. The \r must go with the line end: left in the
    // value, it would be a control character, which a profile may not hold.
    const std::string path = write("camera.ini", "# a camera\n"
                                                 "; streams at 921,600 baud\n"
                                                 "\n"
                                                 "[target]\n"
                                                 "size = 160x120\n"
                                                 "format=gray8\n"
                                                 "  screen-request =  none  \n"
                                                 "sync = 2A 52 44 59 2A\r\n"
                                                 "baud = 921600\n");
    std::string error;
    const auto p = readProfileFile(path, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->name, "camera") << "the file's name when it has no name key";
    EXPECT_EQ(p->width, 160);
    EXPECT_EQ(p->format, PixelFormat::Gray8);
    EXPECT_TRUE(p->streams());
    EXPECT_EQ(p->sync, (std::vector<std::uint8_t>{0x2A, 0x52, 0x44, 0x59, 0x2A}));
    EXPECT_EQ(p->baudRate, 921600u);
    EXPECT_EQ(p->line, LineFormat::N1);
    EXPECT_EQ(p->rows, RowOrder::TopDown);

    // Written out and read back, it is the same profile.
    TargetProfile every = *p;
    // The copy is moved away from the default in each key a frame of fixed size can set, with the
    // size, sync, baud and screen request coming from the file. If profileText left one of them
    // out, the reader would fill in the default and the comparison below would fail.
    every.name = "every key";
    every.format = PixelFormat::Indexed4;
    every.paletteFormat = PaletteFormat::Rgb565le;
    every.paletteRequest.clear();  // a stream's palette comes with its screen
    every.rows = RowOrder::BottomUp;
    every.line = LineFormat::O1;
    // The file name given here differs from the profile's name on purpose: "every key" can only
    // come back from the name key in the text, not from "again.ini".
    const auto again = parseProfileText(profileText(every), "again.ini", &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, every);
}

// As INI files have them: a comment after a value, after a blank, outside
// quoted text.
TEST_F(ProfileFileTest, ACommentMayFollowAValue)
{
    // A # or ; starts a comment only after a blank and outside quotes. In the sync line the #
    // follows the R directly and the first ; is inside the quotes, so both belong to the marker;
    // the ; after 5247 stands after a blank and ends the value.
    const std::string path = write("lcd.ini", "[target]\n"
                                              "name = lcd   ; the front panel\n"
                                              "size = 320x240 # landscape\n"
                                              "format = rgb565be;\n"
                                              "sync = \"R#G; \" 5247 ; two markers\n"
                                              "screen-request = none\n"
                                              "baud = 2000000\t# the fastest it does\n");
    std::string error;
    const auto p = readProfileFile(path, &error);
    EXPECT_FALSE(p) << "\"rgb565be;\" is no format: the ';' follows no blank";
    EXPECT_NE(error.find("rgb565be;"), std::string::npos) << error;

    // This writes over the first lcd.ini. The one change is the blank before the ; in the format
    // line, so that blank alone decides between refusal and success.
    const std::string fixed = write("lcd.ini", "[target]\n"
                                               "name = lcd   ; the front panel\n"
                                               "size = 320x240 # landscape\n"
                                               "format = rgb565be ;\n"
                                               "sync = \"R#G; \" 5247 ; two markers\n"
                                               "screen-request = none\n"
                                               "baud = 2000000\t# the fastest it does\n");
    const auto q = readProfileFile(fixed, &error);
    ASSERT_TRUE(q) << error;
    EXPECT_EQ(q->name, "lcd");
    EXPECT_EQ(q->width, 320);
    EXPECT_EQ(q->format, PixelFormat::Rgb565be);
    // The quoted part gives five bytes, its closing blank included, and the compact 5247 two more.
    // The blank shows that trimming stops at the quotes.
    EXPECT_EQ(q->sync, (std::vector<std::uint8_t>{'R', '#', 'G', ';', ' ', 0x52, 0x47}));
    EXPECT_EQ(q->baudRate, 2000000u);
}

TEST_F(ProfileFileTest, ABadFileIsRefusedWithItsLineKeyAndValue)
{
    const struct {
        const char* name;
        // A std::string and not a char pointer, because the UTF-16 case has a NUL after each
        // letter. It is built with its length, 8, since a C string would end after the bracket.
        std::string text;
        std::string says;
    } cases[] = {
        {"format.ini", "[target]\nformat = rgb565\n",
         "format.ini, line 2: format \"rgb565\" is not allowed: one of indexed8"},
        {"size.ini", "[target]\n\nsize = 9000x10\n",
         "line 3: size \"9000x10\" is not allowed: WxH in pixels, each side "
         "from 1 to 4096"},
        {"key.ini", "[target]\nspeed = 9600\n", "speed \"9600\" is not allowed: no such key"},
        {"twice.ini", "[target]\nbaud = 9600\nbaud = 19200\n", "line 3: baud is given twice (also on line 2)"},
        {"section.ini", "[screen]\nsize = 1x1\n", "section [screen] is not known"},
        {"before.ini", "size = 1x1\n[target]\n", "line 1: keys belong in the [target] section"},
        {"empty.ini", "# nothing\n", "no [target] section"},
        {"junk.ini", "[target]\nthis is not a key\n", "neither a section, a key = value line nor a comment"},
        {"stream.ini", "[target]\nscreen-request = none\n", "sync \"none\" is not allowed"},
        // Nothing from the file reaches a terminal raw: no escape sequence,
        // no NUL to cut a message short, no endless value.
        {"escape.ini", "[target]\nname = \x1b[31mred\n", "line 2: a control character (0x1B) is in the line"},
        {"utf16.ini", std::string("[\0t\0a\0r\0", 8), "line 1: a control character (0x00)"},
        {"latin1.ini", "[target]\nsize = caf\xe9\n", "not UTF-8 text"},
        {"long.ini", "[target]\nformat = " + std::string(5000, 'x') + "\n",
         "format \"" + std::string(80, 'x') + "...\" is not allowed"},
        // Clipped by characters, never inside one.
        {"long-utf8.ini", "[target]\nformat = " + repeated("\xC3\xA9", 100) + "\n",
         "format \"" + repeated("\xC3\xA9", 80) + "...\" is not allowed"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(readProfileFile(write(c.name, c.text), &error)) << c.name;
        // The two long values test the clipping. 5,000 letters are cut to 80 and three dots. 100
        // two-byte characters are also cut to 80 characters, which are 160 bytes; a cut counted in
        // bytes would keep only 40 of them.
        EXPECT_TRUE(contains(error, c.says)) << c.name << ": " << error;
    }
}

TEST_F(ProfileFileTest, AByteOrderMarkIsPassedOver)
{
    std::string error;
    // The mark is three bytes before the bracket. Unless they are passed over, the first line does
    // not begin with a section and the size key below it has no [target] to belong to.
    const auto p = readProfileFile(write("bom.ini", "\xEF\xBB\xBF[target]\nsize = 32x16\n"), &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->width, 32);
}

TEST_F(ProfileFileTest, OnlyASmallRegularFileIsReadAndNothingWaits)
{
    const std::string fifo = dir.filePath("fifo.ini");
    // Nobody has the pipe open for writing, and a plain open for reading waits until somebody
    // does. The reader must find out what kind of file it has without such a wait, or this test
    // hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(readProfileFile(fifo, &error));  // would block for ever if opened waiting
    EXPECT_TRUE(contains(error, "named pipe")) << error;
    EXPECT_FALSE(readProfileFile(dir.path(), &error));
    EXPECT_TRUE(contains(error, "a folder")) << error;
    EXPECT_FALSE(readProfileFile(dir.filePath("missing.ini"), &error));
    EXPECT_TRUE(contains(error, "No such file")) << error;
    // The filler is one long comment line, so the text would be a good profile but for its length:
    // 9 + 70,000 bytes against a limit of 65,536.
    EXPECT_FALSE(readProfileFile(write("huge.ini", "[target]\n" + std::string(70000, '#')), &error));
    EXPECT_TRUE(contains(error, "more than 65,536 bytes")) << error;
}

// The user's profiles come first and hide shipped ones of the same name;
// the shipped ones are found beside the build's programs.
class NamedProfilesTest : public ProfileFileTest {
protected:
    // Points the user's configuration folder at the temporary one before a test looks for
    // profiles, so that the results do not depend on the profiles of whoever runs the tests.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid()) << dir.error();
        // The value is copied into a string at once, because the setenv below may make the pointer
        // from getenv invalid.
        if (const char* value = std::getenv("XDG_CONFIG_HOME"))
            saved = value;
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1), 0);
        std::error_code error;
        // The tests write straight into this folder, and write() does not create it for them.
        fs::create_directories(dir.filePath("tavrin/profiles"), error);
        ASSERT_FALSE(error) << error.message();
    }
    // The environment belongs to the whole process and outlives the test. gtest calls this before
    // it destroys the fixture, so the variable no longer names the temporary folder by the time
    // that is removed.
    void TearDown() override
    {
        if (saved)
            ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // Empty when the variable was not set at all, which is different from set to an empty text:
    // the first is undone with unsetenv, the second with setenv.
    std::optional<std::string> saved;
};

TEST_F(NamedProfilesTest, TheUsersAndTheShippedProfilesByName)
{
    EXPECT_EQ(userProfileFolder(), dir.filePath("tavrin/profiles"));
    write("tavrin/profiles/mine.ini", "[target]\nsize = 20x10\nformat = gray8\n");
    // The height of 32 is the mark to know this file by: the lookup further down checks it to see
    // that it got the user's profile and not the shipped one of the same name.
    write("tavrin/profiles/oled-128x64-mono.ini", "[target]\nsize = 128x32\nformat = mono1\n");
    // One bad file must not spoil the list for the others. Its fault comes out when it is asked
    // for by name.
    write("tavrin/profiles/broken.ini", "[target]\nsize = big\n");

    std::vector<std::string> names;
    for (const ProfileEntry& e : listProfiles())
        names.push_back(e.name);
    // The names are counted, not just looked for: a user's profile that hides a shipped one must
    // leave a single entry, not two.
    const auto listed = [&names](const std::string& name) { return std::count(names.begin(), names.end(), name); };
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "vga") << "the default first";
    for (const char* shipped : {"camera-160x120-gray", "fpga-320x240-rgb332", "lcd-320x240-rgb565"})
        EXPECT_EQ(listed(shipped), 1) << shipped << " in " << testing::PrintToString(names);
    EXPECT_EQ(listed("mine"), 1);
    EXPECT_EQ(listed("oled-128x64-mono"), 1);

    std::string error;
    const auto mine = findProfile("mine", &error);
    ASSERT_TRUE(mine) << error;
    EXPECT_EQ(mine->width, 20);
    const auto oled = findProfile("oled-128x64-mono", &error);
    ASSERT_TRUE(oled) << error;
    EXPECT_EQ(oled->height, 32) << "the user's hides the shipped one";
    const auto camera = findProfile("camera-160x120-gray", &error);
    ASSERT_TRUE(camera) << error;
    EXPECT_TRUE(camera->streams());
    EXPECT_EQ(camera->sync, (std::vector<std::uint8_t>{0x2A, 0x52, 0x44, 0x59, 0x2A}));
    const auto vga = findProfile("vga", &error);
    ASSERT_TRUE(vga) << error;
    EXPECT_EQ(*vga, vgaTarget()) << "the shipped vga.ini is the default, key for key";

    EXPECT_FALSE(findProfile("broken", &error));
    EXPECT_TRUE(contains(error, "size \"big\"")) << error;
    EXPECT_FALSE(findProfile("nosuch", &error));
    EXPECT_TRUE(contains(error, "no profile named \"nosuch\"")) << error;
    EXPECT_TRUE(contains(error, "mine")) << "names those there are: " << error;

    // A user's profile that cannot be read is reported, never silently
    // replaced by the shipped one of the same name.
    const std::string fifo = dir.filePath("tavrin/profiles/lcd-320x240-rgb565.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(findProfile("lcd-320x240-rgb565", &error));
    EXPECT_TRUE(contains(error, "named pipe")) << error;
    // The link's target is never created. The name is in the user's folder, yet opening it fails
    // as if there were no file. A lookup that only asked whether the file exists would follow the
    // link, take it for missing and go on to the shipped profile.
    ASSERT_EQ(
        ::symlink(dir.filePath("nowhere.ini").c_str(), dir.filePath("tavrin/profiles/camera-160x120-gray.ini").c_str()),
        0);
    EXPECT_FALSE(findProfile("camera-160x120-gray", &error));
    EXPECT_TRUE(contains(error, "No such file")) << error;

    // A path is a file, never a name.
    const auto file = findProfile(dir.filePath("tavrin/profiles/mine.ini"), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->width, 20);
}

// One name for each profile: a named one is called by its file's name, a
// file given by its path by its name key or else its file's name, and "vga"
// is always the built-in target.
TEST_F(NamedProfilesTest, EachProfileHasOneName)
{
    // Four ways a name can go: a name key that agrees with the file, none at all, one that
    // differs, and one that claims "vga". The file vga.ini then claims that name by its file name.
    write("tavrin/profiles/agrees.ini", "[target]\nname = agrees\nsize = 20x10\n");
    write("tavrin/profiles/unnamed.ini", "[target]\nsize = 30x10\n");
    write("tavrin/profiles/lcd.ini", "[target]\nname = lcd-320x240\nsize = 320x240\n");
    write("tavrin/profiles/pretender.ini", "[target]\nname = vga\nsize = 320x240\n");
    const std::string userVga = write("tavrin/profiles/vga.ini", "[target]\nsize = 320x240\nformat = gray8\n");

    // The map finds entries by name but sorts them, so the order in which the list gave them is
    // kept separately to check which came first.
    std::map<std::string, ProfileEntry> listed;
    std::vector<std::string> order;
    for (const ProfileEntry& e : listProfiles()) {
        // Looked up before the entry is stored. Afterwards a second profile of the same name would
        // simply have replaced the first, unseen.
        EXPECT_EQ(listed.count(e.name), 0u) << "listed once: " << e.name;
        if (e.profile) {
            EXPECT_EQ(e.profile->name, e.name) << "one name in the list and in the profile";
        }
        listed[e.name] = e;
        order.push_back(e.name);
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "vga");
    // References into a std::map stay good when other entries are added, so this one can be used
    // to the end of the test.
    const ProfileEntry& vga = listed["vga"];
    EXPECT_TRUE(vga.builtIn);
    ASSERT_TRUE(vga.profile);
    EXPECT_EQ(*vga.profile, vgaTarget()) << "the user's vga.ini hides nothing";
    EXPECT_TRUE(contains(vga.notice, userVga + " is not used")) << vga.notice;
    EXPECT_TRUE(contains(vga.notice, "built-in VGA target")) << vga.notice;

    const struct {
        const char* name;  // what --profile takes
        const char* says;  // in the refusal; nullptr: usable
    } cases[] = {
        {"agrees", nullptr},
        {"unnamed", nullptr},
        {"lcd",
         "lcd.ini: its name key says \"lcd-320x240\", but a named profile is called by its file's name, \"lcd\""},
        {"pretender", "its name key says \"vga\", but a named profile is called by its file's name, \"pretender\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the listed[c.name] below, which would add a blank entry for a name that
        // is not there.
        ASSERT_EQ(listed.count(c.name), 1u);
        std::string error;
        const auto found = findProfile(c.name, &error);
        EXPECT_EQ(found.has_value(), c.says == nullptr) << error;
        EXPECT_EQ(listed[c.name].profile.has_value(), c.says == nullptr);
        if (c.says) {
            EXPECT_TRUE(contains(error, c.says)) << error;
            // A profile that cannot be used stays in the list with its reason in place of a
            // profile. The reason is the one findProfile gives, so a user reads the same words in
            // both places.
            EXPECT_EQ(listed[c.name].error, error) << "listed with the same words";
        } else {
            EXPECT_EQ(found->name, c.name);
        }
    }
    std::string error, notice;
    EXPECT_FALSE(findProfile("lcd-320x240", &error)) << "the name key names nothing";
    // The notice is separate from the error because the lookup succeeds: the built-in target is
    // returned, and the notice only says that the user's own vga.ini was passed over.
    const auto builtIn = findProfile("vga", &error, &notice);
    ASSERT_TRUE(builtIn) << error;
    EXPECT_EQ(*builtIn, vgaTarget());
    EXPECT_EQ(notice, vga.notice) << "said where it is used, too";
    EXPECT_EQ(builtInTargetNotice(), vga.notice);

    // Given by its path, a file is called by its name key, or else its file's name.
    const auto byKey = findProfile(dir.filePath("tavrin/profiles/lcd.ini"), &error);
    // The same file was refused above as "lcd". Given by path there is no name to contradict, so
    // its name key counts.
    ASSERT_TRUE(byKey) << error;
    EXPECT_EQ(byKey->name, "lcd-320x240");
    const auto byFile = findProfile(dir.filePath("tavrin/profiles/unnamed.ini"), &error);
    ASSERT_TRUE(byFile) << error;
    EXPECT_EQ(byFile->name, "unnamed");
    // But only the built-in target is "vga": the shipped vga.ini is it, key
    // for key; another target is refused under that name.
    for (const std::string& folder : shippedProfileFolders()) {
        std::error_code missing;
        // The form of exists that takes an error code does not throw, so a folder that is absent
        // or cannot be read is just skipped.
        if (!fs::exists(folder + "/vga.ini", missing))
            continue;
        const auto shipped = findProfile(folder + "/vga.ini", &error);
        ASSERT_TRUE(shipped) << error;
        EXPECT_EQ(*shipped, vgaTarget());
    }
    // The two files come to the name in different ways: vga.ini has no name key and gets it from
    // its file name, while pretender.ini says it in its key. Both describe another target, so both
    // are refused, and the message begins with the path.
    for (const std::string& path : {userVga, dir.filePath("tavrin/profiles/pretender.ini")}) {
        EXPECT_FALSE(findProfile(path, &error)) << path;
        EXPECT_TRUE(contains(error, path + ": the name \"vga\" is the built-in VGA target's")) << error;
    }

    // Without a vga.ini of the user's there is nothing to say.
    ASSERT_EQ(::unlink(userVga.c_str()), 0);
    // The folder is looked at afresh on each call. A remembered answer would still carry the
    // notice after the file is gone.
    EXPECT_TRUE(builtInTargetNotice().empty());
    EXPECT_TRUE(listProfiles().front().notice.empty());
}

// The options override the profile, key by key; anything bad names the
// option, its value and what is allowed.
TEST_F(NamedProfilesTest, OptionsOverrideTheProfile)
{
    write("tavrin/profiles/base.ini", "[target]\nsize = 320x240\nformat = rgb565le\npalette-request = none\n");
    // "--option value" pairs as a program's parser hands them over: each a
    // target option, the last one of a name counting.
    auto parse = [](const std::vector<std::string>& args, std::string* error) {
        const ProfileOptions options;
        GivenOptions given;
        EXPECT_EQ(args.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            // Drops the two dashes: options are looked up and stored under the bare key, the same
            // word a profile file uses.
            const std::string name = args[i].substr(2);
            EXPECT_TRUE(args[i].starts_with("--") && options.isOption(name)) << args[i];
            // Assigning, not inserting, is what lets the last of several options with one name
            // count.
            given[name] = args[i + 1];
        }
        // Naming a profile counts as setting something too, even with no other option beside it.
        EXPECT_EQ(options.anySet(given), !args.empty());
        return options.profile(given, error);
    };
    std::string error;
    const auto none = parse({}, &error);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, vgaTarget());

    const auto p = parse(
        {"--profile", "base", "--baud", "921600", "--rows", "bottom-up", "--screen-request", "0x53", "--line", "8E1"},
        &error);
    ASSERT_TRUE(p) << error;
    // The size and format come from base.ini, which the options leave alone; baud, rows, screen
    // request and line come from the options, over defaults the file did not mention.
    EXPECT_EQ(p->width, 320);
    EXPECT_EQ(p->format, PixelFormat::Rgb565le);
    EXPECT_EQ(p->baudRate, 921600u);
    EXPECT_EQ(p->rows, RowOrder::BottomUp);
    EXPECT_EQ(p->screenRequest, std::vector<std::uint8_t>{0x53});
    EXPECT_EQ(p->line, LineFormat::E1);

    // The merged profile is checked as a whole after the options are applied. That is why
    // --screen-request none is answered with a complaint about --sync, an option not given: the
    // default has no marker, and without a request one is needed. Its empty value is shown as
    // "none". The stray byte FF becomes EF BF BD, which is U+FFFD in UTF-8.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--format", "rgb666"}, "--format \"rgb666\" is not allowed: one of indexed8"},
        {{"--size", "5000x5000"}, "--size \"5000x5000\" is not allowed: WxH in pixels, each side from 1 to 4096"},
        {{"--baud", "12"}, "--baud \"12\" is not allowed: a whole number of baud from 300 to 100,000,000"},
        {{"--sync", "RDY"}, "--sync \"RDY\" is not allowed: \"RDY\" is no hex byte"},
        {{"--screen-request", "none"}, "--sync \"none\" is not allowed: sync bytes"},
        {{"--profile", "nosuch"}, "--profile nosuch: there is no profile named \"nosuch\""},
        {{"--profile", "/no/such/file.ini"}, "--profile /no/such/file.ini: cannot read the profile"},
        // A value that is no UTF-8 is shown with U+FFFD, so the words stay text.
        {{"--format", "rgb\xFF"}, "--format \"rgb\xEF\xBF\xBD\" is not allowed"},
    };
    for (const auto& c : bad) {
        // The one error string serves every case in turn, so each failing call has to put its own
        // words there.
        EXPECT_FALSE(parse(c.args, &error)) << testing::PrintToString(c.args);
        EXPECT_TRUE(contains(error, c.says)) << error;
    }
}

}  // namespace
}  // namespace tavrin
