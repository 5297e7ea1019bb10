// The capture's fixed texts: the status line and its one message box.
#pragma once

namespace tavrin::text {

inline constexpr char kOpenPortFirst[] = "You must select and open com port first.";

inline constexpr char kCapturing[] = "Capturing VGA Screen";
// Any other target than the VGA screen; %1 the profile's name.
inline constexpr char kCapturingTarget[] = "Capturing the screen of %1";
inline constexpr char kScreenBytesRead[] = "%1 characters read into screen buffer";
inline constexpr char kPaletteBytesRead[] = "%1 characters read into palette";
inline constexpr char kCaptureComplete[] = "Screen capture complete.";
// The same for any other target: %1 a row's bytes, %2 the screen's; %1 the
// palette's bytes, %2 its entries.
inline constexpr char kScreenReadTarget[] = "Screen read: %1 bytes a row, %2 bytes in all.";
inline constexpr char kPaletteReadTarget[] = "Palette read: %1 bytes, %2 entries.";

// A capture that ended early, one text for each way it can end. In each,
// %1 is what arrived, %2 what was due, %3 the answer ("screen" or
// "palette") and %4 a figure of its own (the silence limit, or the
// first-byte wait when no byte came; the line rate; the time limit).
inline constexpr char kStoppedShort[] =
    "Capture stopped: %1 of %2 %3 bytes arrived in time; then the line was silent for %4 s. Check that the "
    "target is connected, powered and answering.";
// %4: the line rate and format, "3,000,000 baud, 8N1".
inline constexpr char kStoppedLineError[] =
    "Capture stopped: line error (framing, parity or overrun) after %1 of %2 %3 bytes. Check that the "
    "target sends at %4, and check the cable.";
inline constexpr char kStoppedHungUp[] =
    "Capture stopped: the port hung up after %1 of %2 %3 bytes. The device went away: check the cable, "
    "the adapter and the target, then open the port again.";
inline constexpr char kStoppedReadFailed[] = "Capture stopped: reading the port failed after %1 of %2 %3 bytes.";
inline constexpr char kStoppedRequestNotSent[] =
    "Capture stopped: the request could not be sent to the target. Check the cable and the port's flow "
    "control (RTS/CTS).";
inline constexpr char kStoppedTooLong[] =
    "Capture stopped: more than the %2 %3 bytes due arrived (%1 more were still coming). Check that the "
    "target answers each request once, with exactly that many bytes, and sends nothing else.";
// %1 the bytes read, %2 the most that may come before the marker, %4 the marker.
// Added to kStoppedTooLong where the bytes kept coming long after: a target
// that streams, asked as one that answers.
inline constexpr char kKeepsSending[] =
    "The bytes kept coming, unasked: a target that streams its frames needs screen-request none (and its sync "
    "marker).";
inline constexpr char kStoppedNoSync[] =
    "Capture stopped: no sync marker (%4) among the first %1 bytes; at most %2 may come before it. Check the "
    "profile's sync bytes, and that the target sends at the profile's rate and format.";
inline constexpr char kStoppedInterrupted[] = "Capture stopped: interrupted after %1 of %2 %3 bytes.";
// Another try of a capture that failed on the line: %1 the try, %2 of how many.
inline constexpr char kRetrying[] = "Trying again (%1 of %2).";
// Added to it where an earlier capture's picture is shown.
inline constexpr char kEarlierPictureKept[] = "The earlier picture is kept.";
// %2 the frame's bytes, %4 the sync marker.
inline constexpr char kStoppedTorn[] =
    "Capture stopped: the frame's %2 bytes came, but what followed them was neither the next frame's "
    "sync marker (%4) nor a quiet line: bytes were lost on the way (the host fell behind, or the line "
    "dropped them), or the target's frames are not the size the profile says. The frame is not used.";
inline constexpr char kStoppedDeadline[] =
    "Capture stopped: it took longer than the %4 seconds allowed; %1 of %2 %3 bytes had arrived. The "
    "target sends too slowly, or keeps pausing.";

// A JPEG target's frame: %1 its bytes, %2 and %3 its width and height.
inline constexpr char kJpegRead[] = "JPEG read: %1 bytes, %2 x %3 pixels.";
// %1 what is wrong with it.
inline constexpr char kStoppedBadFrame[] = "Capture stopped: the frame is no whole JPEG: %1. The frame is not used.";
// A JPEG whose markers reach its end that cannot be shown whole: %1 why.
// (Its markers say nothing of the data between them: a frame cut short
// and run into by other bytes can look whole to them.)
inline constexpr char kStoppedUndecodable[] =
    "Capture stopped: the JPEG cannot be decoded whole: %1. The frame is not used.";
// A whole JPEG that is not what the profile says: %1 how.
inline constexpr char kStoppedOtherJpeg[] = "Capture stopped: %1. The frame is not used.";
// What a stop text says of a JPEG whose length is not known (for %2 %3):
// "12,345 of the JPEG's bytes".
inline constexpr char kJpegLengthUnknown[] = "the";
inline constexpr char kJpegAnswerUnknown[] = "JPEG's";
inline constexpr char kJpegAnswer[] = "JPEG";

inline constexpr char kScreenAnswer[] = "screen";
inline constexpr char kPaletteAnswer[] = "palette";

}  // namespace tavrin::text
