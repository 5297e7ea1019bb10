#include "tools/capture/series.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "base/text_format.h"
#include "capture/check_output.h"
#include "capture/texts.h"
#include "export/image_export.h"
#include "export/indexed_export.h"
#include "tools/capture/texts.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `when`, or until `cancel` is triggered: false then.
bool waitUntil(Clock::time_point when, const CancelSignal* cancel)
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= when)
            return !(cancel && cancel->triggered());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now);
        if (!cancel) {
            std::this_thread::sleep_for(left);
            continue;
        }
        if (cancel->waitFor(left))
            return false;
    }
}

bool portGone(ExchangeEnd end)
{
    return end == ExchangeEnd::HungUp || end == ExchangeEnd::ReadFailed;
}

// Passes each status text on and keeps the latest, in the words the command
// prints it in (the text, then its reason in brackets): what a capture that
// failed said last is why.
class LatestStatus final : public StatusLine {
public:
    explicit LatestStatus(StatusLine& to) : to_(to) {}
    std::string said() const { return reason_.empty() ? text_ : text_ + " (" + reason_ + ")"; }

protected:
    void showStatus(const std::string& text, const std::string& reason) override
    {
        text_ = text;
        reason_ = reason;
        to_.setStatusText(text, reason);
    }

private:
    StatusLine& to_;
    std::string text_, reason_;
};

// One frame into the stream: its pixels, or a JPEG target's JPEG as it came.
bool streamFrame(FrameStream& stream, bool jpeg, const Frame& image, Clock::duration sinceStart, std::string* why)
{
    const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart);
    if (!jpeg)
        return stream.writePicture(image, at, why);
    if (!image.sentJpeg) {
        *why = "the frame came as no JPEG";
        return false;
    }
    return stream.writeJpeg(*image.sentJpeg, image.width, image.height, at, why);
}

}  // namespace

