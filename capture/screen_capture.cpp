#include "capture/screen_capture.h"

#include <cstring>

#include "capture/frame_decoder.h"
#include "capture/screen_format.h"
#include "capture/texts.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

// How long the line must stay quiet after an answer's last byte before the
// answer counts as whole. Bytes that follow an answer on the wire (an echo,
// a second copy, an answer longer than due, the tail of an earlier answer)
// arrive with it or right after it, in the same or the next USB packet. The
// wait after the screen delays the palette request; the one after the
// palette delays "complete". Together they cost under 1% of a capture's
// 1.03 s at 3,000,000 baud.
constexpr auto kQuietAfterScreen = 2ms;
constexpr auto kQuietAfterPalette = 6ms;

// After an answer broke off, the target may still be sending the rest of it,
// perhaps after a stall. Let it finish and throw it away. Only a broken
// capture pays for this wait.
constexpr auto kDiscardQuiet = 250ms;
constexpr auto kDiscardLimit = 3000ms;

ExchangeEnd endOf(TransferEnd end)
{
    switch (end) {
    case TransferEnd::Complete: return ExchangeEnd::Complete;
    case TransferEnd::TimedOut: return ExchangeEnd::Short;
    case TransferEnd::LineError: return ExchangeEnd::LineError;
    case TransferEnd::HungUp: return ExchangeEnd::HungUp;
    case TransferEnd::Failed: return ExchangeEnd::ReadFailed;
    case TransferEnd::Cancelled: return ExchangeEnd::Interrupted;
    case TransferEnd::DeadlinePassed: return ExchangeEnd::DeadlinePassed;
    }
    return ExchangeEnd::ReadFailed;
}

// Each way an exchange can end early, and what the status line says.
struct StopText {
    ExchangeEnd end;
    const char* text;
};
constexpr StopText kStopTexts[] = {
    {ExchangeEnd::Short, text::kStoppedShort},
    {ExchangeEnd::LineError, text::kStoppedLineError},
    {ExchangeEnd::HungUp, text::kStoppedHungUp},
    {ExchangeEnd::ReadFailed, text::kStoppedReadFailed},
    {ExchangeEnd::RequestNotSent, text::kStoppedRequestNotSent},
    {ExchangeEnd::TooLong, text::kStoppedTooLong},
    {ExchangeEnd::Interrupted, text::kStoppedInterrupted},
    {ExchangeEnd::DeadlinePassed, text::kStoppedDeadline},
};

class Exchange {
public:
    Exchange(CapturePort& port, TransferCounts& counts, const CaptureFeedback& feedback, const CaptureOptions& options,
             RawFrame& frame, CaptureReport& report)
        : port_(port), counts_(counts), feedback_(feedback), options_(options), frame_(frame), report_(report)
    {
    }

