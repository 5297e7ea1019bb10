#include "capture/screen_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/text_format.h"
#include "capture/frame_decoder.h"
#include "capture/jpeg_frame_decoder.h"
#include "capture/jpeg_framing.h"
#include "capture/size_hints.h"
#include "capture/texts.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// How long the line must stay quiet after an answer's last byte before the
// answer counts as whole. Bytes that follow an answer on the wire (an echo,
// a second copy, an answer longer than due, the tail of an earlier answer,
// a streamed frame's successor) come right behind it: within a few
// character times on the line, then as late as the port's driver holds
// them (CapturePort::deliveryDelay: nothing on a pseudo-terminal, the
// receive FIFO's time-out on a UART, the latency timer on a USB adapter).
// The wait after the screen delays the palette request; the one after the
// palette delays "complete".
constexpr auto kTargetMoment = 1ms;
constexpr int kCharactersBehind = 16;

// A JPEG frame's progress: steps of its length, when a prefix says it.
constexpr int kJpegProgressSteps = 64;

std::chrono::milliseconds quietAfterAnswer(const TargetProfile& p, const CapturePort& port)
{
    const double lineMs = p.bytesPerSecond() > 0 ? 1000.0 * kCharactersBehind / p.bytesPerSecond() : 0.0;
    const auto onLine = std::max(kTargetMoment, std::chrono::milliseconds(std::int64_t(std::ceil(lineMs))));
    return onLine + port.deliveryDelay();
}

// The same for the pace the answer really came at. A pseudo-terminal or a
// USB device of its own (CDC-ACM) ignores the line rate set, and a target
// may send slower than its rate allows: bytes 2 ms apart need a quiet far
// longer than 1 ms before nothing more can be coming.
std::chrono::milliseconds quietAtPace(std::chrono::steady_clock::duration spread, std::size_t bytes,
                                      const CapturePort& port)
{
    if (bytes == 0)
        return {};
    const double characterMs = std::chrono::duration<double, std::milli>(spread).count() / double(bytes);
    return std::chrono::milliseconds(std::int64_t(std::ceil(characterMs * kCharactersBehind))) + port.deliveryDelay();
}

// Once the rest of a broken answer has come, the line quiet this long
// lets the next exchange begin.
constexpr auto kQuietOnceRestCame = 6ms;

// Letting the rest of a broken answer pass never takes less than this, nor
// less than twice the answer's time on the wire and the silence limit.
constexpr auto kShortestDrainLimit = 3000ms;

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
    {ExchangeEnd::Torn, text::kStoppedTorn},
};

using Clock = std::chrono::steady_clock;

// When the latest bytes of a read came.
Clock::time_point heardAt(const TransferResult& r)
{
    return r.lastByte != Clock::time_point{} ? r.lastByte : Clock::now();
}

std::chrono::milliseconds drainLimit(const TargetProfile& p, std::chrono::milliseconds silence)
{
    const auto wire = std::chrono::milliseconds(std::int64_t(std::ceil(p.wireSeconds() * 2000)));
    return std::max(kShortestDrainLimit, wire + silence);
}

// Lets the rest of a broken answer pass, so that it is not taken for the
// next answer: throws away what keeps coming until the line has been quiet
// for the whole silence limit, the same rule that ends an answer; once the
// `rest` of the answer has come (0: not known), quiet for a moment is
// enough. A target held up while it sends the rest is waited for as long
// as the silence limit allows. The cancel signal ends it at once.
std::size_t letRestPass(CapturePort& port, std::size_t rest, std::chrono::milliseconds silence,
                        std::chrono::milliseconds limit)
{
    return port.discardUntilQuiet(silence, limit, rest, kQuietOnceRestCame);
}

class Exchange {
public:
    Exchange(CapturePort& port, TransferCounts& counts, const CaptureFeedback& feedback, const CaptureOptions& options,
             RawFrame& frame, CaptureReport& report)
        : port_(port), counts_(counts), feedback_(feedback), options_(options), p_(options.profile),
          quiet_(quietAfterAnswer(p_, port)), frame_(frame), report_(report)
    {
    }

