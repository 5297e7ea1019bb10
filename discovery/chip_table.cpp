#include "discovery/chip_table.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/strings.h"
#include "base/text_format.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

// One row per chip. Rows with the same ids are chips that share them; a
// non-zero bcdDevice is the release number that chip reports, which tells
// it from the others. The rates are the makers' highest.
struct ChipRow {
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char* name;
    std::uint32_t maxBaud;
    std::uint16_t bcdDevice;
    const char* note;
};

constexpr ChipRow kChips[] = {
    // FTDI sets bcdDevice per chip type; ftdi_sio reads the type the same way.
    {0x0403, 0x6001, "FT232R", 3'000'000, 0x0600, "FTDI single UART, full speed"},
    {0x0403, 0x6001, "FT232BM", 3'000'000, 0x0400, "FTDI single UART, full speed (older)"},
    {0x0403, 0x6010, "FT2232H", 12'000'000, 0x0700,
     "FTDI dual channel, high speed; FPGA boards put JTAG on channel A, the UART on B"},
    {0x0403, 0x6010, "FT2232D", 3'000'000, 0x0500, "FTDI dual channel, full speed (FT2232C/D)"},
    {0x0403, 0x6011, "FT4232H", 12'000'000, 0x0800, "FTDI quad channel, high speed"},
    {0x0403, 0x6014, "FT232H", 12'000'000, 0x0900, "FTDI single channel, high speed"},
    {0x0403, 0x6015, "FT230X", 3'000'000, 0x1000, "FTDI X series (FT230X, FT231X, FT234XD)"},
    {0x0403, 0x6015, "FT231X", 3'000'000, 0x1000, "FTDI X series (FT230X, FT231X, FT234XD)"},
    // Silicon Labs ship most CP210x chips with the same id; their default
    // product text names the chip.
    {0x10C4, 0xEA60, "CP2102", 921'600, 0, "Silicon Labs CP210x: one id for several chips"},
    {0x10C4, 0xEA60, "CP2103", 921'600, 0, "Silicon Labs CP210x: one id for several chips"},
    {0x10C4, 0xEA60, "CP2104", 2'000'000, 0, "Silicon Labs CP210x: one id for several chips"},
    {0x10C4, 0xEA60, "CP2102N", 3'000'000, 0, "Silicon Labs CP210x: one id for several chips"},
    {0x10C4, 0xEA70, "CP2105", 2'000'000, 0,
     "Silicon Labs dual UART: 2,000,000 on the enhanced port, 921,600 on the standard one"},
    {0x10C4, 0xEA71, "CP2108", 2'000'000, 0, "Silicon Labs quad UART"},
    {0x1A86, 0x7523, "CH340", 2'000'000, 0, "WCH CH340, common on cheap boards and cables"},
    {0x1A86, 0x5523, "CH341", 2'000'000, 0, "WCH CH341 in serial mode"},
    {0x1A86, 0x55D3, "CH343", 6'000'000, 0, "WCH CH343, high speed"},
    {0x1A86, 0x55D4, "CH9102", 4'000'000, 0, "WCH CH9102"},
    // Prolific's one id covers generations of very different speed, and its
    // product text rarely names the chip.
    {0x067B, 0x2303, "PL2303", 1'228'800, 0, "Prolific PL2303: older and newer chips share the id"},
    {0x067B, 0x2303, "PL2303HX", 6'000'000, 0, "Prolific PL2303: older and newer chips share the id"},
    {0x067B, 0x2303, "PL2303HXD", 12'000'000, 0, "Prolific PL2303: older and newer chips share the id"},
    {0x04D8, 0x00DD, "MCP2221", 115'200, 0, "Microchip USB to UART and I2C bridge (MCP2221, MCP2221A)"},
    {0x04D8, 0x00DF, "MCP2200", 1'000'000, 0, "Microchip USB to UART bridge"},
};

// The code point of the UTF-8 character that starts at `text[at]`; a byte
// that starts no character stands for itself.
char32_t codePointAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(text[k])); };
    const char32_t lead = byte(at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size())
        return lead;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return lead;
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    return c;
}

