#include "discovery/chip_table.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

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

// Whether `text` holds `word` not as part of a longer name: "CP2102" is in
// "CP2102 USB to UART" but not in "CP2102N USB to UART".
bool containsWord(const QString& text, const QString& word)
{
    for (qsizetype at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        const bool startsWord = at == 0 || !text.at(at - 1).isLetterOrNumber();
        const bool endsWord = end == text.size() || !text.at(end).isLetterOrNumber();
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

}  // namespace

QString ChipMatch::names() const
{
    QStringList list;
    for (const ChipVariant& v : candidates)
        list << v.name;
    if (list.size() < 2)
        return list.join(QString());
    const QString last = list.takeLast();
    return list.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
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

std::optional<ChipMatch> findChip(std::uint16_t vendorId, std::uint16_t productId, const QString& product,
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
    if (!product.isEmpty())
        narrow([&](const ChipRow* r) { return containsWord(product, QString::fromLatin1(r->name)); });

    ChipMatch match;
    match.note = QString::fromLatin1(rows.front()->note);
    for (const ChipRow* r : rows)
        match.candidates.push_back({QString::fromLatin1(r->name), r->maxBaud});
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

QString rateProblemText(const RateCheck& check)
{
    switch (check.verdict) {
    case RateVerdict::TooSlow:
        return QStringLiteral("cannot run at %1 baud (its highest rate is %2)")
            .arg(formatBaud(check.wantedBaud), formatBaud(check.chip->highestMaxBaud()));
    case RateVerdict::MaybeTooSlow: {
        QStringList rates;
        for (const ChipVariant& v : check.chip->candidates)
            rates << QStringLiteral("%1 %2").arg(v.name, formatBaud(v.maxBaud));
        return QStringLiteral("may not run at %1 baud: its USB id is shared by chips of different "
                              "highest rates (%2)")
            .arg(formatBaud(check.wantedBaud), rates.join(QStringLiteral("; ")));
    }
    case RateVerdict::Ok:
    case RateVerdict::Unknown: break;
    }
    return {};
}

QString formatBaud(std::uint32_t baud)
{
    QString digits = QString::number(baud);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

}  // namespace tavrin