    bool run()
    {
        if (options_.timeLimit)
            deadline_ = Clock::now() + *options_.timeLimit;
        beginAnswer();
        if (!p_.streams() && !send(p_.screenRequest))
            return false;
        // The target has been asked: what the caller sets up now costs no
        // time on the wire.
        if (options_.whileAnswered)
            options_.whileAnswered();
        if (p_.variableLength())
            return runJpeg();
        feedback_.progress.setRange(0, p_.height - 1);
        feedback_.progress.setStep(1);
        // A format without a palette is decoded row by row as it arrives,
        // in time the capture waits for the line anyway.
        if (!p_.indexed())
            decoded_ = Frame(p_.width, p_.height);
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
            return frameEnds(screenReadText());
        // The palette: asked for once the screen has ended, or right after
        // the screen in the same answer.
        if (p_.asksForPalette() && !answerEndsHere(quietNow()))
            return false;
        feedback_.status.setStatusText(screenReadText());
        report_.inPalette = true;
        if (p_.asksForPalette()) {
            beginAnswer();
            if (!send(p_.paletteRequest))
                return false;
        }
        const TransferResult read = readOn(frame_.palette.data(), frame_.palette.size(), frame_.paletteArrived);
        counts_.bytesRead = std::uint32_t(read.count);
        if (!read.complete())
            return stop(endOf(read.end), read.osError);
        return frameEnds(describesVgaScreen(p_) ? fillText(text::kPaletteBytesRead, counts_.bytesRead)
                                                : fillText(text::kPaletteReadTarget,
                                                           withThousandsSeparators(std::uint64_t(frame_.palette.size())),
                                                           p_.paletteEntries()));
    }

