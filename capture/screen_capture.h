// One "Get VGA Screen": asks the target for its screen and its palette over
// the open connection, then decodes both into the screen image.
#pragma once

#include <QImage>

#include <cstdint>

#include "link/com_connection.h"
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

// The byte counts of the latest serial read and write.
struct TransferCounts {
    std::uint32_t m_dwBytesRead = 0;
    std::uint32_t m_dwBytesWritten = 0;
};

// Runs one capture. On Complete, `image` holds the new screen and has been
// handed to the display; otherwise it is left exactly as it was.
CaptureOutcome captureScreen(CComConnection& link, QImage& image, TransferCounts& counts,
                             const CaptureFeedback& feedback);

}  // namespace tavrin
