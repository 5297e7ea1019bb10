#include "capture/screen_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "capture/frame_decoder.h"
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
    {ExchangeEnd::NoSync, text::kStoppedNoSync},
};

class Exchange {
public:
    Exchange(CapturePort& port, TransferCounts& counts, const CaptureFeedback& feedback, const CaptureOptions& options,
             RawFrame& frame, CaptureReport& report)
        : port_(port), counts_(counts), feedback_(feedback), options_(options), p_(options.profile), frame_(frame),
          report_(report)
    {
    }

    bool run()
    {
        deadline_ = Clock::now() + options_.timeLimit;
        heard_ = Clock::now();
        if (!p_.streams() && !send(p_.screenRequest))
            return false;
        feedback_.progress.setRange(0, p_.height - 1);
        feedback_.progress.setStep(1);
        // A format without a palette is decoded row by row as it arrives,
        // in time the capture waits for the line anyway.
        if (!p_.indexed())
            decoded_ = QImage(p_.width, p_.height, QImage::Format_RGB888);
        if (!p_.sync.empty() && !findSync())
            return false;
        const std::size_t rowBytes = p_.rowBytes();
        for (int row = 0; row < p_.height; ++row) {
            const TransferResult read =
                readOn(frame_.screen.data() + std::size_t(row) * rowBytes, rowBytes, frame_.screenArrived);
            counts_.bytesRead = std::uint32_t(read.count);
            feedback_.progress.stepIt();
            if (!read.complete())
                return stop(endOf(read.end), read.osError);
            if (!decoded_.isNull())
                decodeRows(p_, frame_.screen.data(), nullptr, decoded_, row, 1);
        }
        if (!p_.indexed())
            return frameEnds(text::kScreenBytesRead);
        // The palette: asked for once the screen has ended, or right after
        // the screen in the same answer.
        if (p_.asksForPalette() && !answerEndsHere(kQuietAfterScreen))
            return false;
        feedback_.status.setStatusText(qs(text::kScreenBytesRead).arg(counts_.bytesRead));
        report_.inPalette = true;
        if (p_.asksForPalette() && !send(p_.paletteRequest))
            return false;
        const TransferResult read = readOn(frame_.palette.data(), frame_.palette.size(), frame_.paletteArrived);
        counts_.bytesRead = std::uint32_t(read.count);
        if (!read.complete())
            return stop(endOf(read.end), read.osError);
        return frameEnds(text::kPaletteBytesRead);
    }

    QImage decoded_;  // the picture, once the frame is whole

private:
    using Clock = std::chrono::steady_clock;

    // The frame's last byte has come. The line must now stay quiet for a
    // while. Decode (and let the caller prepare its file) meanwhile: the
    // quiet counts from the last byte, not from when the waiting starts.
    bool frameEnds(const char* countText)
    {
        if (decoded_.isNull())
            decoded_ = decodeFrame(frame_);
        if (options_.prepare)
            options_.prepare(decoded_, frame_);
        if (!answerEndsHere(kQuietAfterPalette))
            return false;
        feedback_.status.setStatusText(qs(countText).arg(counts_.bytesRead));
        return findNextSync();
    }

    // Reads `count` bytes of the answer under way into `into`, adding what
    // arrives to `arrived`: first what the sync search read past the marker,
    // then from the port. The port's own read ends at its interval
    // time-out when the target pauses; that is no reason to stop, so read
    // on into the same place until the bytes are all there or the line has
    // been silent for the whole silence limit (Short). The silence counts
    // from the request or the latest bytes, wherever it falls: inside a row
    // or between two.
    TransferResult readOn(std::uint8_t* into, std::size_t count, std::size_t& arrived)
    {
        std::size_t got = std::min(count, pastSync_.size() - pastSyncUsed_);
        if (got > 0) {
            std::memcpy(into, pastSync_.data() + pastSyncUsed_, got);
            pastSyncUsed_ += got;
            arrived += got;
        }
        if (got == count)
            return {got, TransferEnd::Complete, 0};
        for (;;) {
            bool pause = false;
            const TransferResult r = readSome(into + got, count - got, &pause);
            got += r.count;
            arrived += r.count;
            if (r.complete())
                return {got, TransferEnd::Complete, 0};
            if (!pause)
                return {got, r.end, r.osError};
            // A pause: read on where it left off.
        }
    }

    // One read of the port within the silence limit and the time limit.
    // `pause`: it ended at a time-out with the line not yet silent for the
    // whole silence limit, so reading goes on; a line silent that long ends
    // it as TimedOut.
    TransferResult readSome(std::uint8_t* into, std::size_t count, bool* pause)
    {
        const auto silentAt = heard_ + options_.silenceLimit;
        port_.setDeadline(std::min(silentAt, deadline_));
        TransferResult r = port_.read(into, count);
        const auto now = Clock::now();
        if (r.count > 0)
            heard_ = now;
        *pause = false;
        if (r.complete())
            return r;
        const bool deadlineMet = r.end == TransferEnd::DeadlinePassed && now >= deadline_;
        const bool wentQuiet = r.end == TransferEnd::TimedOut || (r.end == TransferEnd::DeadlinePassed && !deadlineMet);
        if (!wentQuiet)
            return r;
        if (r.count == 0 && now >= silentAt)
            return {r.count, TransferEnd::TimedOut, 0};
        *pause = true;
        return r;
    }