    Frame decoded_;  // the picture, once the frame is whole

private:
    // A frame that is one JPEG: after its sync marker (a target that
    // streams with none: from its SOI) and its length prefix, the JPEG's
    // bytes to its own end. The end is found by the JPEG's structure
    // (JpegFraming), never by a search for FF D9; a length prefix must
    // agree with it. Bytes read past the end of a streamed JPEG begin the
    // next frame's search.
    bool runJpeg()
    {
        feedback_.progress.setRange(0, kJpegProgressSteps);
        feedback_.progress.setStep(1);
        static const std::vector<std::uint8_t> kSoi = {0xFF, 0xD8};
        const bool bySoi = p_.sync.empty() && p_.streams();
        if (!p_.sync.empty() && !findSync())
            return false;
        if (bySoi && !findMarker(kSoi))
            return false;
        std::uint8_t* into = frame_.screen.data();
        const std::size_t room = frame_.screen.size();
        if (p_.length != LengthPrefix::None) {
            std::uint8_t prefix[4] = {};
            std::size_t got = 0;
            const TransferResult read = readOn(prefix, p_.lengthPrefixBytes(), got);
            counts_.bytesRead = std::uint32_t(read.count);
            if (!read.complete())
                return stop(endOf(read.end), read.osError);
            const std::size_t said = prefixValue(prefix);
            if (said > p_.maxBytes)
                return stopBadFrame(fillText("its length says %1 bytes, more than the %2 max-bytes allows",
                                             withThousandsSeparators(said), withThousandsSeparators(p_.maxBytes)));
            if (said < 4)
                return stopBadFrame(fillText("its length says %1 bytes, and a JPEG takes at least 4", said));
            jpegDue_ = said;
        }
        JpegFraming framing(p_.maxBytes);
        std::size_t have = 0;
        if (bySoi) {
            // The marker found is the JPEG's own first two bytes.
            std::memcpy(into, kSoi.data(), kSoi.size());
            have = frame_.screenArrived = kSoi.size();
            framing.feed(into, have);
        }
        if (jpegDue_ > 0) {
            // At most the bytes the length says, never one of the next
            // frame's. The JPEG's structure is followed as they come: one
            // that ends (or breaks) before its length is refused there and
            // then, not after waiting for bytes that only the length claims
            // (a lying length could hold the frames behind it for seconds).
            // Each read takes what has come, and at least what must still
            // come before the JPEG can end.
            const std::size_t chunk = std::max<std::size_t>(1, jpegDue_ / kJpegProgressSteps);
            std::size_t stepped = 0;
            while (have < jpegDue_ && framing.state() == JpegFraming::State::NeedMore) {
                const std::size_t waiting = pastSync_.size() - pastSyncUsed_ + port_.bytesArrivingWithin(0ms);
                const std::size_t n =
                    std::min(jpegDue_ - have, std::max({framing.bytesDue(), waiting, std::size_t(1)}));
                const TransferResult read = readOn(into + have, n, frame_.screenArrived);
                counts_.bytesRead = std::uint32_t(read.count);
                framing.feed(into + have, read.count);
                have += read.count;
                for (; stepped < have / chunk && stepped < std::size_t(kJpegProgressSteps); ++stepped)
                    feedback_.progress.stepIt();
                if (!read.complete() && framing.state() == JpegFraming::State::NeedMore)
                    return stopJpegRead(read);
            }
            if (framing.state() == JpegFraming::State::Broken)
                return stopBadFrame(framing.why(), Rescan::Yes);
            if (framing.state() == JpegFraming::State::NeedMore)
                return stopBadFrame(fillText("its length says %1 bytes, and the JPEG does not end within them",
                                             withThousandsSeparators(jpegDue_)),
                                    Rescan::Yes);
            if (framing.bytes() != jpegDue_)
                return stopBadFrame(fillText("the JPEG ends after %1 bytes, but its length says %2",
                                             withThousandsSeparators(framing.bytes()),
                                             withThousandsSeparators(jpegDue_)),
                                    Rescan::Yes);
        } else {
            // Read what has come, at least what must still come before the
            // JPEG can end; what is read past its end is kept for the next.
            while (framing.state() == JpegFraming::State::NeedMore) {
                if (have >= room)
                    return stopBadFrame(
                        fillText("more than the %1 bytes max-bytes allows", withThousandsSeparators(p_.maxBytes)),
                        Rescan::Yes);
                const std::size_t waiting = pastSync_.size() - pastSyncUsed_ + port_.bytesArrivingWithin(0ms);
                const std::size_t want = std::min(room - have, std::max(framing.bytesDue(), waiting));
                bool pause = false;
                const TransferResult read = readAvailable(into + have, want, &pause);
                counts_.bytesRead = std::uint32_t(read.count);
                framing.feed(into + have, read.count);
                have += read.count;
                frame_.screenArrived = have;
                if (framing.state() != JpegFraming::State::NeedMore)
                    break;
                if (!read.complete() && !pause)
                    return stopJpegRead(read);
            }
            if (framing.state() == JpegFraming::State::Broken)
                return stopBadFrame(framing.why(), Rescan::Yes);
        }
        // The JPEG is whole by its structure: exactly its bytes are the frame.
        const std::size_t length = framing.bytes();
        std::vector<std::uint8_t> after(into + length, into + have);
        after.insert(after.end(), pastSync_.begin() + std::ptrdiff_t(pastSyncUsed_), pastSync_.end());
        pastSyncUsed_ = pastSync_.size();
        FrameBytes jpeg(length);
        std::memcpy(jpeg.data(), into, length);
        frame_.screen = std::move(jpeg);
        frame_.screenArrived = length;
        frame_.profile.width = framing.width();
        frame_.profile.height = framing.height();
        if (p_.streams())
            port_.carryOver().ahead = std::move(after);
        else if (!after.empty()) {
            // An answer to a request that goes on past its JPEG's end.
            report_.extraBytes = after.size() + port_.bytesArrivingWithin(0ms);
            return stop(ExchangeEnd::TooLong, 0);
        }
        if (framing.width() > kMaxFrameSide || framing.height() > kMaxFrameSide)
            return stopBadFrame(fillText("the JPEG says it is %1 x %2 pixels; a frame's side is at most %3",
                                         framing.width(), framing.height(), kMaxFrameSide),
                                Rescan::No, text::kStoppedUndecodable);
        if (p_.sizeFixed() && (framing.width() != p_.width || framing.height() != p_.height))
            return stopBadFrame(fillText("the JPEG is %1 x %2 pixels, and the profile's size is %3 x %4",
                                         framing.width(), framing.height(), p_.width, p_.height),
                                Rescan::No, text::kStoppedOtherJpeg);
        std::string why;
        std::optional<Frame> picture = decodeJpegFrame(frame_.screen, &why);
        if (!picture)
            return stopBadFrame(why, Rescan::No, text::kStoppedUndecodable);
        if (picture->width != framing.width() || picture->height != framing.height())
            return stopBadFrame(fillText("the JPEG's frame header says %1 x %2 pixels, and it decodes to %3 x %4",
                                         framing.width(), framing.height(), picture->width, picture->height));
        decoded_ = std::move(*picture);
        decoded_.sentJpeg = std::make_shared<const std::vector<std::uint8_t>>(frame_.screen.begin(), frame_.screen.end());
        return frameEnds(fillText(text::kJpegRead, withThousandsSeparators(length), decoded_.width, decoded_.height));
    }

