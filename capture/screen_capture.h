// One "Get VGA Screen": asks the target for its screen and its palette over
// a port, then decodes both into the screen image.
//
//   CaptureOutcome o = captureScreen(connection, image, counts,
//                                    {status, progress, display, messages});
//
// An answer is exactly as long as the protocol says: bytes still arriving
// after an answer's last one stop the capture, and so do a line silent for
// the whole silence limit, a line error, a hang-up, a request that could not
// leave, the cancel signal and the overall time limit. A pause shorter than
// the silence limit is no fault: the capture reads on where the answer
// paused. Only a complete capture replaces the image.
#pragma once

#include <QImage>

#include <chrono>
#include <cstdint>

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
};

// The byte counts of the latest serial read and write.
struct TransferCounts {
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesWritten = 0;
};

inline constexpr std::chrono::milliseconds kDefaultSilenceLimit{1000};

struct CaptureOptions {
    // A healthy target at 3,000,000 baud needs about 1.03 s; one that
    // trickles a byte every few milliseconds would otherwise never end.
    std::chrono::milliseconds timeLimit{30000};
    // How long the line may stay silent, from the request or the latest
    // byte, before the answer counts as broken off. A target that renders
    // while it sends, or a busy host, pauses far longer than the 50 ms
    // between bytes a serial driver's interval time-out allows.
    std::chrono::milliseconds silenceLimit = kDefaultSilenceLimit;
};

// What a capture ended with, for callers that say more than the status line.
struct CaptureReport {
    ExchangeEnd end = ExchangeEnd::Complete;
    bool inPalette = false;  // the end came during the palette, not the screen
    int osError = 0;
    std::size_t extraBytes = 0;  // TooLong: bytes that were still coming
};

// Runs one capture. On Complete, `image` holds the new screen and has been
// handed to the display; otherwise it is left exactly as it was. `frame`,
// when given, receives the bytes as they arrived, complete or not.
CaptureOutcome captureScreen(CapturePort& port, QImage& image, TransferCounts& counts, const CaptureFeedback& feedback,
                             const CaptureOptions& options = {}, RawFrame* frame = nullptr,
                             CaptureReport* report = nullptr);

}  // namespace tavrin
