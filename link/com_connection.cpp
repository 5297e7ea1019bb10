#include "link/com_connection.h"

#include <QFile>

#include "serial/port_name.h"
#include "link/texts.h"

namespace {

// The value of the leading decimal digits of `text` (0 when there are none).
std::uint32_t leadingDecimal(const QString& text)
{
    std::uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + std::uint64_t(c.unicode() - u'0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

CComConnection::CComConnection(tavrin::StatusLine& status, tavrin::PortIndicator& indicator)
    : m_status(status), m_indicator(indicator)
{
}

void CComConnection::Open(const QString& portChoice)
{
    // Two handles on one port are never wanted: give the open one back first.
    if (m_hComm.isOpen())
        Close();
    m_strPortName = portChoice;
    m_strBaudRate = QString::fromLatin1(tavrin::kLineBaudRate);
    if (OpenComPort()) {
        m_status.setStatusText(QString::fromLatin1(tavrin::text::kPortOpenSuccessful));
        m_indicator.showPortOpen(true);
    }
}

bool CComConnection::fail(const char* text)
{
    m_status.setStatusText(QString::fromLatin1(text));
    m_hComm.close();
    m_bPortReady = false;
    return false;
}

bool CComConnection::OpenComPort()
{
    using namespace tavrin;
    const std::string device = devicePathForPortName(QFile::encodeName(m_strPortName).toStdString());
    m_hComm = SerialPort::open(device);
    if (!m_hComm.isOpen())
        return fail(text::kErrorCreatingPort);

    m_bPortReady = m_hComm.setupQueues(kInputQueueBytes, kOutputQueueBytes);
    if (!m_bPortReady)
        return fail(text::kErrorSettingUpPort);

    m_bPortReady = m_hComm.getState(m_dcb);
    m_dcbSaved = m_dcb;
    if (!m_bPortReady)
        return fail(text::kErrorGettingState);

    m_dcb.baudRate = leadingDecimal(m_strBaudRate);
    m_dcb.byteSize = 8;
    m_dcb.parity = Parity::None;
    m_dcb.stopBits = StopBits::One;
    m_dcb.abortOnError = true;
    // Every byte value is pixel data: the line must pass bytes unaltered.
    m_dcb.binary = true;
    m_bPortReady = m_hComm.setState(m_dcb);
    if (!m_bPortReady)
        return fail(text::kErrorSettingState);

    m_timeouts = kLineTimeouts;
    m_bPortReady = m_hComm.setTimeouts(m_timeouts);
    if (!m_bPortReady)
        return fail(text::kErrorSettingTimeouts);

    m_hComm.purgeReceived();
    return true;
}

void CComConnection::Close()
{
    if (m_hComm.isOpen()) {
        m_hComm.setState(m_dcbSaved);
        m_hComm.close();
        m_status.setStatusText(QString::fromLatin1(tavrin::text::kPortClosed));
    }
    m_indicator.showPortOpen(false);
    m_bPortReady = false;
}
