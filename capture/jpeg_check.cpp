/*
 * Captures a series of frames, turns each outcome into figures and a check item, and sets the
 * measured frame rate against what the line could carry. checkJpegTarget fills the figures that
 * rateOf reads; jpegFramesJson works the rate out again from such figures, so the report and the
 * JSON rest on one calculation. Status words pass through LatestStatus on their way to the
 * caller's status line, so that a failed frame can quote them.
 */
#include "capture/jpeg_check.h"

#include <chrono>
#include <optional>

#include "base/text_format.h"
#include "capture/check_output.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

struct Rate {
    double framesPerSecond = 0;
    double meanBytes = 0;
    int whole = 0;
};

// From the first whole frame's arrival to the last's.
std::optional<Rate> rateOf(const std::vector<JpegFrameFigures>& frames)
{
    Rate r;
    std::optional<double> first, last;
    double bytes = 0;
    for (const JpegFrameFigures& f : frames) {
        // A broken frame adds neither to the count nor to the bytes, but the time it took stays in
        // the span when whole frames lie on both sides of it.
        if (f.end != ExchangeEnd::Complete)
            continue;
        ++r.whole;
        bytes += double(f.bytes);
        if (!first)
            first = f.arrivedS;
        last = f.arrivedS;
    }
    // The count is tested first because first and last are empty when no whole frame came; equal
    // times would divide by zero.
    if (r.whole < 2 || *last <= *first)
        return std::nullopt;
    // n frames span n - 1 intervals: arrivals at 0.5, 1.0 and 1.5 s give 2 / 1.0 = 2 frames a
    // second.
    r.framesPerSecond = (r.whole - 1) / (*last - *first);
    r.meanBytes = bytes / r.whole;
    return r;
}

// The status line, passed on, with its latest words kept for the report.
class LatestStatus : public StatusLine {
public:
    explicit LatestStatus(StatusLine& to) : to_(to) {}
    void showStatus(const std::string& text, const std::string& reason) override
    {
        latest = reason.empty() ? text : text + " (" + reason + ")";
        to_.setStatusText(text, reason);
    }
    std::string latest;

private:
    // Held by reference, so the wrapped status line must outlive this object.
    StatusLine& to_;
};

std::string seconds(double s)
{
    return significantDigits(s, 3) + " s";
}

}  // namespace

double lineFramesPerSecond(const TargetProfile& p, double bytes)
{
    // At 11,520 bytes a second, a frame of 5,750 bytes with 10 more around it gives 11,520 / 5,760
    // = 2 frames a second.
    const double perFrame = bytes + double(p.sync.size() + p.lengthPrefixBytes() + p.screenRequest.size());
    return perFrame > 0 ? p.bytesPerSecond() / perFrame : 0;
}

