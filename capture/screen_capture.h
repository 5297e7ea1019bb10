// One "Get VGA Screen": asks the target for its screen and its palette over
// a port, as the target's profile says, then decodes both into the screen
// picture.
//
//   CaptureOptions options;
//   options.profile = connection.profile();
//   CaptureOutcome o = captureScreen(connection, picture, counts,
//                                    {status, progress, display, messages}, options);
//
// The profile says what to send and what comes back: the screen request
// (none: the target streams frames unasked), a sync marker before the
// screen (searched for among at most a frame and 64 KiB of other bytes),
// the screen's bytes row by row, and the palette of an indexed format, asked
// for after the screen or following it in the same answer.
//
// An answer is exactly as long as the profile says: bytes still arriving
// after an answer's last one stop the capture. A streamed frame counts only
// when what follows it proves its end: the next frame's sync marker at
// once, or a quiet line; anything else means bytes were lost on the way
// (or the frame is not the profile's size), and the frame is refused as
// torn. The first byte of an answer may take the profile's first-byte wait;
// from then on, a line silent for the whole silence limit ends the answer.
// A line error, a hang-up, a request that could not leave, the cancel
// signal and the time limit (none unless asked for) stop it too. A pause
// shorter than the silence limit is no fault: the capture reads on where
// the answer paused. Only a complete capture replaces the picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/frame.h"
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
    Complete,  // the picture was replaced and shown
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
    Torn,            // a streamed frame was not followed by the next marker or a quiet line
    BadFrame,        // a JPEG frame came broken: cut, malformed, too long, or one its decoder warns of
};

// A capture that ended so failed on the line, and another try may well
// come whole: the target fell silent, sent too much, a line error, a torn
// or broken frame, no sync marker. (Not a port that went away or failed, a request
// that could not leave, the time limit or a stop.)
bool failedOnTheLine(ExchangeEnd end);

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

struct CaptureOptions {
    // What the target is and how it answers (its first-byte wait among it).
    TargetProfile profile = vgaTarget();
    // The whole capture's time limit; none by default: while bytes keep
    // coming, a slow line is no fault. The silence limit ends a dead line,
    // and the cancel signal ends a capture at any time.
    std::optional<std::chrono::milliseconds> timeLimit;
    // How long the line may stay silent after an answer's latest byte
    // before the answer counts as broken off. A target that renders while
    // it sends, or a busy host, pauses far longer than the 50 ms between
    // bytes a serial driver's interval time-out allows. The first byte of
    // an answer has the profile's first-byte wait instead.
    std::chrono::milliseconds silenceLimit = kDefaultSilenceLimit;
    // A streaming target's next frame, right after the one before (whole or
    // torn): the line is not purged, so nothing is lost between the frames
    // of live view or a series.
    bool continueStream = false;
    // A streaming target whose frame did not end with the next sync marker:
    // read on to that marker and count the bytes before it
    // (CaptureReport::beforeNextSync), for the check.
    bool findNextSync = false;
    // The caller shows the picture of an earlier capture, which a capture
    // that stops leaves in place (and says so).
    bool earlierPictureShown = false;
    // Called with the decoded picture and its bytes while the line proves
    // quiet after the last answer, before the capture counts as complete: a
    // caller that saves the picture encodes it here, in time the capture
    // waits anyway. The capture may still stop after it.
    std::function<void(const Frame&, const RawFrame&)> prepare;
    // Called once the screen has been asked for (or, from a target that
    // streams, before the first byte is read): a caller sets up what it
    // needs after the capture (memory, a file) in time the line takes
    // anyway.
    std::function<void()> whileAnswered;
};

// What a capture ended with, for callers that say more than the status line.
struct CaptureReport {
    ExchangeEnd end = ExchangeEnd::Complete;
    bool inPalette = false;  // the end came during the palette, not the screen
    int osError = 0;
    std::size_t extraBytes = 0;  // TooLong: bytes that were still coming
    std::size_t beforeSync = 0;  // bytes that came before the sync marker
    // A streamed frame's end: the bytes between it and the next frame's
    // sync marker (0: the marker came at once; with findNextSync, how far
    // it was after a torn frame); nullopt when the line fell quiet or no
    // marker came.
    std::optional<std::size_t> beforeNextSync;
    // BadFrame: what is wrong with the frame, in words.
    std::string badFrame;
};

// Runs one capture. On Complete, `picture` holds the new screen (with its
// indices and palette for an indexed format, as decodeFrame() gives them)
// and has been handed to the display; otherwise it is left exactly as it
// was. `frame`, when given, receives the bytes as they arrived, complete
// or not.
CaptureOutcome captureScreen(CapturePort& port, Frame& picture, TransferCounts& counts, const CaptureFeedback& feedback,
                             const CaptureOptions& options = {}, RawFrame* frame = nullptr,
                             CaptureReport* report = nullptr);

}  // namespace tavrin
