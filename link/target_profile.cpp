/*
 * Keeps the words for a target's formats, the built-in VGA target, and the conversions between
 * request bytes and their text. Each format has one table that serves naming, parsing and listing,
 * so the words accepted and the words shown come from the same rows. The small public functions
 * only pick the table; three templates do the work. Parsers return false on refusal and write
 * their result only on success, and the byte parser also gives a reason. The remaining functions
 * derive sizes and timing from a profile's fields or put a profile into words for a person.
 */
#include "link/target_profile.h"

#include <array>
#include <algorithm>
#include <cctype>

#include "base/text_format.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

// One row of a word table: an enum value and its only spelling. A value without a row has an empty
// name and cannot be parsed.
template <typename E> struct Word {
    E value;
    std::string_view word;
};

// Row order is the order in which the help lists the words. A new format needs a row here and a
// case in bitsPerPixel().
constexpr Word<PixelFormat> kPixelFormats[] = {
    {PixelFormat::Indexed8, "indexed8"}, {PixelFormat::Indexed4, "indexed4"}, {PixelFormat::Mono1, "mono1"},
    {PixelFormat::Gray8, "gray8"},       {PixelFormat::Rgb332, "rgb332"},     {PixelFormat::Rgb565le, "rgb565le"},
    {PixelFormat::Rgb565be, "rgb565be"}, {PixelFormat::Rgb888, "rgb888"},     {PixelFormat::Bgr888, "bgr888"},
    {PixelFormat::Jpeg, "jpeg"},
};
constexpr Word<PaletteFormat> kPaletteFormats[] = {
    {PaletteFormat::Bgrx, "bgrx"},
    {PaletteFormat::Rgb, "rgb"},
    {PaletteFormat::Bgr, "bgr"},
    {PaletteFormat::Rgb565le, "rgb565le"},
};
constexpr Word<RowOrder> kRowOrders[] = {{RowOrder::TopDown, "top-down"}, {RowOrder::BottomUp, "bottom-up"}};
constexpr Word<LineFormat> kLineFormats[] = {
    {LineFormat::N1, "8N1"}, {LineFormat::E1, "8E1"}, {LineFormat::O1, "8O1"}, {LineFormat::N2, "8N2"}};

// Each integer form here also needs its width in lengthPrefixBytes(), and a 16-bit one its limit
// in lengthPrefixMost().
constexpr Word<LengthPrefix> kLengthPrefixes[] = {{LengthPrefix::None, "none"},
                                                   {LengthPrefix::U32le, "u32le"},
                                                   {LengthPrefix::U32be, "u32be"},
                                                   {LengthPrefix::U16le, "u16le"},
                                                   {LengthPrefix::U16be, "u16be"}};

// Compares without regard to case, so "RGB565LE" matches "rgb565le". Blanks are not trimmed: "
// jpeg" matches nothing.
bool sameWord(std::string_view a, std::string_view b)
{
    // Equal lengths are what keep b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <typename E, std::size_t N> std::string_view nameOf(const Word<E> (&words)[N], E value)
{
    for (const auto& w : words)
        if (w.value == value)
            return w.word;
    // An empty view marks a value that has no row.
    return {};
}

// On no match *value keeps what it held, so a caller may preset it.
template <typename E, std::size_t N> bool parseWord(const Word<E> (&words)[N], std::string_view text, E* value)
{
    for (const auto& w : words)
        if (sameWord(w.word, text)) {
            *value = w.value;
            return true;
        }
    return false;
}

template <typename E, std::size_t N> std::string namesOf(const Word<E> (&words)[N])
{
    std::string all;
    for (const auto& w : words) {
        // The separator goes in before every word but the first, which leaves none at the end:
        // "top-down, bottom-up".
        if (!all.empty())
            all += ", ";
        all += w.word;
    }
    return all;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Callers test for a result of 0 or more, since 0 is itself a valid digit.
    return -1;
}

// Fields not set here, such as the sync bytes, keep the defaults TargetProfile gives them.
TargetProfile makeVgaTarget()
{
    TargetProfile p;
    p.name = kVgaTargetName;
    p.width = kVgaWidth;
    p.height = kVgaHeight;
    p.format = PixelFormat::Indexed8;
    p.paletteFormat = PaletteFormat::Bgrx;
    p.screenRequest = {kVgaScreenRequest};
    p.paletteRequest = {kVgaPaletteRequest};
    p.rows = RowOrder::TopDown;
    p.baudRate = kVgaBaudRate;
    p.line = LineFormat::N1;
    return p;
}

}  // namespace