    bool run()
    {
        deadline_ = Clock::now() + options_.timeLimit;
        if (!send(kScreenRequest))
            return false;
        feedback_.progress.setRange(0, kScreenHeight - 1);
        feedback_.progress.setStep(1);
        for (int row = 0; row < kScreenHeight; ++row) {
            const TransferResult read =
                readOn(frame_.screen.data() + std::size_t(row) * kScreenWidth, kScreenWidth, frame_.screenArrived);
            counts_.bytesRead = std::uint32_t(read.count);
            feedback_.progress.stepIt();
            if (!read.complete())
                return stop(endOf(read.end), read.osError);
        }
        if (!answerEndsHere(kQuietAfterScreen))
            return false;
        feedback_.status.setStatusText(qs(text::kScreenBytesRead).arg(counts_.bytesRead));

        report_.inPalette = true;
        if (!send(kPaletteRequest))
            return false;
        const TransferResult read = readOn(frame_.palette.data(), kPaletteBytes, frame_.paletteArrived);
        counts_.bytesRead = std::uint32_t(read.count);
        if (!read.complete())
            return stop(endOf(read.end), read.osError);
        if (!answerEndsHere(kQuietAfterPalette))
            return false;
        feedback_.status.setStatusText(qs(text::kPaletteBytesRead).arg(counts_.bytesRead));
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Reads `count` bytes of the answer under way into `into`, adding what
    // arrives to `arrived`. The port's own read ends at its interval
    // time-out when the target pauses; that is no reason to stop, so read
    // on into the same place until the bytes are all there or the line has
    // been silent for the whole silence limit (Short). The silence counts
    // from the request or the latest bytes, wherever it falls: inside a row
    // or between two.
    TransferResult readOn(std::uint8_t* into, std::size_t count, std::size_t& arrived)
    {
        std::size_t got = 0;
        for (;;) {
            const auto silentAt = heard_ + options_.silenceLimit;
            port_.setDeadline(std::min(silentAt, deadline_));
            const TransferResult r = port_.read(into + got, count - got);
            got += r.count;
            arrived += r.count;
            const auto now = Clock::now();
            if (r.count > 0)
                heard_ = now;
            if (r.complete())
                return {got, TransferEnd::Complete, 0};
            const bool deadlineMet = r.end == TransferEnd::DeadlinePassed && now >= deadline_;
            const bool wentQuiet = r.end == TransferEnd::TimedOut || (r.end == TransferEnd::DeadlinePassed && !deadlineMet);
            if (!wentQuiet)
                return {got, r.end, r.osError};
            if (r.count == 0 && now >= silentAt)
                return {got, TransferEnd::TimedOut, 0};
            // A pause: read on where it left off.
        }
    }

    // Sends one request byte; it must leave within the write time-out. The
    // answer's silence counts from when it has left.
    bool send(std::uint8_t request)
    {
        port_.setDeadline(deadline_);
        const TransferResult sent = port_.write(&request, 1);
        counts_.bytesWritten = std::uint32_t(sent.count);
        heard_ = Clock::now();
        if (sent.complete())
            return true;
        switch (sent.end) {
        case TransferEnd::HungUp:
        case TransferEnd::Cancelled:
        case TransferEnd::DeadlinePassed: return stop(endOf(sent.end), sent.osError);
        default: return stop(ExchangeEnd::RequestNotSent, sent.osError);
        }
    }

    // True when no byte follows the answer just read.
    bool answerEndsHere(std::chrono::milliseconds quiet)
    {
        port_.setDeadline(deadline_);
        const std::size_t extra = port_.bytesArrivingWithin(quiet);
        if (extra == 0)
            return true;
        report_.extraBytes = extra;
        return stop(ExchangeEnd::TooLong, 0);
    }

    bool stop(ExchangeEnd end, int osError)
    {
        report_.end = end;
        report_.osError = osError;
        const bool palette = report_.inPalette;
        const std::size_t arrived = palette ? frame_.paletteArrived : frame_.screenArrived;
        const std::size_t due = palette ? kPaletteBytes : kScreenBytes;
        const char* t = text::kStoppedReadFailed;
        for (const auto& s : kStopTexts)
            if (s.end == end)
                t = s.text;
        QString line = qs(t);
        line = line.replace(QLatin1String("%1"),
                            QString::number(end == ExchangeEnd::TooLong ? report_.extraBytes : arrived))
                   .replace(QLatin1String("%2"), QString::number(due))
                   .replace(QLatin1String("%3"), qs(palette ? text::kPaletteAnswer : text::kScreenAnswer))
                   .replace(QLatin1String("%4"), figureFor(end));
        const QString reason = osError ? QString::fromStdString(PortError::system(osError).describe()) : QString();
        feedback_.status.setStatusText(line, reason);
        // Whatever is still on its way belongs to this broken exchange. (Not
        // after the user or the time limit ended it: that must end at once.)
        if (end != ExchangeEnd::Interrupted && end != ExchangeEnd::HungUp && end != ExchangeEnd::DeadlinePassed)
            port_.discardUntilQuiet(kDiscardQuiet, kDiscardLimit);
        return false;
    }

    // The figure of its own that a stop text names as %4.
    QString figureFor(ExchangeEnd end) const
    {
        switch (end) {
        case ExchangeEnd::DeadlinePassed: return QString::number(double(options_.timeLimit.count()) / 1000.0);
        case ExchangeEnd::Short: return QString::number(double(options_.silenceLimit.count()) / 1000.0);
        default: return QString::fromStdString(withThousandsSeparators(vgaTarget().baudRate));
        }
    }

    CapturePort& port_;
    TransferCounts& counts_;
    const CaptureFeedback& feedback_;
    const CaptureOptions& options_;
    RawFrame& frame_;
    CaptureReport& report_;
    Clock::time_point deadline_;  // the whole capture's time limit
    Clock::time_point heard_;     // the request left, or bytes last arrived
};

}  // namespace

CaptureOutcome captureScreen(CapturePort& port, QImage& image, TransferCounts& counts, const CaptureFeedback& feedback,
                             const CaptureOptions& options, RawFrame* frame, CaptureReport* report)
{
    if (!port.ready()) {
        feedback.messages.showMessage(qs(text::kOpenPortFirst));
        return CaptureOutcome::NotReady;
    }
    // Start clean: a line error from an earlier capture must not fail this
    // one, and bytes left over from before must not be taken for this answer.
    port.purge();
    feedback.status.setStatusText(qs(text::kCapturing));

    RawFrame localFrame;
    CaptureReport localReport;
    RawFrame& bytes = frame ? *frame : localFrame;
    bytes = RawFrame();
    CaptureReport& ended = report ? *report : localReport;
    ended = CaptureReport();

    const bool whole = Exchange(port, counts, feedback, options, bytes, ended).run();
    port.setDeadline(std::nullopt);
    if (!whole)
        return CaptureOutcome::Stopped;

    image = decodeFrame(bytes.screen.data(), bytes.palette.data());
    feedback.display.showScreen(image);
    feedback.status.setStatusText(qs(text::kCaptureComplete));
    return CaptureOutcome::Complete;
}

}  // namespace tavrin