    // A streamed JPEG that broke off: its bytes (past its own SOI, when the
    // SOI is the marker) are where the next frame's search begins, so that
    // whole frames that ran into it are not lost with it.
    void searchAgain()
    {
        const std::size_t from = p_.sync.empty() ? 2 : 0;
        if (from >= frame_.screenArrived)
            return;
        std::vector<std::uint8_t> rest(frame_.screen.begin() + std::ptrdiff_t(from),
                                       frame_.screen.begin() + std::ptrdiff_t(frame_.screenArrived));
        rest.insert(rest.end(), pastSync_.begin() + std::ptrdiff_t(pastSyncUsed_), pastSync_.end());
        pastSyncUsed_ = pastSync_.size();
        port_.carryOver().ahead = std::move(rest);
    }

    // A JPEG that ended by the line (silent, a line error...) before its
    // end: from a target that streams, its bytes are searched again.
    bool stopJpegRead(const TransferResult& read)
    {
        if (p_.streams() && (read.end == TransferEnd::TimedOut || read.end == TransferEnd::LineError))
            searchAgain();
        return stop(endOf(read.end), read.osError);
    }

    // The JPEG's length as its prefix gives it.
    std::size_t prefixValue(const std::uint8_t* b) const
    {
        switch (p_.length) {
        case LengthPrefix::U16le: return std::size_t(b[0]) | std::size_t(b[1]) << 8;
        case LengthPrefix::U16be: return std::size_t(b[1]) | std::size_t(b[0]) << 8;
        case LengthPrefix::U32le:
            return std::size_t(b[0]) | std::size_t(b[1]) << 8 | std::size_t(b[2]) << 16 | std::size_t(b[3]) << 24;
        case LengthPrefix::U32be:
            return std::size_t(b[3]) | std::size_t(b[2]) << 8 | std::size_t(b[1]) << 16 | std::size_t(b[0]) << 24;
        case LengthPrefix::None: break;
        }
        return 0;
    }

    // Up to `count` bytes of the answer under way, as they come: what the
    // sync search read past the marker first, else one read of the port
    // (which may end at a pause, see readSome).
    TransferResult readAvailable(std::uint8_t* into, std::size_t count, bool* pause)
    {
        *pause = false;
        if (const std::size_t left = pastSync_.size() - pastSyncUsed_; left > 0) {
            const std::size_t n = std::min(count, left);
            std::memcpy(into, pastSync_.data() + pastSyncUsed_, n);
            pastSyncUsed_ += n;
            return {n, TransferEnd::Complete, 0};
        }
        return readSome(into, count, pause);
    }

    // A JPEG frame that came broken. From a target that streams, a frame
    // whose structure broke (cut short, so that the next frame ran into it;
    // a length that lied) may hold the next frame's marker: its bytes are
    // searched again for the next frame (past its own SOI, when the SOI is
    // the marker). An answer to a request is let pass.
    enum class Rescan { No, Yes };
    bool stopBadFrame(const std::string& why, Rescan rescan = Rescan::No, const char* words = text::kStoppedBadFrame)
    {
        report_.end = ExchangeEnd::BadFrame;
        report_.badFrame = why;
        feedback_.status.setStatusText(fillText(words, why));
        if (p_.streams()) {
            if (rescan == Rescan::Yes)
                searchAgain();
            return false;
        }
        // An answer to a request: what may still come of it passes first.
        noteRestOutstanding(answerRest());
        letOutstandingRestPass(answerRest(), drainLimit(p_, options_.silenceLimit));
        return false;
    }

    // What is still on its way of a broken answer to a request (`rest`
    // bytes; 0: not known) belongs to it: noted, so that the next capture
    // lets it pass when this one does not.
    void noteRestOutstanding(std::size_t rest)
    {
        port_.carryOver().answerOutstanding = true;
        port_.carryOver().restBytes = rest;
    }

    // Lets it pass now, within `limit`; the bytes that passed.
    std::size_t letOutstandingRestPass(std::size_t rest, std::chrono::milliseconds limit)
    {
        const std::size_t passed = letRestPass(port_, rest, options_.silenceLimit, limit);
        port_.carryOver().answerOutstanding = false;
        return passed;
    }

    // The frame's last byte has come. The line must now stay quiet for a
    // while, or (a streamed frame) go on with the next frame's marker.
    // Decode (and let the caller prepare its file) meanwhile: the quiet
    // counts from the last byte, not from when the waiting starts.
    // What the screen's end says: the VGA target's own words (the count of
    // the latest read, a row), else the row's bytes and the whole screen's.
    std::string screenReadText() const
    {
        if (describesVgaScreen(p_))
            return fillText(text::kScreenBytesRead, counts_.bytesRead);
        return fillText(text::kScreenReadTarget, withThousandsSeparators(std::uint64_t(p_.rowBytes())),
                        withThousandsSeparators(std::uint64_t(p_.screenBytes())));
    }

