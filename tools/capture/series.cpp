#include "tools/capture/series.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <thread>

#include "capture/check_output.h"
#include "export/image_export.h"
#include "export/indexed_export.h"
#include "tools/capture/texts.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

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
    QString said() const { return reason_.isEmpty() ? text_ : QStringLiteral("%1 (%2)").arg(text_, reason_); }

protected:
    void showStatus(const QString& text, const QString& reason) override
    {
        text_ = text;
        reason_ = reason;
        to_.setStatusText(text, reason);
    }

private:
    StatusLine& to_;
    QString text_, reason_;
};

}  // namespace

SeriesResult runSeries(CapturePort& port, const CaptureFeedback& feedback, const SeriesPlan& plan,
                       const CancelSignal* cancel)
{
    SeriesResult result;
    result.saving = plan.names != nullptr;
    bool continueStream = false;
    for (int number = 1; plan.count == 0 || number <= plan.count; ++number) {
        const auto start = Clock::now();
        const QDateTime startedAt = QDateTime::currentDateTime();
        feedback.status.setStatusText(plan.count ? qs(text::kSeriesCapture).arg(number).arg(plan.count)
                                                 : qs(text::kSeriesCaptureEndless).arg(number));
        ++result.captures;

        QImage image;
        TransferCounts counts;
        RawFrame frame(plan.capture.profile);
        CaptureReport report;
        // The picture is encoded while the line proves quiet after the palette.
        std::optional<QByteArray> encoded;
        QString error;
        CaptureOptions options = plan.capture;
        options.continueStream = continueStream;
        if (plan.names)
            options.prepare = [&](const QImage& picture, const RawFrame& bytes) {
                const QString format = plan.names->formatName();
                encoded = plan.indexed ? encodeIndexedImage(bytes, format, &error)
                                       : encodeScreenImage(picture, format, &error);
            };
        LatestStatus status(feedback.status);
        const bool captured =
            captureScreen(port, image, counts, {status, feedback.progress, feedback.display, feedback.messages},
                          options, &frame, &report) == CaptureOutcome::Complete;
        QString failure = captured ? QString() : status.said();
        // Back to back, a streaming target's next frame is already coming:
        // the next capture takes it as it comes.
        // So is it after a frame that lost bytes on the way (torn): the
        // next capture finds the next frame's marker.
        continueStream =
            (captured || report.end == ExchangeEnd::Torn) && plan.interval.count() == 0 && options.profile.streams();
        bool saved = false;
        QString savedName;
        if (captured && !plan.names) {
            saved = true;  // nothing to save: the picture is only compared
        } else if (captured && encoded) {
            QString name = plan.names->name(number, startedAt);
            if (plan.names->inFolder()) {
                const auto taken = saveNewFileBytes(
                    *encoded, [&](int attempt) { return plan.names->name(number, startedAt, attempt); }, &error,
                    cancel);
                saved = taken.has_value();
                if (taken)
                    name = *taken;
            } else if (plan.expect && plan.expect->isKeptFile(name)) {
                error = qs(text::kSeriesWouldReplaceKept).arg(name);
            } else {
                saved = saveFileBytes(*encoded, name, &error, cancel);
            }
            if (saved)
                savedName = name;
            if (!saved)
                failure = qs(text::kSeriesNotSaved).arg(number).arg(error);
            feedback.status.setStatusText(saved ? qs(text::kSeriesSaved).arg(number).arg(name) : failure);
        } else if (captured) {
            failure = qs(text::kSeriesNotSaved).arg(number).arg(error);
            feedback.status.setStatusText(failure);
        } else if (report.end != ExchangeEnd::Interrupted) {
            feedback.status.setStatusText(qs(text::kSeriesNotCaptured).arg(number));
        }
        bool differs = false;
        std::optional<std::size_t> compared;
        if (captured && plan.expect && !(cancel && cancel->triggered())) {
            const QString diffName = plan.diffNames ? plan.diffNames->name(number, startedAt) : QString();
            ExpectResult judged = plan.expect->judge(image, diffName, cancel, savedName);
            const QString said = qs(text::kSeriesCompared).arg(number).arg(judged.words);
            feedback.status.setStatusText(said);
            differs = judged.verdict != ExpectVerdict::Matches;
            if (judged.verdict == ExpectVerdict::Differs)
                result.differed.push_back(number);
            // A difference picture asked for and not saved is a failure.
            if (judged.verdict == ExpectVerdict::Failed || judged.diffFailed) {
                saved = false;
                if (failure.isEmpty())
                    failure = said;
            }
            judged.json["capture"] = number;
            judged.json["output"] = savedName.isEmpty() ? QJsonValue::Null : QJsonValue(savedName);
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
                result.each.push_back({number, report.end, saved ? QString() : failure, compared});
            break;
        }
        if (saved)
            ++result.saved;
        else
            result.failed.push_back(number);
        result.each.push_back({number, report.end, saved ? QString() : failure, compared});
        if ((!saved || differs) && plan.stopOnError) {
            feedback.status.setStatusText(qs(text::kSeriesStopOnError).arg(number));
            break;
        }
        if (!captured && portGone(report.end)) {
            feedback.status.setStatusText(qs(text::kSeriesPortGone));
            result.portGone = true;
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

QJsonArray seriesCapturesJson(const SeriesResult& result, const ExpectFiles& files)
{
    QJsonArray captures;
    for (const SeriesCapture& one : result.each) {
        QJsonObject entry;
        if (one.comparison) {
            entry = result.comparisons[*one.comparison].json;
        } else {
            // Never compared: the members a comparison that could not be made has.
            entry = QJsonObject{{"expected", files.expected},
                                {"mask", files.mask.isEmpty() ? QJsonValue::Null : QJsonValue(files.mask)},
                                {"tolerance", files.tolerance},
                                {"matches", QJsonValue::Null},
                                {"capture", one.number},
                                {"output", QJsonValue::Null}};
        }
        // A comparison's own error stays as it is: it is the reason already.
        if (!one.failure.isEmpty() && !entry.contains(QLatin1String("error")))
            entry["error"] = one.failure;
        entry["end"] = exchangeEndWord(one.end);
        captures.append(entry);
    }
    return captures;
}

QString seriesSummary(const SeriesResult& result)
{
    const QString captures =
        result.captures == 1 ? QStringLiteral("1 capture") : QStringLiteral("%1 captures").arg(result.captures);
    const QString saved = QString::number(result.saved);
    const QString failed = QString::number(result.failed.size());
    // An endless series can fail thousands of times: the first few numbers
    // are named, the rest counted.
    auto listed = [](const std::vector<int>& numbers) {
        constexpr std::size_t kNamed = 10;
        QStringList words;
        for (std::size_t i = 0; i < numbers.size() && i < kNamed; ++i)
            words << QString::number(numbers[i]);
        QString list = words.join(QStringLiteral(", "));
        if (numbers.size() > kNamed)
            list += QStringLiteral(" and %1 more").arg(numbers.size() - kNamed);
        return list;
    };
    QString summary = result.failed.empty()
                          ? qs(text::kSeriesSummary).arg(captures, saved, failed)
                          : qs(text::kSeriesSummaryFailed).arg(captures, saved, failed, listed(result.failed));
    if (!result.saving)  // only compared: nothing was saved, so say what was captured
        summary.replace(QStringLiteral(" saved,"), QStringLiteral(" captured,"));
    if (!result.comparisons.empty())
        summary += u' ' + (result.differed.empty() ? qs(text::kSeriesAllMatched).arg(result.comparisons.size())
                                                   : qs(text::kSeriesDiffered)
                                                         .arg(result.differed.size())
                                                         .arg(result.comparisons.size())
                                                         .arg(listed(result.differed)));
    return summary;
}

}  // namespace tavrin