const TargetProfile& vgaTarget()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid; initialisation of a local static is thread-safe.
    static const TargetProfile vga = makeVgaTarget();
    return vga;
}

int TargetProfile::bitsPerPixel() const
{
    switch (format) {
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Indexed4: return 4;
    case PixelFormat::Mono1: return 1;
    case PixelFormat::Gray8: return 8;
    case PixelFormat::Rgb332: return 8;
    case PixelFormat::Rgb565le:
    case PixelFormat::Rgb565be: return 16;
    case PixelFormat::Rgb888:
    case PixelFormat::Bgr888: return 24;
    // A JPEG has no fixed number of bits per pixel, so 0 must not be used as a divisor or taken
    // for a real depth.
    case PixelFormat::Jpeg: return 0;
    }
    return 8;
}

std::size_t TargetProfile::lengthPrefixBytes() const
{
    switch (length) {
    case LengthPrefix::None: return 0;
    case LengthPrefix::U16le:
    case LengthPrefix::U16be: return 2;
    case LengthPrefix::U32le:
    case LengthPrefix::U32be: return 4;
    }
    return 0;
}

std::size_t TargetProfile::paletteEntryBytes() const
{
    switch (paletteFormat) {
    case PaletteFormat::Bgrx: return 4;
    case PaletteFormat::Rgb:
    case PaletteFormat::Bgr: return 3;
    case PaletteFormat::Rgb565le: return 2;
    }
    return 4;
}

// Counts everything sent for one data byte: a start bit, eight data bits and a stop bit make 10; a
// parity bit or a second stop bit makes 11.
int TargetProfile::bitsPerCharacter() const
{
    switch (line) {
    case LineFormat::N1: return 10;
    case LineFormat::E1:
    case LineFormat::O1:
    case LineFormat::N2: return 11;
    }
    return 10;
}

double TargetProfile::wireSeconds() const
{
    // The byte counts are summed before the conversion to double, so the division keeps its
    // fraction. The request bytes sent to the target are not part of the sum.
    return double(sync.size() + screenBytes() + paletteBytes()) / bytesPerSecond();
}

Parity TargetProfile::parity() const
{
    // 8N2 has no parity either; it differs from 8N1 only in stopBits().
    return line == LineFormat::E1 ? Parity::Even : line == LineFormat::O1 ? Parity::Odd : Parity::None;
}

StopBits TargetProfile::stopBits() const
{
    return line == LineFormat::N2 ? StopBits::Two : StopBits::One;
}

std::string_view pixelFormatName(PixelFormat f)
{
    return nameOf(kPixelFormats, f);
}
bool parsePixelFormat(std::string_view word, PixelFormat* f)
{
    return parseWord(kPixelFormats, word, f);
}
std::string_view paletteFormatName(PaletteFormat f)
{
    return nameOf(kPaletteFormats, f);
}
bool parsePaletteFormat(std::string_view word, PaletteFormat* f)
{
    return parseWord(kPaletteFormats, word, f);
}
std::string_view rowOrderName(RowOrder r)
{
    return nameOf(kRowOrders, r);
}
bool parseRowOrder(std::string_view word, RowOrder* r)
{
    return parseWord(kRowOrders, word, r);
}
std::string_view lineFormatName(LineFormat l)
{
    return nameOf(kLineFormats, l);
}
bool parseLineFormat(std::string_view word, LineFormat* l)
{
    return parseWord(kLineFormats, word, l);
}
std::string_view lengthPrefixName(LengthPrefix l)
{
    return nameOf(kLengthPrefixes, l);
}
bool parseLengthPrefix(std::string_view word, LengthPrefix* l)
{
    return parseWord(kLengthPrefixes, word, l);
}
std::string lengthPrefixNames()
{
    return namesOf(kLengthPrefixes);
}
std::size_t lengthPrefixMost(LengthPrefix l)
{
    // The largest number 16 bits can hold. 0 means that the prefix sets no limit of its own here,
    // which is also the answer for the 32-bit forms, so callers must test for 0 before comparing.
    return l == LengthPrefix::U16le || l == LengthPrefix::U16be ? 65535 : 0;
}
std::string pixelFormatNames()
{
    return namesOf(kPixelFormats);
}
std::string paletteFormatNames()
{
    return namesOf(kPaletteFormats);
}
std::string rowOrderNames()
{
    return namesOf(kRowOrders);
}
std::string lineFormatNames()
{
    return namesOf(kLineFormats);
}