SeriesResult runSeries(CapturePort& port, const CaptureFeedback& feedback, const SeriesPlan& plan,
                       const CancelSignal* cancel)
{
    SeriesResult result;
    result.saving = plan.names != nullptr;
    result.streaming = plan.stream != nullptr;
    bool continueStream = false;
    std::optional<Clock::time_point> firstArrival;  // the first streamed frame's
    for (int number = 1; plan.count == 0 || number <= plan.count; ++number) {
        const auto start = Clock::now();
        const ShotNames::Time startedAt = std::chrono::system_clock::now();
        feedback.status.setStatusText(plan.count ? fillText(text::kSeriesCapture, number, plan.count)
                                                 : fillText(text::kSeriesCaptureEndless, number));
        ++result.captures;

        Frame image;
        TransferCounts counts;
        RawFrame frame(plan.capture.profile);
        CaptureReport report;
        // The picture is encoded while the line proves quiet after the palette.
        std::optional<std::vector<std::uint8_t>> encoded;
        std::string error;
        CaptureOptions options = plan.capture;
        options.continueStream = continueStream;
        // When the frame's last byte came: its time in the stream.
        std::optional<Clock::time_point> arrived;
        if (plan.names || plan.stream)
            options.prepare = [&](const Frame& picture, const RawFrame& bytes) {
                arrived = Clock::now();
                if (!plan.names)
                    return;
                // The name this capture is to take, which also says the format.
                const std::string name = plan.names->name(number, startedAt);
                encoded =
                    plan.indexed ? encodeIndexedImage(bytes, name, &error) : encodeScreenImage(picture, name, &error);
            };
        LatestStatus status(feedback.status);
        bool captured = false;
        for (int attempt = 0;; ++attempt) {
            captured = captureScreen(port, image, counts, {status, feedback.progress, feedback.display, feedback.messages},
                                     options, &frame, &report) == CaptureOutcome::Complete;
            if (captured || attempt >= plan.retries || !failedOnTheLine(report.end) || (cancel && cancel->triggered()))
                break;
            feedback.status.setStatusText(fillText(text::kRetrying, attempt + 2, plan.retries + 1));
            frame = RawFrame(plan.capture.profile);
            report = {};
            encoded.reset();
            // A streaming target's next frame is on its way: found by its marker.
            options.continueStream = options.profile.streams();
        }
        std::string failure = captured ? std::string() : status.said();
        // Back to back, a streaming target's next frame is already coming:
        // the next capture takes it as it comes.
        // So is it after a frame that lost bytes on the way (torn): the
        // next capture finds the next frame's marker. And after a broken
        // JPEG, which was read to its end: the next one follows it.
        continueStream = (captured || report.end == ExchangeEnd::Torn || report.end == ExchangeEnd::BadFrame) &&
                         plan.interval.count() == 0 && options.profile.streams();
        // Into the stream first, as it came; a picture's save may take longer.
        std::string notStreamed;
        if (captured && plan.stream) {
            const Clock::time_point at = arrived.value_or(Clock::now());
            if (!firstArrival)
                firstArrival = at;
            if (streamFrame(*plan.stream, plan.streamJpeg, image, at - *firstArrival, &notStreamed)) {
                ++result.streamed;
                if (!plan.names)
                    feedback.status.setStatusText(fillText(text::kSeriesStreamed, number, plan.stream->name()));
            } else if (!plan.stream->failure().empty()) {
                result.streamFailure = notStreamed;
                notStreamed.clear();
            } else {
                notStreamed = fillText(text::kSeriesNotStreamed, number, notStreamed);
                feedback.status.setStatusText(notStreamed);
            }
        }
        bool saved = false;
        std::string savedName;
        if (captured && !plan.names) {
            saved = true;  // nothing to save: the picture is only compared or streamed
        } else if (captured && encoded) {
            std::string name = plan.names->name(number, startedAt);
            if (plan.names->inFolder()) {
                const auto taken = saveNewFileBytes(
                    *encoded, [&](int attempt) { return plan.names->name(number, startedAt, attempt); }, &error,
                    cancel);
                saved = taken.has_value();
                if (taken)
                    name = *taken;
            } else if (plan.expect && plan.expect->isKeptFile(name)) {
                error = fillText(text::kSeriesWouldReplaceKept, name);
            } else {
                saved = saveFileBytes(*encoded, name, &error, cancel);
            }
            if (saved)
                savedName = name;
            if (!saved)
                failure = fillText(text::kSeriesNotSaved, number, error);
            feedback.status.setStatusText(saved ? fillText(text::kSeriesSaved, number, name) : failure);
        } else if (captured) {
            failure = fillText(text::kSeriesNotSaved, number, error);
            feedback.status.setStatusText(failure);
        } else if (report.end != ExchangeEnd::Interrupted) {
            feedback.status.setStatusText(fillText(
                plan.names || !plan.stream ? text::kSeriesNotCaptured : text::kSeriesNotCapturedStreaming, number));
        }
        // A frame the stream refused fails its capture, saved or not.
        if (!notStreamed.empty()) {
            saved = false;
            if (failure.empty())
                failure = notStreamed;
        }
        bool differs = false;
        std::optional<std::size_t> compared;
        if (captured && plan.expect && !(cancel && cancel->triggered())) {
            const std::string diffName = plan.diffNames ? plan.diffNames->name(number, startedAt) : std::string();
            ExpectResult judged = plan.expect->judge(image, diffName, cancel, savedName);
            const std::string said = fillText(text::kSeriesCompared, number, judged.words);
            feedback.status.setStatusText(said);
            differs = judged.verdict != ExpectVerdict::Matches;
            if (judged.verdict == ExpectVerdict::Differs)
                result.differed.push_back(number);
            // A difference picture asked for and not saved is a failure.
            if (judged.verdict == ExpectVerdict::Failed || judged.diffFailed) {
                saved = false;
                if (failure.empty())
                    failure = said;
            }
            judged.json["capture"] = number;
            judged.json["output"] = savedName.empty() ? nlohmann::json() : nlohmann::json(savedName);
            compared = result.comparisons.size();
            result.comparisons.push_back(std::move(judged));
        }
        if (report.end == ExchangeEnd::Interrupted || (cancel && cancel->triggered())) {
            // Cut short, not failed: it counts only if it was saved already.
            result.cancelled = true;
            if (saved)
                ++result.saved;
            else
                --result.captures;
            if (saved || compared)
                result.each.push_back({number, report.end, saved ? std::string() : failure, compared});
            break;
        }
        if (saved)
            ++result.saved;
        else
            result.failed.push_back(number);
        result.each.push_back({number, report.end, saved ? std::string() : failure, compared});
        if ((!saved || differs) && plan.stopOnError) {
            feedback.status.setStatusText(fillText(text::kSeriesStopOnError, number));
            break;
        }
        if (!captured && portGone(report.end)) {
            feedback.status.setStatusText(text::kSeriesPortGone);
            result.portGone = true;
            break;
        }
        // The stream failed now, or while the frame was being read.
        if (plan.stream && result.streamFailure.empty())
            result.streamFailure = plan.stream->failure();
        if (!result.streamFailure.empty()) {
            feedback.status.setStatusText(text::kSeriesStreamFailed);
            break;
        }
        if (plan.count && number == plan.count)
            break;
        if (!waitUntil(start + plan.interval, cancel)) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}

nlohmann::json seriesCapturesJson(const SeriesResult& result, const ExpectFiles& files)
{
    nlohmann::json captures = nlohmann::json::array();
    for (const SeriesCapture& one : result.each) {
        nlohmann::json entry;
        if (one.comparison) {
            entry = result.comparisons[*one.comparison].json;
        } else {
            // Never compared: the members a comparison that could not be made has.
            entry = nlohmann::json{{"expected", files.expected},
                                   {"mask", files.mask.empty() ? nlohmann::json() : nlohmann::json(files.mask)},
                                   {"tolerance", files.tolerance},
                                   {"matches", nullptr},
                                   {"capture", one.number},
                                   {"output", nullptr}};
        }
        // A comparison's own error stays as it is: it is the reason already.
        if (!one.failure.empty() && !entry.contains("error"))
            entry["error"] = one.failure;
        entry["end"] = exchangeEndWord(one.end);
        captures.push_back(std::move(entry));
    }
    return captures;
}

std::string seriesSummary(const SeriesResult& result)
{
    const std::string captures =
        result.captures == 1 ? std::string("1 capture") : fillText("%1 captures", result.captures);
    const std::string saved = std::to_string(result.saved);
    const std::string failed = std::to_string(result.failed.size());
    // An endless series can fail thousands of times: the first few numbers
    // are named, the rest counted.
    auto listed = [](const std::vector<int>& numbers) {
        constexpr std::size_t kNamed = 10;
        std::vector<std::string> words;
        for (std::size_t i = 0; i < numbers.size() && i < kNamed; ++i)
            words.push_back(std::to_string(numbers[i]));
        std::string list = joinTexts(words, ", ");
        if (numbers.size() > kNamed)
            list += fillText(" and %1 more", numbers.size() - kNamed);
        return list;
    };
    std::string summary = result.failed.empty()
                              ? fillText(text::kSeriesSummary, captures, saved, failed)
                              : fillText(text::kSeriesSummaryFailed, captures, saved, failed, listed(result.failed));
    // Only compared or streamed: nothing was saved, so say what was captured or streamed.
    if (!result.saving)
        summary = replaceAll(summary, " saved,", result.streaming ? " streamed," : " captured,");
    if (!result.comparisons.empty())
        summary += ' ' + (result.differed.empty() ? fillText(text::kSeriesAllMatched, result.comparisons.size())
                                                  : fillText(text::kSeriesDiffered, result.differed.size(),
                                                             result.comparisons.size(), listed(result.differed)));
    return summary;
}

}  // namespace tavrin
