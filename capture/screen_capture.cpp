#include "capture/screen_capture.h"

#include <cstring>
#include <memory>

#include "capture/frame_decoder.h"
#include "capture/screen_format.h"
#include "link/texts.h"

namespace tavrin {
namespace {

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

// The status text for a read that ended before its whole answer arrived.
QString stoppedText(const TransferResult& read, std::size_t arrived, std::size_t due, bool screen)
{
    const char* t = nullptr;
    switch (read.end) {
    case TransferEnd::LineError: t = screen ? text::kScreenLineError : text::kPaletteLineError; break;
    case TransferEnd::HungUp: t = screen ? text::kScreenHungUp : text::kPaletteHungUp; break;
    case TransferEnd::Failed: t = screen ? text::kScreenReadFailed : text::kPaletteReadFailed; break;
    case TransferEnd::TimedOut:
    case TransferEnd::Complete: t = screen ? text::kScreenShort : text::kPaletteShort; break;
    }
    QString s = qs(t).arg(arrived).arg(due);
    if (read.end == TransferEnd::Failed)
        s = s.arg(QString::fromLocal8Bit(std::strerror(read.osError)));
    return s;
}

// After an answer broke off, the target may still be sending the rest of
// it, perhaps after a stall: at 3,000,000 baud a whole screen takes about a
// second. Let it finish and throw it away, so that the next capture does not
// take that tail for the start of its own answer. Only a broken capture
// pays for this wait.
void discardRestOfAnswer(SerialPort& port)
{
    constexpr auto quiet = std::chrono::milliseconds(5 * kLineTimeouts.readIntervalMs);
    constexpr auto limit = std::chrono::milliseconds(3000);
    port.discardUntilQuiet(quiet, limit);
}

// Sends one request byte. When it cannot go out (the other end hung up, or
// flow control holds the line), says so and returns false.
bool sendRequest(SerialPort& port, std::uint8_t request, TransferCounts& counts, StatusLine& status)
{
    const TransferResult sent = port.write(&request, 1);
    counts.m_dwBytesWritten = std::uint32_t(sent.count);
    if (sent.complete())
        return true;
    if (sent.end == TransferEnd::HungUp)
        status.setStatusText(qs(request == kScreenRequest ? text::kScreenHungUp : text::kPaletteHungUp)
                                 .arg(0)
                                 .arg(request == kScreenRequest ? kScreenBytes : kPaletteBytes));
    else
        status.setStatusText(qs(text::kRequestNotSent));
    return false;
}

}  // namespace

CaptureOutcome captureScreen(CComConnection& link, QImage& image, TransferCounts& counts,
                             const CaptureFeedback& feedback)
{
    if (!link.m_bPortReady) {
        feedback.messages.showMessage(qs(text::kOpenPortFirst));
        return CaptureOutcome::NotReady;
    }
    SerialPort& port = link.m_hComm;
    // Start clean: a line error from an earlier capture must not fail this
    // one, and bytes left over from an earlier, broken answer must not be
    // taken for the start of this one.
    port.acknowledgeLineError();
    port.purgeReceived();

    feedback.status.setStatusText(qs(text::kCapturing));
    if (!sendRequest(port, kScreenRequest, counts, feedback.status))
        return CaptureOutcome::Stopped;

    feedback.progress.setRange(0, kScreenHeight - 1);
    feedback.progress.setStep(1);

    // Unfilled bytes stay zero; a capture that stops early is never decoded.
    auto screen = std::make_unique<std::uint8_t[]>(kScreenBytes);
    for (int row = 0; row < kScreenHeight; ++row) {
        const TransferResult read = port.read(screen.get() + std::size_t(row) * kScreenWidth, kScreenWidth);
        counts.m_dwBytesRead = std::uint32_t(read.count);
        feedback.progress.stepIt();
        if (!read.complete()) {
            const std::size_t arrived = std::size_t(row) * kScreenWidth + read.count;
            feedback.status.setStatusText(stoppedText(read, arrived, kScreenBytes, true));
            discardRestOfAnswer(port);
            return CaptureOutcome::Stopped;
        }
    }
    feedback.status.setStatusText(qs(text::kScreenBytesRead).arg(counts.m_dwBytesRead));

    if (!sendRequest(port, kPaletteRequest, counts, feedback.status))
        return CaptureOutcome::Stopped;
    auto palette = std::make_unique<std::uint8_t[]>(kPaletteBytes);
    const TransferResult read = port.read(palette.get(), kPaletteBytes);
    counts.m_dwBytesRead = std::uint32_t(read.count);
    if (!read.complete()) {
        feedback.status.setStatusText(stoppedText(read, read.count, kPaletteBytes, false));
        discardRestOfAnswer(port);
        return CaptureOutcome::Stopped;
    }
    feedback.status.setStatusText(qs(text::kPaletteBytesRead).arg(counts.m_dwBytesRead));

    image = decodeFrame(screen.get(), palette.get());
    feedback.display.showScreen(image);
    feedback.status.setStatusText(qs(text::kCaptureComplete));
    return CaptureOutcome::Complete;
}

}  // namespace tavrin
