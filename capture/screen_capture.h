// One "Get VGA Screen": asks the target for its screen and its palette over
// a port, as the target's profile says, then decodes both into the screen
// image.
//
//   CaptureOptions options;
//   options.profile = connection.profile();
//   CaptureOutcome o = captureScreen(connection, image, counts,
//                                    {status, progress, display, messages}, options);
//
// The profile says what to send and what comes back: the screen request
// (none: the target streams frames unasked), a sync marker before the
// screen (searched for among at most a frame and 64 KiB of other bytes),
// the screen's bytes row by row, and the palette of an indexed format, asked
// for after the screen or following it in the same answer.
//
// An answer is exactly as long as the profile says: bytes still arriving
// after an answer's last one stop the capture (a streaming target's frames
// are told apart by their sync markers alone: what comes between them is
// skipped), and so do a line silent for
// the whole silence limit, a line error, a hang-up, a request that could not
// leave, the cancel signal and the overall time limit. A pause shorter than
// the silence limit is no fault: the capture reads on where the answer
// paused. Only a complete capture replaces the image.
#pragma once

#include <QImage>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "capture/raw_frame.h"
#include "link/capture_port.h"
#include "link/feedback.h"

namespace tavrin {

struct CaptureFeedback {
    StatusLine& status;
    ProgressIndicator& progress;
    ScreenDisplay& display;
    MessageSink& messages;
};

enum class CaptureOutcome {
    NotReady,  // no port open: nothing was sent
    Stopped,   // the transfer ended early; the status line says why
    Complete,  // the image was replaced and shown
};

// How an exchange ended.
enum class ExchangeEnd {
    Complete,
    Short,           // the line fell silent before an answer was whole
    LineError,       // framing, parity or overrun
    HungUp,          // the device went away
    ReadFailed,      // the system failed the read; see osError
    RequestNotSent,  // a request byte could not leave
    TooLong,         // bytes kept coming after an answer was complete
    Interrupted,     // the cancel signal
    DeadlinePassed,  // the whole capture's time limit
    NoSync,          // the sync marker did not come among the bytes allowed before it
};

// The byte counts of the latest serial read and write.
struct TransferCounts {
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesWritten = 0;
};

inline constexpr std::chrono::milliseconds kDefaultSilenceLimit{1000};

// The bytes that may come before a sync marker: a whole frame (a streaming
// target is met anywhere in one) and this many more.
inline constexpr std::size_t kSyncSearchSlack = 64 * 1024;
std::size_t syncSearchLimit(const TargetProfile& profile);

// The time limit a capture gets unless told otherwise: 30 s, or for a frame
// that takes longer on the wire, twice its wire time and 5 s more.
std::chrono::milliseconds defaultTimeLimit(const TargetProfile& profile);

struct CaptureOptions {
    // What the target is and how it answers.
    TargetProfile profile = vgaTarget();
    // A healthy target at 3,000,000 baud needs about 1.03 s; one that
    // trickles a byte every few milliseconds would otherwise never end.
    std::chrono::milliseconds timeLimit{30000};
    // How long the line may stay silent, from the request or the latest
    // byte, before the answer counts as broken off. A target that renders
    // while it sends, or a busy host, pauses far longer than the 50 ms
    // between bytes a serial driver's interval time-out allows.
    std::chrono::milliseconds silenceLimit = kDefaultSilenceLimit;
    // A streaming target's next frame, right after a whole one: the line is
    // not purged, so nothing is lost between the frames of live view or a
    // series.
    bool continueStream = false;
    // A streaming target: after the frame, read on to the next frame's sync
    // marker and count the bytes before it (CaptureReport::beforeNextSync).
    bool findNextSync = false;
    // Called with the decoded picture and its bytes while the line proves
    // quiet after the last answer, before the capture counts as complete: a
    // caller that saves the picture encodes it here, in time the capture
    // waits anyway. The capture may still stop after it.
    std::function<void(const QImage&, const RawFrame&)> prepare;
};

// What a capture ended with, for callers that say more than the status line.
struct CaptureReport {
    ExchangeEnd end = ExchangeEnd::Complete;
    bool inPalette = false;  // the end came during the palette, not the screen
    int osError = 0;
    std::size_t extraBytes = 0;  // TooLong: bytes that were still coming
    std::size_t beforeSync = 0;  // bytes that came before the sync marker
    // With CaptureOptions::findNextSync: the bytes between the frame's end
    // and the next frame's sync marker; nullopt when none came.
    std::optional<std::size_t> beforeNextSync;
};

// Runs one capture. On Complete, `image` holds the new screen and has been
// handed to the display; otherwise it is left exactly as it was. `frame`,
// when given, receives the bytes as they arrived, complete or not.
CaptureOutcome captureScreen(CapturePort& port, QImage& image, TransferCounts& counts, const CaptureFeedback& feedback,
                             const CaptureOptions& options = {}, RawFrame* frame = nullptr,
                             CaptureReport* report = nullptr);

}  // namespace tavrin