// Whether a character is a letter or digit that would make a chip name part
// of a longer word: ASCII letters and digits, and the letters of the Latin,
// Greek, Cyrillic and East Asian scripts a product text may hold. Symbols,
// punctuation and spaces (U+00A0, dashes, the trade mark sign) are not.
bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return c == 0xAA || c == 0xB2 || c == 0xB3 || c == 0xB5 || c == 0xB9 || c == 0xBA || (c >= 0xBC && c <= 0xBE) ||
           (c >= 0xC0 && c <= 0x2FF && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F && c != 0x37E) ||
           (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// Whether `text` holds `word` (ASCII, in any case) not as part of a longer
// name: "CP2102" is in "CP2102 USB to UART" but not in "CP2102N USB to UART".
bool containsWord(std::string_view text, std::string_view word)
{
    if (word.empty() || word.size() > text.size())
        return false;
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (!equalsIgnoringCase(text.substr(at, word.size()), word))
            continue;
        const std::size_t end = at + word.size();
        std::size_t before = at;
        if (before > 0) {
            // Back to the first byte of the character before.
            do
                --before;
            while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80);
        }
        const bool startsWord = at == 0 || !isWordCharacter(codePointAt(text, before));
        const bool endsWord = end == text.size() || !isWordCharacter(codePointAt(text, end));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

}  // namespace

std::string ChipMatch::names() const
{
    std::vector<std::string> list;
    for (const ChipVariant& v : candidates)
        list.push_back(v.name);
    if (list.size() < 2)
        return joinTexts(list, "");
    const std::string last = list.back();
    list.pop_back();
    return joinTexts(list, ", ") + " or " + last;
}

std::uint32_t ChipMatch::lowestMaxBaud() const
{
    std::uint32_t lowest = UINT32_MAX;
    for (const ChipVariant& v : candidates)
        lowest = std::min(lowest, v.maxBaud);
    return candidates.empty() ? 0 : lowest;
}

std::uint32_t ChipMatch::highestMaxBaud() const
{
    std::uint32_t highest = 0;
    for (const ChipVariant& v : candidates)
        highest = std::max(highest, v.maxBaud);
    return highest;
}

std::optional<ChipMatch> findChip(std::uint16_t vendorId, std::uint16_t productId, const std::string& product,
                                  std::optional<std::uint16_t> bcdDevice)
{
    std::vector<const ChipRow*> rows;
    for (const ChipRow& row : kChips)
        if (row.vendorId == vendorId && row.productId == productId)
            rows.push_back(&row);
    if (rows.empty())
        return std::nullopt;

    // Narrow by each clue in turn; a clue that matches nothing is ignored
    // (a custom product text, a release number we do not know).
    const auto narrow = [&rows](auto keep) {
        std::vector<const ChipRow*> kept;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept), keep);
        if (!kept.empty())
            rows = std::move(kept);
    };
    if (bcdDevice)
        narrow([&](const ChipRow* r) { return r->bcdDevice == *bcdDevice; });
    if (!product.empty())
        narrow([&](const ChipRow* r) { return containsWord(product, r->name); });

    ChipMatch match;
    match.note = rows.front()->note;
    for (const ChipRow* r : rows)
        match.candidates.push_back({r->name, r->maxBaud});
    return match;
}

std::optional<ChipMatch> findChipFor(const DetectedPort& port)
{
    if (!port.vendorId || !port.productId)
        return std::nullopt;
    return findChip(*port.vendorId, *port.productId, port.product, port.bcdDevice);
}

RateCheck checkRate(const std::optional<ChipMatch>& chip, std::uint32_t wantedBaud)
{
    RateCheck check;
    check.wantedBaud = wantedBaud;
    check.chip = chip;
    if (!chip)
        check.verdict = RateVerdict::Unknown;
    else if (chip->lowestMaxBaud() >= wantedBaud)
        check.verdict = RateVerdict::Ok;
    else if (chip->highestMaxBaud() < wantedBaud)
        check.verdict = RateVerdict::TooSlow;
    else
        check.verdict = RateVerdict::MaybeTooSlow;
    return check;
}

std::string rateProblemText(const RateCheck& check)
{
    switch (check.verdict) {
    case RateVerdict::TooSlow:
        return fillText("cannot run at %1 baud (its highest rate is %2)", formatBaud(check.wantedBaud),
                        formatBaud(check.chip->highestMaxBaud()));
    case RateVerdict::MaybeTooSlow: {
        std::vector<std::string> rates;
        for (const ChipVariant& v : check.chip->candidates)
            rates.push_back(v.name + " " + formatBaud(v.maxBaud));
        return fillText("may not run at %1 baud: its USB id is shared by chips of different "
                        "highest rates (%2)",
                        formatBaud(check.wantedBaud), joinTexts(rates, "; "));
    }
    case RateVerdict::Ok:
    case RateVerdict::Unknown: break;
    }
    return {};
}

std::string formatBaud(std::uint32_t baud)
{
    return withThousandsSeparators(baud);
}

}  // namespace tavrin
