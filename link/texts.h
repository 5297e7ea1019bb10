// The serial connection's fixed texts, on the status line.
#pragma once

namespace tavrin::text {

// Each text is an inline constexpr array, so every source that includes the header shares one
// definition; some end in a full stop and some do not, which matters when joining them.
inline constexpr char kPortOpenSuccessful[] = "COM Port open successful.";
inline constexpr char kErrorCreatingPort[] = "Error Creating Com Port Interface.";
inline constexpr char kErrorSettingUpPort[] = "Error Setting up Com Port";
inline constexpr char kErrorGettingState[] = "Error Getting Port State.";
inline constexpr char kErrorSettingState[] = "Error Setting Port State.";
inline constexpr char kErrorSettingTimeouts[] = "Error Setting Port Timeouts";
inline constexpr char kPortClosed[] = "Serial Port Closed.";

}  // namespace tavrin::text
