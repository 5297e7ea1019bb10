#include "link/com_connection.h"

#include "link/texts.h"
#include "serial/port_name.h"

using namespace tavrin;

CComConnection::CComConnection(StatusLine& status, PortIndicator& indicator, const TargetProfile& profile)
    : m_status(status), m_indicator(indicator), m_profile(profile)
{
}

CComConnection::~CComConnection()
{
    giveBack();
}

void CComConnection::setCancelSignal(const CancelSignal* signal)
{
    m_cancel = signal;
    m_hComm.setCancelSignal(signal);
}

void CComConnection::Open(const std::string& portChoice)
{
    // Two handles on one port are never wanted: give the open one back first.
    if (m_hComm.isOpen())
        Close();
    m_strPortName = portChoice;
    m_strBaudRate = std::to_string(m_profile.baudRate);
    if (OpenComPort()) {
        // Open, but without a lock file (a lock folder we may not write, a
        // FIFO where the lock goes): say so beside the usual text, since
        // other serial programs cannot tell that the port is in use.
        const auto& notice = m_hComm.lockNotice();
        m_status.setStatusText(text::kPortOpenSuccessful, notice ? notice->describe() : std::string());
        m_indicator.showPortOpen(true);
    }
}

bool CComConnection::fail(const char* text, const PortError& error)
{
    m_lastError = error;
    m_status.setStatusText(text, error.describe());
    m_hComm.close();
    m_bPortReady = false;
    return false;
}

bool CComConnection::OpenComPort()
{
    m_lastError = {};
    // File names on Linux are bytes; the name travels as its UTF-8 bytes.
    m_devicePath = devicePathForPortName(m_strPortName);
    if (const PortError e = m_hComm.open(m_devicePath); !e.ok())
        return fail(text::kErrorCreatingPort, e);
    m_hComm.setCancelSignal(m_cancel);

    if (const PortError e = m_hComm.setupQueues(kInputQueueBytes, kOutputQueueBytes); !e.ok())
        return fail(text::kErrorSettingUpPort, e);

    const PortError read = m_hComm.getState(m_dcb);
    m_dcbSaved = m_dcb;
    if (!read.ok())
        return fail(text::kErrorGettingState, read);

    m_dcb.baudRate = m_profile.baudRate;
    m_dcb.byteSize = 8;
    m_dcb.parity = m_profile.parity();
    m_dcb.stopBits = m_profile.stopBits();
    m_dcb.abortOnError = true;
    // Every byte value is pixel data: the line must pass bytes unaltered.
    m_dcb.binary = true;
    if (const PortError e = m_hComm.setState(m_dcb); !e.ok())
        return fail(text::kErrorSettingState, e);

    m_timeouts = kLineTimeouts;
    if (const PortError e = m_hComm.setTimeouts(m_timeouts); !e.ok())
        return fail(text::kErrorSettingTimeouts, e);

    m_hComm.purgeReceived();
    m_bPortReady = true;
    carryOver() = {};  // a new line: nothing of an earlier one is on its way
    return true;
}

void CComConnection::giveBack()
{
    if (m_hComm.isOpen()) {
        m_hComm.discardUnsent();
        m_hComm.setState(m_dcbSaved);
        m_hComm.close();
    }
    m_bPortReady = false;
}

void CComConnection::Close()
{
    const bool wasOpen = m_hComm.isOpen();
    giveBack();
    if (wasOpen)
        m_status.setStatusText(text::kPortClosed);
    m_indicator.showPortOpen(false);
}

void CComConnection::Lost()
{
    giveBack();
    m_indicator.showPortOpen(false);
}

TransferResult CComConnection::read(std::uint8_t* buffer, std::size_t count)
{
    return m_hComm.read(buffer, count);
}

TransferResult CComConnection::write(const std::uint8_t* buffer, std::size_t count)
{
    TransferResult sent = m_hComm.write(buffer, count);
    if (sent.complete()) {
        // The driver has the bytes; on a real UART they may still wait there
        // while CTS holds the line. They must be on their way within the
        // write time-out, or the target's answer would not be to this request.
        const auto limit = std::chrono::milliseconds(std::uint64_t(m_timeouts.writeTotalMultiplierMs) * count +
                                                     m_timeouts.writeTotalConstantMs);
        const TransferResult drained = m_hComm.waitUntilSent(limit);
        if (!drained.complete())
            sent = {0, drained.end, drained.osError};
    }
    if (!sent.complete())
        m_hComm.discardUnsent();
    return sent;
}

void CComConnection::purge()
{
    m_hComm.acknowledgeLineError();
    m_hComm.purgeReceived();
}

std::size_t CComConnection::discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                              std::size_t expected, std::chrono::milliseconds quietOnceExpected)
{
    return m_hComm.discardUntilQuiet(quiet, limit, expected, quietOnceExpected);
}

std::size_t CComConnection::bytesArrivingWithin(std::chrono::milliseconds wait)
{
    return m_hComm.bytesArrivingWithin(wait);
}

void CComConnection::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    m_hComm.setDeadline(deadline);
}