namespace {

// One quoted text of a request or marker, from the character after its
// opening quote: its bytes go to `out`, `*at` moves past the closing quote.
// Escapes: \r \n \t \0 \\ \" and \xNN.
bool parseQuotedBytes(std::string_view text, std::size_t* at, std::vector<std::uint8_t>& out, std::string* why)
{
    // The index of the opening quote, kept so that a message can show the text from there on.
    const std::size_t start = *at - 1;
    std::size_t i = *at;
    while (i < text.size() && text[i] != '"') {
        // Unsigned, so that bytes from 0x80 up compare as large values where plain char is signed.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || c < 0x20) {
            *why = "a quoted text holds plain ASCII characters only; write any other byte as \\xNN (\\xFF)";
            return false;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            break;
        const char e = text[i + 1];
        // Steps over the backslash and its letter first, so for \x the two digits stand at i and i
        // + 1. Each continue below resumes the while loop, not the switch.
        i += 2;
        switch (e) {
        case 'r': out.push_back('\r'); continue;
        case 'n': out.push_back('\n'); continue;
        case 't': out.push_back('\t'); continue;
        // Takes no further digits: \012 gives a zero byte, then the characters 1 and 2.
        case '0': out.push_back(0); continue;
        case '\\': out.push_back('\\'); continue;
        case '"': out.push_back('"'); continue;
        case 'x':
        case 'X':
            // The length test comes first, so neither digit is read past the end. For \x0D the
            // digits 0 and 13 give 0 * 16 + 13 = 13.
            if (i + 1 < text.size() && hexDigit(text[i]) >= 0 && hexDigit(text[i + 1]) >= 0) {
                out.push_back(std::uint8_t(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
                i += 2;
                continue;
            }
            *why = "\\x in a quoted text takes two hex digits (\\x0D)";
            return false;
        default:
            *why = fillText("\\%1 is no escape; a quoted text knows \\r \\n \\t \\0 \\\\ \\\" and \\xNN",
                            std::string(1, e));
            return false;
        }
    }
    if (i >= text.size()) {
        *why = "the quoted text " + std::string(text.substr(start)) + " has no closing quote";
        return false;
    }
    *at = i + 1;
    return true;
}

}  // namespace

// Reads a list that may mix hex words and quoted texts: 2A "RDY" 2A gives five bytes. Bytes gather
// in a local vector and reach *bytes only when the whole text is accepted, so a refusal leaves the
// caller's old value in place.
bool parseHexBytes(std::string_view text, std::vector<std::uint8_t>* bytes, std::string* why)
{
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    // Leading and trailing blanks aside, "none" alone means no bytes.
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.remove_suffix(1);
    // Compared before any word is split off, so "none" counts only when it stands alone: "35 none"
    // is refused as hex, and in quotes it is four characters of text.
    if (sameWord(trimmed, "none")) {
        bytes->clear();
        return true;
    }
    if (trimmed.empty()) {
        *why = "no bytes given; write them in hex, such as 35 or 2A 52 44 59 2A, as quoted text (\"*RDY*\"), or none";
        return false;
    }
    while (at < trimmed.size()) {
        if (isSeparator(trimmed[at])) {
            ++at;
            continue;
        }
        if (trimmed[at] == '"') {
            ++at;
            if (!parseQuotedBytes(trimmed, &at, out, why))
                return false;
            continue;
        }
        std::size_t end = at;
        // A quote ends a word as a separator does, so 0D"OK" needs no blank: it gives 0D, then the
        // two letters.
        while (end < trimmed.size() && !isSeparator(trimmed[end]) && trimmed[end] != '"')
            ++end;
        std::string_view word = trimmed.substr(at, end - at);
        at = end;
        std::string_view digits = word;
        // The length test leaves a bare "0x" whole, and its x then fails the hex test. "0x5"
        // becomes "5", a single byte.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        const bool allHex = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return hexDigit(c) >= 0; });
        // One digit is one byte ("5"); more are read two a byte ("5247"),
        // so an odd count cannot be told apart.
        if (!allHex || (digits.size() > 1 && digits.size() % 2 != 0)) {
            *why = "\"" + std::string(word) +
                   "\" is no hex byte; write each byte as two hex digits, with or without 0x (35, 0x35, 5247), or "
                   "text in quotes (\"*RDY*\")";
            return false;
        }
        if (digits.size() == 1)
            out.push_back(std::uint8_t(hexDigit(digits[0])));
        // Pairs are taken from left to right, so 0x5247 is the bytes 52 and 47 in that order,
        // whatever the machine's byte order. A single digit was handled above and does not enter
        // this loop.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            out.push_back(std::uint8_t(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    }
    // Reached by text that is not blank yet holds no byte, such as a lone comma or an empty pair
    // of quotes. An empty request has to be written as none.
    if (out.empty()) {
        *why = "no bytes given; write them in hex, such as 35 or 2A 52 44 59 2A, as quoted text (\"*RDY*\"), or none";
        return false;
    }
    // The limit applies to the decoded bytes, not the length of the text: \x0D counts as one.
    if (out.size() > kMaxRequestBytes) {
        *why = std::to_string(out.size()) + " bytes; at most " + std::to_string(kMaxRequestBytes) + " are allowed";
        return false;
    }
    *bytes = std::move(out);
    return true;
}

// Writes a form that parseHexBytes() reads back to the same bytes, as long as they are within its
// limit: 0D 0A for two bytes, and "none" for an empty list.
std::string hexBytesText(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return "none";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Compares what is asked for and how the screen is sent. Name, baud rate and character format are
// left out, so a target that differs from the built-in one only in speed still matches.
bool describesVgaScreen(const TargetProfile& p)
{
    const TargetProfile& v = vgaTarget();
    return p.width == v.width && p.height == v.height && p.format == v.format && p.paletteFormat == v.paletteFormat &&
           p.screenRequest == v.screenRequest && p.paletteRequest == v.paletteRequest && p.sync == v.sync &&
           p.rows == v.rows;
}

// Writes the shortest decimal without going through floating point; the time must not be negative.
std::string secondsText(std::chrono::milliseconds time)
{
    const auto ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (const auto fraction = ms % 1000; fraction != 0) {
        // Adding 1000 and dropping the first character keeps the leading zeros: 50 ms gives
        // "1050", then "050", and without its last zero "05", so the text is "0.05". The remainder
        // is not 0, so the loop that strips zeros stops at another digit.
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += '.' + digits;
    }
    return text;
}

std::string profileSummary(const TargetProfile& p)
{
    // Without a fixed size the numbers are left out, and a variable-length format gets "(any
    // size)" after its name instead.
    std::string s = p.sizeFixed() ? std::to_string(p.width) + "x" + std::to_string(p.height) + " " : std::string();
    s += std::string(pixelFormatName(p.format));
    if (p.variableLength() && !p.sizeFixed())
        s += " (any size)";
    // Only what departs from the plain case is mentioned: no length prefix, top-down rows and an
    // empty sync add nothing to the line.
    if (p.length != LengthPrefix::None)
        s += " with a " + std::string(lengthPrefixName(p.length)) + " length";
    if (p.indexed())
        s += " (" + std::string(paletteFormatName(p.paletteFormat)) + " palette)";
    if (p.rows == RowOrder::BottomUp)
        s += " bottom-up";
    s += ", " + withThousandsSeparators(p.baudRate) + " baud " + std::string(lineFormatName(p.line));
    s += p.streams() ? ", streams" : ", screen request " + hexBytesText(p.screenRequest);
    // An indexed format always says where its palette comes from: by its own request, or straight
    // after the screen. Other formats have none to mention.
    if (p.indexed())
        s += p.asksForPalette() ? ", palette request " + hexBytesText(p.paletteRequest) : ", palette after the screen";
    if (!p.sync.empty())
        s += ", sync " + hexBytesText(p.sync);
    return s;
}

}  // namespace tavrin
