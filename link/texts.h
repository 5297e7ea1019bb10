// The program's fixed texts: status line, message boxes and captions.
#pragma once

namespace tavrin::text {

inline constexpr char kAppName[] = "tavrin";

// Status line: the serial connection.
inline constexpr char kPortOpenSuccessful[] = "COM Port open successful.";
inline constexpr char kErrorCreatingPort[] = "Error Creating Com Port Interface.";
inline constexpr char kErrorSettingUpPort[] = "Error Setting up Com Port";
inline constexpr char kErrorGettingState[] = "Error Getting Port State.";
inline constexpr char kErrorSettingState[] = "Error Setting Port State.";
inline constexpr char kErrorSettingTimeouts[] = "Error Setting Port Timeouts";
inline constexpr char kPortClosed[] = "Serial Port Closed.";

// Status line: a capture.
inline constexpr char kCapturing[] = "Capturing VGA Screen";
inline constexpr char kScreenBytesRead[] = "%1 characters read into screen buffer";
inline constexpr char kPaletteBytesRead[] = "%1 characters read into palette";
inline constexpr char kCaptureComplete[] = "Screen capture complete.";

// Status line: a capture that ended early. %1 is what arrived, %2 what was due.
inline constexpr char kScreenShort[] =
    "Capture stopped: %1 of %2 screen bytes arrived in time. Check that the target is "
    "connected, powered and answering.";
inline constexpr char kPaletteShort[] =
    "Capture stopped: %1 of %2 palette bytes arrived in time. Check that the target is "
    "connected, powered and answering.";
inline constexpr char kScreenLineError[] =
    "Capture stopped: line error (framing, parity or overrun) after %1 of %2 screen bytes. "
    "Check that the target sends at 3000000 baud, 8N1, and check the cable.";
inline constexpr char kPaletteLineError[] =
    "Capture stopped: line error (framing, parity or overrun) after %1 of %2 palette bytes. "
    "Check that the target sends at 3000000 baud, 8N1, and check the cable.";
inline constexpr char kScreenHungUp[] =
    "Capture stopped: the port hung up after %1 of %2 screen bytes. Check the cable and the "
    "target, then close and open the port again.";
inline constexpr char kPaletteHungUp[] =
    "Capture stopped: the port hung up after %1 of %2 palette bytes. Check the cable and the "
    "target, then close and open the port again.";
inline constexpr char kRequestNotSent[] =
    "Capture stopped: the request could not be sent to the target. Check the cable and the "
    "port's flow control (RTS/CTS).";
inline constexpr char kScreenReadFailed[] =
    "Capture stopped: reading the port failed after %1 of %2 screen bytes (%3).";
inline constexpr char kPaletteReadFailed[] =
    "Capture stopped: reading the port failed after %1 of %2 palette bytes (%3).";

// Saving.
inline constexpr char kNothingToSave[] =
    "There is no captured screen to save yet: press \"Get VGA Screen\" first.";

// Message boxes.
inline constexpr char kOpenPortFirst[] = "You must select and open com port first.";
inline constexpr char kSaveComplete[] = "Save to file complete.";

}  // namespace tavrin::text
