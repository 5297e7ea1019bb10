// What both backends of SerialPort share: judging what the driver kept, and
// the time of a read's last byte.
#include "serial/serial_port.h"

namespace tavrin {

LineErrorCounts lineErrorsFromCounters(std::uint64_t frame, std::uint64_t parity, std::uint64_t overrun,
                                       std::uint64_t bufferOverrun, std::uint64_t breaks)
{
    // An overrun of the tty's own buffer loses bytes just as a UART overrun does.
    return {frame, parity, overrun + bufferOverrun, breaks};
}

PortError settingsNotTaken(const LineState& wanted, const LineState& kept)
{
    if (!baudRateMatches(wanted.baudRate, kept.baudRate))
        return {PortErrorKind::RateNotTaken, 0, wanted.baudRate, kept.baudRate};
    if (kept.byteSize != wanted.byteSize || kept.parity != wanted.parity || kept.stopBits != wanted.stopBits)
        return PortError::of(PortErrorKind::SettingNotTaken);
    return {};
}

bool baudRateMatches(std::uint32_t requested, std::uint32_t actual)
{
    // UARTs divide a clock: the rate they reach may differ a little from the
    // one asked for, and a line still works within about 3%.
    if (requested == 0 || actual == 0)
        return requested == actual;
    const std::uint64_t diff = requested > actual ? requested - actual : actual - requested;
    return diff * 100 <= std::uint64_t(requested) * 3;
}

TransferResult SerialPort::read(std::uint8_t* buffer, std::size_t count)
{
    std::chrono::steady_clock::time_point lastByte{};
    TransferResult result = readBytes(buffer, count, lastByte);
    if (result.count > 0)
        result.lastByte = lastByte;
    return result;
}

}  // namespace tavrin