    // Skips what comes before the sync marker, and the marker. Reads only
    // as many bytes as can still belong before the marker, or bytes that
    // have arrived already (at most the answer's own after it); what it
    // read past the marker is the answer's first bytes.
    bool findSync()
    {
        std::size_t before = 0;
        const SyncSearch found = searchSync(p_.screenAnswerBytes(), &before);
        report_.beforeSync = before;
        switch (found) {
        case SyncSearch::Found: return true;
        case SyncSearch::TooFar: return stopNoSync(before, syncSearchLimit(p_));
        case SyncSearch::Ended: return stop(endOf(searchEnd_.end), searchEnd_.osError);
        }
        return false;
    }

    // For the check: how far the next frame's marker is from this one's end.
    bool findNextSync()
    {
        if (!p_.streams() || !options_.findNextSync)
            return true;
        std::size_t before = 0;
        pastSync_.clear();
        pastSyncUsed_ = 0;
        if (searchSync(0, &before) == SyncSearch::Found)
            report_.beforeNextSync = before;
        return true;
    }

    enum class SyncSearch { Found, TooFar, Ended };

    // Reads up to and through the sync marker, counting the bytes before it
    // in `before`; what it read past the marker (at most `after` bytes)
    // goes to pastSync_.
    SyncSearch searchSync(std::size_t after, std::size_t* before)
    {
        const std::vector<std::uint8_t>& sync = p_.sync;
        const std::size_t m = sync.size();
        // The marker's failure table (Knuth, Morris, Pratt): where a partial
        // match goes on after a byte that does not continue it.
        std::vector<std::size_t> fallback(m + 1, 0);
        for (std::size_t i = 1, k = 0; i < m; ++i) {
            while (k > 0 && sync[i] != sync[k])
                k = fallback[k];
            if (sync[i] == sync[k])
                ++k;
            fallback[i + 1] = k;
        }
        const std::size_t limit = syncSearchLimit(p_);
        std::vector<std::uint8_t> chunk;
        std::size_t seen = 0, matched = 0;
        while (matched < m) {
            if (seen >= limit + m) {
                *before = seen;
                return SyncSearch::TooFar;
            }
            const std::size_t waiting = port_.bytesArrivingWithin(std::chrono::milliseconds(0));
            // Never more than the marker and `after`: no byte after the
            // answer is taken.
            const std::size_t want = std::max(m - matched, std::min(waiting, m - matched + after));
            chunk.resize(std::min<std::size_t>(want, 1 << 20));
            bool pause = false;
            const TransferResult r = readSome(chunk.data(), chunk.size(), &pause);
            for (std::size_t i = 0; i < r.count; ++i) {
                if (matched == m) {
                    pastSync_.push_back(chunk[i]);
                    continue;
                }
                ++seen;
                while (matched > 0 && chunk[i] != sync[matched])
                    matched = fallback[matched];
                if (chunk[i] == sync[matched])
                    ++matched;
            }
            if (r.complete() || pause || matched == m)
                continue;
            *before = seen - matched;
            searchEnd_ = r;
            return SyncSearch::Ended;
        }
        *before = seen - m;
        return SyncSearch::Found;
    }

    // Sends one request; it must leave within the write time-out. The
    // answer's silence counts from when it has left.
    bool send(const std::vector<std::uint8_t>& request)
    {
        port_.setDeadline(deadline_);
        const TransferResult sent = port_.write(request.data(), request.size());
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

    // True when no byte follows the answer just read, within `quiet` of its
    // last byte. A streaming target sends on: its next frame is found by its
    // marker, and what comes before that is skipped.
    bool answerEndsHere(std::chrono::milliseconds quiet)
    {
        if (p_.streams())
            return true;
        port_.setDeadline(deadline_);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard_);
        const std::size_t extra = port_.bytesArrivingWithin(std::max(quiet - waited, std::chrono::milliseconds(0)));
        if (extra == 0)
            return true;
        report_.extraBytes = extra;
        return stop(ExchangeEnd::TooLong, 0);
    }

    bool stopNoSync(std::size_t seen, std::size_t limit)
    {
        report_.end = ExchangeEnd::NoSync;
        const QString line = qs(text::kStoppedNoSync)
                                 .replace(QLatin1String("%1"), QString::number(seen))
                                 .replace(QLatin1String("%2"), QString::number(limit))
                                 .replace(QLatin1String("%4"), QString::fromStdString(hexBytesText(p_.sync)));
        feedback_.status.setStatusText(line);
        // A target that answers a request may still be sending: the next
        // capture lets it pass.
        port_.setAnswerOutstanding(!p_.streams());
        return false;
    }

