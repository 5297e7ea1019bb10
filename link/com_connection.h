// The serial connection to the target: opens the chosen port exclusively,
// puts the target's line settings and the time-outs on it, and closes it with the
// settings it had before. It is also the port a capture runs over.
//
// Glossary: the members keep the names a Windows program gives them.
//   m_bPortReady  open, and every configuration step succeeded
//   m_hComm       the open port (a SerialPort object, not a raw handle)
//   m_dcb         the line state applied at open (LineState: rate, format, raw line)
//   m_dcbSaved    the line state found at open, written back at close
//   m_timeouts    the read and write time-outs applied at open
//   m_strBaudRate the line rate as the user reads it ("3000000")
//   m_strPortName the name the port was opened by, as the user gave it
#pragma once

#include <cstdint>
#include <string>

#include "link/capture_port.h"
#include "link/feedback.h"
#include "link/target_profile.h"
#include "serial/serial_port.h"

namespace tavrin {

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

class CComConnection : public tavrin::CapturePort {
public:
    CComConnection(tavrin::StatusLine& status, tavrin::PortIndicator& indicator,
                   const tavrin::TargetProfile& profile = tavrin::vgaTarget());
    // Gives an open port back with its settings, silently.
    ~CComConnection() override;
    CComConnection(const CComConnection&) = delete;
    CComConnection& operator=(const CComConnection&) = delete;

    // The "Open Com Port" command, given the port name the user chose. A port
    // that is already open is closed first (its settings restored).
    void Open(const std::string& portChoice);
    // Opens and configures m_strPortName at the profile's rate. On failure
    // the status line holds the step's text and its reason, the port is
    // closed, lastError() says why, and false returns.
    bool OpenComPort();
    // The "Close Com Port" command: restores the saved settings and closes.
    void Close();
    // The device went away under a transfer (the cable, the adapter, a
    // target reset): closes what is left of it and shows the port closed,
    // leaving the status line to the transfer that said why.
    void Lost();

    // Why the latest open failed.
    const tavrin::PortError& lastError() const { return m_lastError; }
    // The device the latest open used (a COMn name becomes /dev/ttyS(n-1)).
    const std::string& devicePath() const { return m_devicePath; }
    const tavrin::TargetProfile& profile() const { return m_profile; }
    // The target the next open sets the line up for (its rate and format)
    // and the captures over it ask.
    void setProfile(const tavrin::TargetProfile& profile) { m_profile = profile; }
    // Waits on the port end as Cancelled when `signal` is triggered.
    void setCancelSignal(const tavrin::CancelSignal* signal);

    // The port a capture runs over.
    bool ready() const override { return m_bPortReady; }
    tavrin::TransferResult read(std::uint8_t* buffer, std::size_t count) override;
    tavrin::TransferResult write(const std::uint8_t* buffer, std::size_t count) override;
    void purge() override;
    std::size_t discardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                  std::size_t expected = 0, std::chrono::milliseconds quietOnceExpected = {}) override;
    std::size_t bytesArrivingWithin(std::chrono::milliseconds wait) override;
    std::chrono::milliseconds deliveryDelay() const override { return m_hComm.deliveryDelay(); }
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

    bool m_bPortReady = false;
    tavrin::SerialPort m_hComm;
    tavrin::LineState m_dcb;
    tavrin::LineState m_dcbSaved;
    tavrin::CommTimeouts m_timeouts;
    std::string m_strBaudRate;
    std::string m_strPortName;

private:
    bool fail(const char* text, const tavrin::PortError& error);
    void giveBack();

    tavrin::StatusLine& m_status;
    tavrin::PortIndicator& m_indicator;
    tavrin::TargetProfile m_profile;
    tavrin::PortError m_lastError;
    std::string m_devicePath;
    const tavrin::CancelSignal* m_cancel = nullptr;
};
