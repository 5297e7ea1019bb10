// The window's own texts, beside those of the connection, the capture and
// saving.
#pragma once

namespace tavrin::text {

// On the status line. %1 is the file's path.
inline constexpr char kScreenSavedTo[] = "Screen saved to %1";
inline constexpr char kScreenCopied[] = "Screen copied to the clipboard.";
inline constexpr char kCopyFailed[] = "Could not copy the screen to the clipboard.";

// Beside the Live button while it runs: frames a second, two decimals.
inline constexpr char kFrameRate[] = "%1 frames/s";

// The tooltips of the buttons created in code.
inline constexpr char kLiveTip[] = "Capture again and again, showing each screen as it arrives";
inline constexpr char kStopTip[] = "Stop the capture (Esc)";

// The target chooser and what it shows of the picture.
inline constexpr char kTargetLabel[] = "Target:";
inline constexpr char kOpenProfileFile[] = "Open profile file...";
inline constexpr char kOpenProfileTitle[] = "Open Target Profile";
inline constexpr char kProfileFileFilter[] = "Target profiles (*.ini);;All Files (*)";
inline constexpr char kTargetTip[] =
    "The target on the line: its frame, requests and line rate. Named profiles are in ~/.config/tavrin/profiles "
    "and those shipped with Tavrin.";
// %1 x %2 the frame's size; %3 the zoom in percent.
inline constexpr char kFrameSize[] = "%1 x %2";
inline constexpr char kZoom[] = "Zoom %1%";
// A target from a profile file, in the chooser: %1 its name, %2 the file.
inline constexpr char kTargetFromFile[] = "%1 (file %2)";
// A command-line target made of options: %1 the profile it began from.
inline constexpr char kCommandLineTarget[] = "%1 (command line)";

// The picture's context menu.
inline constexpr char kMenuSaveIndexed[] = "Save as &indexed...";
inline constexpr char kMenuCopy[] = "&Copy\tCtrl+C";
inline constexpr char kMenuQuickSave[] = "&Quick save\tCtrl+S";
inline constexpr char kMenuInspect[] = "&Pixel inspector";

}  // namespace tavrin::text
