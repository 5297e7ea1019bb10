// The common USB serial chips by USB vendor and product id, with the highest
// baud rate each one's maker gives, to warn before a capture that the adapter
// cannot keep up with the target's 3,000,000 baud.
//
//   auto chip = findChip(0x10C4, 0xEA60, port.product, port.bcdDevice);
//   RateCheck check = checkRate(chip, 3'000'000);
//   if (check.verdict != RateVerdict::Ok) show(rateProblemText(check));
//
// Some ids are shared by chips of different speeds (Silicon Labs' CP210x
// family all ship as 10C4:EA60). The USB product text or the device
// release number (bcdDevice, which FTDI sets per chip type) tells them
// apart where it can; otherwise every candidate is kept and the verdict is
// "may be too slow".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/detected_ports.h"

namespace tavrin {

struct ChipVariant {
    std::string name;  // "FT2232H"
    std::uint32_t maxBaud = 0;

    bool operator==(const ChipVariant&) const = default;
};

struct ChipMatch {
    std::vector<ChipVariant> candidates;  // the chips this adapter may be; never empty
    std::string note;                     // one line about the chip family

    // "CP2102, CP2104 or CP2102N"
    std::string names() const;
    std::uint32_t lowestMaxBaud() const;
    std::uint32_t highestMaxBaud() const;
};

// The chips known by this id, narrowed by the product text (whole-word chip
// names such as "CP2102N USB to UART Bridge Controller") and the device
// release number where the table has one. nullopt for an unknown id.
std::optional<ChipMatch> findChip(std::uint16_t vendorId, std::uint16_t productId, const std::string& product = {},
                                  std::optional<std::uint16_t> bcdDevice = std::nullopt);

// findChip() with what a detected port tells; nullopt without USB ids.
std::optional<ChipMatch> findChipFor(const DetectedPort& port);

enum class RateVerdict {
    Ok,            // every candidate chip reaches the rate
    TooSlow,       // none does
    MaybeTooSlow,  // some do, some do not: the id does not say which chip it is
    Unknown,       // the chip is not in the table
};

struct RateCheck {
    RateVerdict verdict = RateVerdict::Unknown;
    std::uint32_t wantedBaud = 0;
    std::optional<ChipMatch> chip;
};

RateCheck checkRate(const std::optional<ChipMatch>& chip, std::uint32_t wantedBaud);

// The problem in words, without a subject and without a full stop, to follow
// the port's name: "cannot run at 3,000,000 baud (its highest rate is
// 115,200)". Empty for Ok and Unknown.
std::string rateProblemText(const RateCheck& check);

// 3000000 -> "3,000,000"
std::string formatBaud(std::uint32_t baud);

}  // namespace tavrin