    bool stop(ExchangeEnd end, int osError)
    {
        report_.end = end;
        report_.osError = osError;
        const bool palette = report_.inPalette;
        const std::size_t arrived = palette ? frame_.paletteArrived : frame_.screenArrived;
        const std::size_t due = palette ? frame_.palette.size() : frame_.screen.size();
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
        // after the user or the time limit ended it: that must end at once;
        // the next capture lets it pass instead; nor from a target that
        // streams, which never falls quiet: the next capture finds its next
        // frame by the sync marker.) Even after a wait, the target may still
        // go on after a longer pause: the next capture looks again.
        if (end != ExchangeEnd::Interrupted && end != ExchangeEnd::HungUp && end != ExchangeEnd::DeadlinePassed &&
            !p_.streams())
            port_.discardUntilQuiet(kDiscardQuiet, kDiscardLimit);
        port_.setAnswerOutstanding(!p_.streams());
        return false;
    }

    // The figure of its own that a stop text names as %4.
    QString figureFor(ExchangeEnd end) const
    {
        switch (end) {
        case ExchangeEnd::DeadlinePassed: return QString::number(double(options_.timeLimit.count()) / 1000.0);
        case ExchangeEnd::Short: return QString::number(double(options_.silenceLimit.count()) / 1000.0);
        default:
            return QString::fromStdString(withThousandsSeparators(p_.baudRate) + " baud, " +
                                          std::string(lineFormatName(p_.line)));
        }
    }

    CapturePort& port_;
    TransferCounts& counts_;
    const CaptureFeedback& feedback_;
    const CaptureOptions& options_;
    const TargetProfile& p_;
    RawFrame& frame_;
    CaptureReport& report_;
    Clock::time_point deadline_;          // the whole capture's time limit
    Clock::time_point heard_;             // the request left, or bytes last arrived
    std::vector<std::uint8_t> pastSync_;  // read with the marker: the answer's first bytes
    std::size_t pastSyncUsed_ = 0;
    TransferResult searchEnd_;  // how a search that did not find the marker ended
};

}  // namespace

std::size_t syncSearchLimit(const TargetProfile& profile)
{
    return profile.sync.size() + profile.screenAnswerBytes() + kSyncSearchSlack;
}

std::chrono::milliseconds defaultTimeLimit(const TargetProfile& profile)
{
    constexpr double kLongest = 24 * 3600;
    const double seconds = std::min(kLongest, std::max(30.0, 2 * profile.wireSeconds() + 5));
    return std::chrono::milliseconds(std::int64_t(std::ceil(seconds)) * 1000);
}

CaptureOutcome captureScreen(CapturePort& port, QImage& image, TransferCounts& counts, const CaptureFeedback& feedback,
                             const CaptureOptions& options, RawFrame* frame, CaptureReport* report)
{
    if (!port.ready()) {
        feedback.messages.showMessage(qs(text::kOpenPortFirst));
        return CaptureOutcome::NotReady;
    }
    // Start clean: the rest of an answer that broke off earlier (stopped,
    // timed out, cut short by a silence) may still be coming; let it pass,
    // or it would be taken for this answer. Then a line error from an
    // earlier capture must not fail this one, and bytes left over from
    // before must go. (A target that streams never falls quiet, and its
    // next frame, right after a whole one, is already on its way: nothing
    // of it is old.)
    const bool streams = options.profile.streams();
    if (port.answerOutstanding() && !streams)
        port.discardUntilQuiet(kDiscardQuiet, kDiscardLimit);
    port.setAnswerOutstanding(false);
    if (!options.continueStream || !streams)
        port.purge();
    feedback.status.setStatusText(qs(text::kCapturing));

    // The caller's frame is used again when it has the sizes due: a new one
    // would be allocated and zeroed (page by page) before the request goes.
    std::optional<RawFrame> localFrame;
    RawFrame& bytes = frame ? *frame : localFrame.emplace(options.profile);
    if (bytes.profile == options.profile && bytes.screen.size() == options.profile.screenBytes() &&
        bytes.palette.size() == options.profile.paletteBytes()) {
        // Zero where nothing will have arrived.
        std::fill(bytes.screen.begin(), bytes.screen.end(), std::uint8_t(0));
        std::fill(bytes.palette.begin(), bytes.palette.end(), std::uint8_t(0));
        bytes.screenArrived = bytes.paletteArrived = 0;
    } else {
        bytes = RawFrame(options.profile);
    }
    CaptureReport localReport;
    CaptureReport& ended = report ? *report : localReport;
    ended = CaptureReport();

    Exchange exchange(port, counts, feedback, options, bytes, ended);
    const bool whole = exchange.run();
    port.setDeadline(std::nullopt);
    if (!whole)
        return CaptureOutcome::Stopped;

    image = std::move(exchange.decoded_);
    feedback.display.showScreen(image);
    feedback.status.setStatusText(qs(text::kCaptureComplete));
    return CaptureOutcome::Complete;
}

}  // namespace tavrin