    bool frameEnds(const std::string& countText)
    {
        if (decoded_.isNull())
            decoded_ = decodeFrame(frame_);
        if (options_.prepare)
            options_.prepare(decoded_, frame_);
        // A streamed JPEG's own end proves it; what came after it starts the next search.
        const bool endProven = p_.variableLength() && p_.streams();
        if (!endProven && (p_.streams() ? !streamedFrameEnds() : !answerEndsHere(quietNow())))
            return false;
        feedback_.status.setStatusText(countText);
        return true;
    }

    // A new answer begins: its first byte has the first-byte wait, counted
    // from now (the request leaves right after).
    void beginAnswer()
    {
        asked_ = heard_ = Clock::now();
        answerBegun_ = false;
        answerAsked_ = false;
        firstHeard_.reset();
        bytesSinceFirst_ = 0;
    }

    // How long the line must be quiet after the answer just read: for the
    // profile's line rate and the port, or longer for the pace the answer
    // came at; never longer than the silence limit, which ends an answer
    // anyway.
    std::chrono::milliseconds quietNow() const
    {
        const auto paced =
            firstHeard_ ? quietAtPace(heard_ - *firstHeard_, bytesSinceFirst_, port_) : std::chrono::milliseconds(0);
        return std::min(std::max(quiet_, paced), options_.silenceLimit);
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
        const auto silentAt = silentFrom();
        port_.setDeadline(deadline_ ? std::min(silentAt, *deadline_) : silentAt);
        TransferResult r = port_.read(into, count);
        const auto now = Clock::now();
        if (r.count > 0) {
            heard_ = heardAt(r);
            answerBegun_ = true;
            // The pace: bytes after the first read, over the time from its
            // last byte to the latest.
            if (firstHeard_)
                bytesSinceFirst_ += r.count;
            else
                firstHeard_ = heard_;
        }
        *pause = false;
        if (r.complete())
            return r;
        const bool deadlineMet = r.end == TransferEnd::DeadlinePassed && deadline_ && now >= *deadline_;
        const bool wentQuiet = r.end == TransferEnd::TimedOut || (r.end == TransferEnd::DeadlinePassed && !deadlineMet);
        if (!wentQuiet)
            return r;
        if (now >= silentFrom())
            return {r.count, TransferEnd::TimedOut, 0, r.lastByte};
        *pause = true;
        return r;
    }

    // When the answer under way counts as broken off if nothing more comes:
    // the first-byte wait after its request, then the silence limit after
    // its latest byte.
    Clock::time_point silentFrom() const
    {
        return answerBegun_ ? heard_ + options_.silenceLimit : asked_ + p_.firstByteWait;
    }

    // Skips what comes before the sync marker, and the marker. Reads only
    // as many bytes as can still belong before the marker, or bytes that
    // have arrived already (at most the answer's own after it); what it
    // read past the marker is the answer's first bytes. Bytes the frame
    // before read past its end are looked at first.
    bool findSync()
    {
        return findMarker(p_.sync);
    }

    bool findMarker(const std::vector<std::uint8_t>& marker)
    {
        std::vector<std::uint8_t> ahead;
        if (options_.continueStream && p_.streams())
            ahead = std::move(port_.carryOver().ahead);
        port_.carryOver().ahead.clear();
        if (!ahead.empty()) {
            answerBegun_ = true;
            heard_ = Clock::now();
        }
        std::size_t before = 0;
        const SyncSearch found = searchMarker(marker, p_.screenAnswerBytes(), ahead, &before);
        report_.beforeSync = before;
        switch (found) {
        case SyncSearch::Found: syncFound_ = true; return true;
        case SyncSearch::TooFar: return stopNoSync(before, syncSearchLimit(p_), marker);
        case SyncSearch::Ended: return stop(endOf(searchEnd_.end), searchEnd_.osError);
        }
        return false;
    }

    enum class SyncSearch { Found, TooFar, Ended };

    // Reads up to and through the sync marker, counting the bytes before it
    // in `before`, `first` before any from the port; what it read past the
    // marker (at most `after` bytes) goes to pastSync_.
    SyncSearch searchSync(std::size_t after, const std::vector<std::uint8_t>& first, std::size_t* before)
    {
        return searchMarker(p_.sync, after, first, before);
    }

