/*
 * Puts a PortError into the words a user reads. describe() picks the phrase by kind and reads just
 * the fields that kind fills in, taking the system's own text from systemErrorText() and grouping
 * baud rates with withThousandsSeparators().
 */
#include "serial/port_error.h"

#include "serial/system_error.h"

namespace tavrin {

std::string withThousandsSeparators(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: "115200" gets
        // one at i = 3. The i > 0 test keeps "300" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string PortError::describe() const
{
    switch (kind) {
    case PortErrorKind::None: return "no error";
    case PortErrorKind::System: return systemErrorText(osError);
    case PortErrorKind::HeldByOther:
        // How the port is held matters only while no PID is known; a known PID is named whatever
        // the hold.
        if (hold == PortHold::UnreadableLock && holderPid <= 0)
            return "held by another program (its lock file " + lockFile + " cannot be read)";
        if (hold == PortHold::ExclusiveFlag && holderPid <= 0)
            return "marked exclusive, probably by an earlier program that was killed; it clears when every program "
                   "has closed the port";
        if (holderPid <= 0)
            return "held by another program";
        return "held by another program (" + (holderCommand.empty() ? "" : holderCommand + ", ") + "PID " +
               std::to_string(holderPid) + ")";
    case PortErrorKind::NotATerminal: return "not a serial port";
    case PortErrorKind::RateNotTaken:
        return "cannot run at " + withThousandsSeparators(requestedRate) + " baud" +
               (actualRate ? " (it fell back to " + withThousandsSeparators(actualRate) + ")" : "");
    case PortErrorKind::SettingNotTaken: return "the driver cannot set this data format";
    case PortErrorKind::NotOpen: return "the port is not open";
    }
    return "unknown error";
}

}  // namespace tavrin
