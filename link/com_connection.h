// The serial connection to the target: opens the chosen port exclusively,
// puts the fixed line settings and time-outs on it, and closes it with the
// settings it had before.
#pragma once

#include <QString>

#include <cstdint>

#include "link/feedback.h"
#include "serial/serial_port.h"

namespace tavrin {

inline constexpr char kLineBaudRate[] = "3000000";
inline constexpr std::size_t kInputQueueBytes = 400000;
inline constexpr std::size_t kOutputQueueBytes = 10000;
inline constexpr CommTimeouts kLineTimeouts{
    .readIntervalMs = 50,
    .readTotalMultiplierMs = 10,
    .readTotalConstantMs = 50,
    .writeTotalMultiplierMs = 10,
    .writeTotalConstantMs = 50,
};

}  // namespace tavrin

class CComConnection {
public:
    CComConnection(tavrin::StatusLine& status, tavrin::PortIndicator& indicator);
    CComConnection(const CComConnection&) = delete;
    CComConnection& operator=(const CComConnection&) = delete;

    // The "Open Com Port" command, given the port name the user chose. A port
    // that is already open is closed first (its settings restored).
    void Open(const QString& portChoice);
    // Opens and configures m_strPortName at m_strBaudRate. On failure the
    // status line holds the reason, the port is closed and false returns.
    bool OpenComPort();
    // The "Close Com Port" command: restores the saved settings and closes.
    void Close();

    bool m_bPortReady = false;       // open and every configuration step succeeded
    tavrin::SerialPort m_hComm;      // the open port, or closed
    tavrin::LineState m_dcb;         // the line state applied at open
    tavrin::LineState m_dcbSaved;    // the line state found at open, restored at close
    tavrin::CommTimeouts m_timeouts; // the time-outs applied at open
    QString m_strBaudRate;           // the baud rate as decimal text
    QString m_strPortName;           // the name the port was opened by

private:
    bool fail(const char* text);

    tavrin::StatusLine& m_status;
    tavrin::PortIndicator& m_indicator;
};