    // The same for any marker.
    SyncSearch searchMarker(const std::vector<std::uint8_t>& sync, std::size_t after,
                            const std::vector<std::uint8_t>& first, std::size_t* before)
    {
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
        std::size_t seen = 0, matched = 0;
        const auto feed = [&](const std::uint8_t* bytes, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                if (matched == m) {
                    pastSync_.push_back(bytes[i]);
                    continue;
                }
                ++seen;
                while (matched > 0 && bytes[i] != sync[matched])
                    matched = fallback[matched];
                if (bytes[i] == sync[matched])
                    ++matched;
            }
        };
        feed(first.data(), first.size());
        std::vector<std::uint8_t> chunk;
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
            feed(chunk.data(), r.count);
            if (r.complete() || pause || matched == m)
                continue;
            *before = seen - matched;
            searchEnd_ = r;
            return SyncSearch::Ended;
        }
        *before = seen - m;
        return SyncSearch::Found;
    }

    // A streamed frame has ended where its profile says. That is proven by
    // what follows: the next frame's sync marker at once, or a line quiet
    // for a moment. Anything else means bytes of this frame were lost on
    // the way (a host that fell behind, a line that dropped them: the frame
    // then took bytes of the next one to fill up), or the frames are not
    // the size the profile says. The marker's bytes, or what was read
    // instead, are left for the next frame's search.
    bool streamedFrameEnds()
    {
        const std::size_t m = p_.sync.size();
        port_.setDeadline(deadline_);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard_);
        if (port_.bytesArrivingWithin(std::max(quietNow() - waited, 0ms)) == 0) {
            if (options_.findNextSync)
                measureNextSync({});
            return true;  // a quiet line
        }
        std::vector<std::uint8_t> next(m);
        std::size_t got = 0;
        const TransferResult r = readOn(next.data(), m, got);
        next.resize(got);
        if (r.complete() && next == p_.sync) {
            report_.beforeNextSync = 0;
            port_.carryOver().ahead = std::move(next);
            return true;
        }
        if (!r.complete() && r.end != TransferEnd::TimedOut)
            return stop(endOf(r.end), r.osError);
        if (options_.findNextSync)
            measureNextSync(next);
        else
            port_.carryOver().ahead = std::move(next);
        return stop(ExchangeEnd::Torn, 0);
    }

    // For the check: how far after the frame's end the next frame's marker
    // came (`first`: bytes read after the end already), within the silence
    // limit. The marker is left for the next frame.
    void measureNextSync(const std::vector<std::uint8_t>& first)
    {
        std::size_t before = 0;
        pastSync_.clear();
        pastSyncUsed_ = 0;
        if (searchSync(0, first, &before) == SyncSearch::Found) {
            report_.beforeNextSync = before;
            port_.carryOver().ahead = p_.sync;
        }
    }

    // Sends one request; it must leave within the write time-out. The
    // answer's first byte is waited for from when it has left.
    bool send(const std::vector<std::uint8_t>& request)
    {
        port_.setDeadline(deadline_);
        const TransferResult sent = port_.write(request.data(), request.size());
        counts_.bytesWritten = std::uint32_t(sent.count);
        asked_ = heard_ = Clock::now();
        if (sent.complete()) {
            // The rest of an earlier answer has been let pass, as far as it came.
            answerAsked_ = true;
            port_.carryOver().answerOutstanding = false;
            port_.carryOver().restBytes = 0;
            return true;
        }
        switch (sent.end) {
        case TransferEnd::HungUp:
        case TransferEnd::Cancelled:
        case TransferEnd::DeadlinePassed: return stop(endOf(sent.end), sent.osError);
        default: return stop(ExchangeEnd::RequestNotSent, sent.osError);
        }
    }

    // True when no byte follows the answer just read, within `quiet` of its
    // last byte.
    bool answerEndsHere(std::chrono::milliseconds quiet)
    {
        port_.setDeadline(deadline_);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heard_);
        const std::size_t extra = port_.bytesArrivingWithin(std::max(quiet - waited, 0ms));
        if (extra == 0)
            return true;
        report_.extraBytes = extra;
        return stop(ExchangeEnd::TooLong, 0);
    }

    bool stopNoSync(std::size_t seen, std::size_t limit, const std::vector<std::uint8_t>& marker)
    {
        report_.end = ExchangeEnd::NoSync;
        // (%3 is no place of this text.)
        const std::string line = fillText(text::kStoppedNoSync, withThousandsSeparators(seen),
                                          withThousandsSeparators(limit), "%3", hexBytesText(marker));
        feedback_.status.setStatusText(line);
        // A target that answers a request may still be sending: the next
        // capture lets it pass.
        if (!p_.streams())
            port_.carryOver() = {true, 0, {}};
        return false;
    }

    // The bytes of the answer under way still to come, when known: none
    // are known before its sync marker has come.
    std::size_t answerRest() const
    {
        if (!p_.sync.empty() && !syncFound_)
            return 0;
        if (p_.variableLength())
            return jpegDue_ > frame_.screenArrived ? jpegDue_ - frame_.screenArrived : 0;
        if (report_.inPalette && p_.asksForPalette())
            return frame_.palette.size() - frame_.paletteArrived;
        return p_.screenAnswerBytes() - frame_.screenArrived - frame_.paletteArrived;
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
        // A JPEG is as long as it is: its length is known from its prefix,
        // or once it has ended (an answer too long).
        const std::size_t jpegLength = end == ExchangeEnd::TooLong ? frame_.screenArrived : jpegDue_;
        // (A JPEG's counts with their thousands, as its other texts say them.)
        const std::string dueText = !p_.variableLength() ? std::to_string(due)
                                    : jpegLength         ? withThousandsSeparators(jpegLength)
                                                         : std::string(text::kJpegLengthUnknown);
        const char* answer = !p_.variableLength() ? (palette ? text::kPaletteAnswer : text::kScreenAnswer)
                             : jpegLength         ? text::kJpegAnswer
                                                  : text::kJpegAnswerUnknown;
        const std::size_t counted = end == ExchangeEnd::TooLong ? report_.extraBytes : arrived;
        std::string line = fillText(t, p_.variableLength() ? withThousandsSeparators(counted) : std::to_string(counted),
                                    dueText, answer, figureFor(end));
        if (end == ExchangeEnd::Interrupted && hadPicture_)
            line += std::string(" ") + text::kEarlierPictureKept;
        // A whole frame of another size or format, maybe.
        if (end == ExchangeEnd::Short && !palette && answerBegun_ && !p_.variableLength())
            if (const std::string hint = sizeHint(arrived, p_); !hint.empty())
                line += " " + hint;
        const std::string reason = osError ? PortError::system(osError).describe() : std::string();
        // A target that streams never falls quiet: the next capture finds
        // its next frame by the sync marker. Nothing was asked when a
        // request could not leave.
        const bool nothingOnItsWay = p_.streams() || end == ExchangeEnd::HungUp || !answerAsked_;
        // An answer too long is said once what kept coming has passed, with
        // what that tells.
        if (end != ExchangeEnd::TooLong || nothingOnItsWay)
            feedback_.status.setStatusText(line, reason);
        if (nothingOnItsWay)
            return false;  // nothing of this capture's is on its way; what was before stays noted
        // Whatever is still on its way belongs to this broken exchange: let
        // it pass now. (Not after the user or the time limit ended it: that
        // must end at once; the next capture lets it pass instead.)
        const std::size_t rest = end == ExchangeEnd::TooLong ? 0 : answerRest();
        noteRestOutstanding(rest);
        if (end != ExchangeEnd::Interrupted && end != ExchangeEnd::DeadlinePassed) {
            const auto began = Clock::now();
            const auto limit = drainLimit(p_, options_.silenceLimit);
            const std::size_t passed = letOutstandingRestPass(rest, limit);
            // What kept coming tells what the target sends: a whole answer of
            // another size, or frame after frame unasked.
            if (end == ExchangeEnd::TooLong) {
                const bool endedQuiet = Clock::now() - began < limit;
                std::string hint;
                if (!endedQuiet)
                    hint = text::kKeepsSending;
                else if (!palette && !p_.variableLength())
                    hint = sizeHint(due + passed, p_);
                feedback_.status.setStatusText(hint.empty() ? line : line + " " + hint, reason);
            }
        }
        return false;
    }

    // The figure of its own that a stop text names as %4.
    std::string figureFor(ExchangeEnd end) const
    {
        switch (end) {
        case ExchangeEnd::DeadlinePassed: return secondsText(options_.timeLimit.value_or(0ms));
        case ExchangeEnd::Short: return secondsText(answerBegun_ ? options_.silenceLimit : p_.firstByteWait);
        case ExchangeEnd::Torn: return hexBytesText(p_.sync);
        default: return withThousandsSeparators(p_.baudRate) + " baud, " + std::string(lineFormatName(p_.line));
        }
    }

    CapturePort& port_;
    TransferCounts& counts_;
    const CaptureFeedback& feedback_;
    const CaptureOptions& options_;
    const TargetProfile& p_;
    const std::chrono::milliseconds quiet_;  // how long the line must be quiet after an answer
    RawFrame& frame_;
    CaptureReport& report_;
    std::optional<Clock::time_point> deadline_;    // the whole capture's time limit, if any
    Clock::time_point asked_;                      // the answer under way was asked for
    Clock::time_point heard_;                      // its latest bytes came
    std::optional<Clock::time_point> firstHeard_;  // its first read's last byte came
    std::size_t bytesSinceFirst_ = 0;              // and this many bytes after it
    bool answerBegun_ = false;                     // a byte of it came
    bool answerAsked_ = false;                     // its request left
    bool syncFound_ = false;                       // its sync marker came
    std::vector<std::uint8_t> pastSync_;           // read with the marker: the answer's first bytes
    std::size_t pastSyncUsed_ = 0;
    TransferResult searchEnd_;  // how a search that did not find the marker ended
    std::size_t jpegDue_ = 0;   // a JPEG's length, as its prefix said (0: none)

