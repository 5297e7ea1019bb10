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
inline constexpr char kRecordTip[] =
    "Record the live frames to a video file (Matroska, every pixel as captured); live view starts if it is not running";

// The Record button, as it reads while nothing is recorded and while a
// recording runs.
inline constexpr char kRecord[] = "Record";
inline constexpr char kStopRecording[] = "Stop Recording";
// Its Save As dialog.
inline constexpr char kRecordTitle[] = "Record Live View";
inline constexpr char kRecordFilter[] = "Matroska Video (*.mkv)";
// A JPEG target's frames may be kept as they came, or as the pixels shown.
inline constexpr char kRecordJpegFilter[] = "Matroska Video, JPEGs as sent (*.mkv)";
inline constexpr char kRecordPixelsFilter[] = "Matroska Video, decoded pixels (*.mkv)";
// The label above it: during a recording, and after it, the frames in the
// file and the time they span ("0:41", "1:02:03"). One line each.
inline constexpr char kRecordingLabel[] = "Recording:\n%1\n%2";
inline constexpr char kRecordedLabel[] = "Recorded:\n%1\n%2";
// On the status line when a recording ends. %1 the file, %2 its frames
// ("123 frames"), %3 the time they span.
inline constexpr char kRecordingSaved[] = "Recording saved to %1: %2, %3";
// The recording ended before it was asked to: %1 the frames the file
// keeps, %2 the file; the reason goes beside it.
inline constexpr char kRecordingEnded[] = "Recording ended early: %1 kept in %2";
// A recording that got no frame: %1 the file, as it was before (or none
// made, or made and left empty: the reason goes beside it).
inline constexpr char kRecordingNoFrameFileAsItWas[] = "Nothing was recorded; %1 was left as it was.";
inline constexpr char kRecordingNoFrameNoFile[] = "Nothing was recorded; %1 was not made.";
inline constexpr char kRecordingNoFrameEmptyFile[] = "Nothing was recorded; %1 is left empty: it could not be removed.";
// The file could not be opened; the reason goes beside it.
inline constexpr char kRecordingNotStarted[] = "Recording not started.";
// A frame of another size than the recording's: %1 x %2 the frame, %3 x %4
// the recording's.
inline constexpr char kRecordingOtherSize[] =
    "the frames are %1 x %2 pixels now, the recording's %3 x %4: a recording keeps one size";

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
