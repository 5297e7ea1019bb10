// The window's own texts, beside those of the connection, the capture and
// saving.
#pragma once

namespace tavrin::text {

// On the status line. %1 is the file's path.
inline constexpr char kScreenSavedTo[] = "Screen saved to %1";
inline constexpr char kScreenCopied[] = "Screen copied to the clipboard.";

// Beside the Live button while it runs: frames a second, two decimals.
inline constexpr char kFrameRate[] = "%1 frames/s";

// The tooltips of the buttons created in code.
inline constexpr char kLiveTip[] = "Capture again and again, showing each screen as it arrives";
inline constexpr char kStopTip[] = "Stop the capture (Esc)";

// The picture's context menu.
inline constexpr char kMenuSaveIndexed[] = "Save as &indexed...";
inline constexpr char kMenuCopy[] = "&Copy\tCtrl+C";
inline constexpr char kMenuQuickSave[] = "&Quick save\tCtrl+S";
inline constexpr char kMenuInspect[] = "&Pixel inspector";

}  // namespace tavrin::text