public:
    bool hadPicture_ = false;  // a picture of an earlier capture is shown, and kept
};

}  // namespace

std::size_t syncSearchLimit(const TargetProfile& profile)
{
    return profile.sync.size() + profile.screenAnswerBytes() + kSyncSearchSlack;
}

CaptureOutcome captureScreen(CapturePort& port, Frame& picture, TransferCounts& counts, const CaptureFeedback& feedback,
                             const CaptureOptions& options, RawFrame* frame, CaptureReport* report)
{
    if (!port.ready()) {
        feedback.messages.showMessage(text::kOpenPortFirst);
        return CaptureOutcome::NotReady;
    }
    // Start clean: the rest of an answer that broke off earlier (stopped,
    // timed out, cut short by a silence) may still be coming; let it pass,
    // or it would be taken for this answer. Then a line error from an
    // earlier capture must not fail this one, and bytes left over from
    // before must go. (A target that streams never falls quiet, and its
    // next frame, right after the one before, is already on its way:
    // nothing of it is old.)
    const bool streams = options.profile.streams();
    CapturePort::CarryOver& carried = port.carryOver();
    // (It counts as passed once this capture's request has left: a capture
    // stopped before that leaves it noted for the next.)
    if (carried.answerOutstanding && !streams) {
        const std::size_t passed = letRestPass(port, carried.restBytes, options.silenceLimit,
                                               drainLimit(options.profile, options.silenceLimit));
        if (carried.restBytes > 0 && passed >= carried.restBytes)
            carried = {};  // all of it came, and then the line fell quiet
        else
            carried.restBytes -= std::min(passed, carried.restBytes);
    }
    // (Bytes of a rest that did not all pass are counted, not purged: a
    // capture stopped while it let them pass leaves them to the next.)
    if ((!options.continueStream || !streams) && !carried.answerOutstanding) {
        port.purge();
        carried.ahead.clear();
    }
    feedback.status.setStatusText(describesVgaScreen(options.profile)
                                      ? std::string(text::kCapturing)
                                      : fillText(text::kCapturingTarget, options.profile.name));

    // The caller's frame is used again when it has the sizes due: a new one
    // would be allocated and zeroed (page by page) before the request goes.
    std::optional<RawFrame> localFrame;
    RawFrame& bytes = frame ? *frame : localFrame.emplace(options.profile);
    if (bytes.profile == options.profile && bytes.screen.size() == options.profile.screenBytes() &&
        bytes.palette.size() == options.profile.paletteBytes()) {
        // Zero where nothing will have arrived. (A JPEG's buffer is its
        // largest frame, of which only what arrives is ever looked at:
        // zeroed whole, every page of it would be made.)
        if (!options.profile.variableLength())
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
    exchange.hadPicture_ = !picture.isNull() || options.earlierPictureShown;
    const bool whole = exchange.run();
    port.setDeadline(std::nullopt);
    if (!whole)
        return CaptureOutcome::Stopped;

    picture = std::move(exchange.decoded_);
    feedback.display.showScreen(picture);
    feedback.status.setStatusText(text::kCaptureComplete);
    return CaptureOutcome::Complete;
}

bool failedOnTheLine(ExchangeEnd end)
{
    switch (end) {
    case ExchangeEnd::Short:
    case ExchangeEnd::LineError:
    case ExchangeEnd::TooLong:
    case ExchangeEnd::NoSync:
    case ExchangeEnd::Torn:
    case ExchangeEnd::BadFrame: return true;
    case ExchangeEnd::Complete:
    case ExchangeEnd::HungUp:
    case ExchangeEnd::ReadFailed:
    case ExchangeEnd::RequestNotSent:
    case ExchangeEnd::DeadlinePassed:
    case ExchangeEnd::Interrupted: return false;
    }
    return false;
}

}  // namespace tavrin