// options is a copy because the loop changes continueStream in it. figures gets one entry per
// attempt, so it may end up shorter than frames.
TargetCheck checkJpegTarget(CapturePort& port, const CaptureFeedback& feedback, CaptureOptions options, int frames,
                            std::vector<JpegFrameFigures>* figures, Frame* last)
{
    TargetCheck check;
    check.profile = options.profile;
    figures->clear();
    LatestStatus status(feedback.status);
    const CaptureFeedback through{status, feedback.progress, feedback.display, feedback.messages};
    const auto start = Clock::now();
    Frame picture;
    TransferCounts counts;
    for (int n = 1; n <= frames; ++n) {
        RawFrame bytes(options.profile);
        CaptureReport report;
        const CaptureOutcome outcome = captureScreen(port, picture, counts, through, options, &bytes, &report);
        JpegFrameFigures f;
        f.end = outcome == CaptureOutcome::Complete ? ExchangeEnd::Complete : report.end;
        // Read once captureScreen has returned, against one start for the whole series, so that
        // rateOf can subtract one arrival from another.
        f.arrivedS = std::chrono::duration<double>(Clock::now() - start).count();
        f.bytes = bytes.screenArrived;
        if (f.end == ExchangeEnd::Complete) {
            *last = picture;
            f.width = picture.width;
            f.height = picture.height;
            check.items.push_back({fillText("frames.%1", n), Verdict::Ok,
                                   fillText("%1 bytes, %2 x %3 pixels, at %4", withThousandsSeparators(f.bytes),
                                            f.width, f.height, seconds(f.arrivedS)),
                                   {}});
        } else {
            // Only a BadFrame fills why; for other failures the item below falls back on the
            // latest status words, and the JSON leaves the member out.
            f.why = report.end == ExchangeEnd::BadFrame ? report.badFrame : std::string();
            check.items.push_back({fillText("frames.%1", n), Verdict::Fault,
                                   fillText("%1 (%2 bytes arrived), at %3", exchangeEndWord(f.end),
                                            withThousandsSeparators(f.bytes), seconds(f.arrivedS)),
                                   f.why.empty() ? status.latest : f.why});
        }
        // Overwritten each round, so the check ends with the result of the last frame tried, even
        // when earlier ones failed.
        check.end = f.end;
        figures->push_back(f);
        if (f.end != ExchangeEnd::Complete && !failedOnTheLine(f.end))
            break;
        // The next frame follows on the line: nothing of it is purged.
        options.continueStream = options.profile.streams();
    }
    if (const std::optional<Rate> r = rateOf(*figures)) {
        const double allowed = lineFramesPerSecond(check.profile, r->meanBytes);
        // Faster than the line: the frames had been waiting in the port's
        // buffer, and their rate is the host's, not the target's.
        const bool buffered = allowed > 0 && r->framesPerSecond > allowed * 1.05;
        // With 2 frames a second allowed the limit is 2.1, so 2.08 is Ok and 2.2 a Warning. An
        // allowed rate of 0 never warns and is shown as 0%.
        check.items.push_back(
            {"frames.rate", buffered ? Verdict::Warning : Verdict::Ok,
             fillText("%1 frames a second over %2 whole frames of %3 bytes on average; the line carries %4 a second of "
                      "that length (%5%)",
                      significantDigits(r->framesPerSecond, 3), r->whole,
                      withThousandsSeparators(std::uint64_t(r->meanBytes + 0.5)), significantDigits(allowed, 3),
                      significantDigits(allowed > 0 ? 100 * r->framesPerSecond / allowed : 0, 3)),
             buffered ? std::string("the frames came faster than the line carries them: they had been waiting in the "
                                    "port's buffer (sent before the check began, or a line faster than the profile's "
                                    "rate), so the rate is not the target's; check again once the line is quiet, or "
                                    "check the profile's baud")
                      : std::string()});
    } else {
        check.items.push_back({"frames.rate", Verdict::Skipped, "fewer than two whole frames came", {}});
    }
    return check;
}

nlohmann::json jpegFramesJson(const TargetProfile& profile, const std::vector<JpegFrameFigures>& frames)
{
    nlohmann::json list = nlohmann::json::array();
    for (const JpegFrameFigures& f : frames) {
        nlohmann::json o{{"end", exchangeEndWord(f.end)},
                         {"bytes", std::int64_t(f.bytes)},
                         {"arrivedSeconds", f.arrivedS}};
        if (f.end == ExchangeEnd::Complete) {
            o["width"] = f.width;
            o["height"] = f.height;
        }
        if (!f.why.empty())
            o["why"] = f.why;
        list.push_back(std::move(o));
    }
    nlohmann::json out{{"frames", list}};
    // Both rates are absent, not zero, when fewer than two whole frames came or their times do not
    // differ.
    if (const std::optional<Rate> r = rateOf(frames)) {
        out["framesPerSecond"] = r->framesPerSecond;
        out["lineFramesPerSecond"] = lineFramesPerSecond(profile, r->meanBytes);
    }
    return out;
}

}  // namespace tavrin
