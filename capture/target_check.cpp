/*
 * Turns the record of one capture exchange into a list of findings about the target, each with a
 * verdict and, where something is amiss, a likely cause. checkTarget hands the input to a Judge,
 * whose run() first reduces the timings of the screen and palette answers to figures and then
 * judges the sync marker, both answers, the line and the frame's contents from them. The figures
 * have to be complete before the judging starts, since the judges read them from the result being
 * built. The text wording comes from the shared text constants, and TargetCheck::verdict() boils
 * the items down to the worst one. The place functions at the end turn a byte offset into a row
 * and column, or a palette entry, for use in the findings.
 */
#include "capture/target_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/strings.h"
#include "base/text_format.h"
#include "capture/check_texts.h"
#include "capture/size_hints.h"
#include "capture/texts.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// Below this much of an answer the rate says more about how the adapter
// hands bytes over than about the target: 0.1 s of the wire.
constexpr double kRateJudgedAfterSeconds = 0.1;
// The rate a healthy target reaches, give or take what the adapter adds.
constexpr double kRateOkFrom = 0.90;
// Above 105 % of the line's own rate the percentage is left out of the finding and the verdict is
// Ok, because the wire's speed is then no yardstick for the bytes.
constexpr double kRateFasterThanLineFrom = 1.05;
// More black entries in use than this look like a palette partly loaded:
// black itself, and perhaps the start of a ramp, are common.
constexpr std::size_t kBlackEntriesExpected = 2;

std::string number(std::size_t n)
{
    return withThousandsSeparators(n);
}

std::string millis(double ms)
{
    return fixedPoint(ms, 1);
}

std::string seconds(double s)
{
    return fixedPoint(s, 2);
}

// Two upper-case hexadecimal digits: "2A".
std::string hex(unsigned value)
{
    return asciiUpper(hexDigits(value, 2));
}

// A request as the check names it: "0x35", "0x2A 0x52".
std::string requestText(const std::vector<std::uint8_t>& request)
{
    std::vector<std::string> bytes;
    for (std::uint8_t b : request)
        bytes.push_back("0x" + hex(b));
    return joinTexts(bytes, " ");
}

// "3,000,000 baud, 8N1"
std::string lineText(const TargetProfile& p)
{
    return withThousandsSeparators(p.baudRate) + " baud, " + std::string(lineFormatName(p.line));
}

// Fractions of a millisecond are kept, and the result is negative when `to` lies before `from`.
double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The last request of this kind in the exchange; for a target that streams
// unasked, the bytes read before any request.
const AnswerTiming* answerTo(const std::vector<AnswerTiming>& answers, const std::vector<std::uint8_t>& request)
{
    // The front entry counts as the unasked stream only if its own request is empty too. The
    // pointer returned here and below points into `answers`, so it is good only as long as that
    // vector stays unchanged.
    if (request.empty())
        return answers.empty() || !answers.front().request.empty() ? nullptr : &answers.front();
    // Searched from the back so that a request sent more than once is judged by its latest try.
    for (auto it = answers.rbegin(); it != answers.rend(); ++it)
        if (it->request == request)
            return &*it;
    return nullptr;
}

// `lead`: the bytes before the answer's own (those before the sync marker,
// and the marker), which offsets do not count.
AnswerFigures measure(const AnswerTiming* timing, std::size_t due, std::size_t arrived, std::uint32_t intervalMs,
                      std::size_t lead = 0)
{
    // Without a timing only the two byte counts are filled in, and everything else keeps its
    // default. run() relies on this for a palette that has no request of its own.
    AnswerFigures f;
    f.due = due;
    f.arrived = arrived;
    if (!timing)
        return f;
    // A target that streams has no request to send, so its answer counts as asked for from the
    // start.
    f.asked = timing->sent || timing->request.empty();
    const auto& a = timing->arrivals;
    if (timing->sent && !a.empty())
        f.firstByteMs = msBetween(timing->asked, a.front().at);
    if (timing->brokeOff)
        f.brokeOffMs = msBetween(timing->asked, *timing->brokeOff);
    // A rate needs two reads. The bytes of the first read are left out, because they had already
    // come in when the span begins: 4,000 bytes received, 1,000 of them in the first read, over a
    // span of 10 ms give 3,000 / 0.01 = 300,000 bytes a second.
    if (a.size() >= 2) {
        f.spanMs = msBetween(a.front().at, a.back().at);
        // Every byte read counts: a sync marker and a palette sent with the
        // screen are on the wire as much as the screen.
        if (f.spanMs > 0)
            f.bytesPerSecond = double(timing->received - a.front().count) / (f.spanMs / 1000.0);
    }
    // A gap is time the host waited on an empty line between bytes,
    // wherever the capture's reads began and ended.
    const double pauseFrom = double(intervalMs);
    // Records one silence. Offsets come in counted from the first byte read and are stored counted
    // from the answer's own first byte: with a lead of 16, offset 20 becomes 4, and one inside the
    // lead becomes 0. Of equally long gaps the earliest stays the longest.
    auto note = [&](double ms, std::size_t before, bool gaveUp) {
        before = before > lead ? before - lead : 0;
        if (!f.longestGapMs || ms > *f.longestGapMs) {
            f.longestGapMs = ms;
            f.longestGapBefore = before;
        }
        // A read interval of 0 turns the list of pauses off, or else every gap would count as one.
        if (pauseFrom > 0 && ms >= pauseFrom)
            f.pauses.push_back({ms, before, gaveUp});
    };
    // Starts at the second read, since the wait before the first is the first-byte time and not a
    // gap.
    for (std::size_t i = 1; i < a.size(); ++i)
        note(std::chrono::duration<double, std::milli>(a[i].quietBefore).count(), a[i].offset, false);
    // An answer that went quiet until the capture gave up: that silence is
    // a gap too, before the byte that was due next.
    const bool wentQuiet =
        timing->brokeWith == TransferEnd::TimedOut || timing->brokeWith == TransferEnd::DeadlinePassed;
    // The lead is added because note() takes it off again: with 1,000 bytes arrived and a lead of
    // 16 it is given 1,016 and stores 1,000, the offset of the byte that never came.
    if (timing->brokeOff && wentQuiet && !a.empty() && arrived < due)
        note(std::chrono::duration<double, std::milli>(timing->quietAtBreak).count(), arrived + lead, true);
    // What came after the end means different things. Behind a whole answer it is surplus, and the
    // larger of the two counts is taken, not their sum, so that bytes seen waiting and then
    // discarded are not counted twice. Behind a short answer it is the rest arriving late, which
    // shortCause() uses to tell a pause from a stop.
    if (arrived == due)
        f.extraBytes = std::max(timing->waitingAfter, timing->discardedAfter);
    else
        f.lateBytes = timing->discardedAfter;
    return f;
}

// Good for one run: run() moves the result out. It keeps references to the input and to the
// profile inside it, so the input has to outlive the Judge.
class Judge {
public:
    explicit Judge(const CheckInput& in) : in_(in) {}

    TargetCheck run()
    {
        const TargetProfile& p = p_;
        check_.profile = p;
        check_.end = in_.report.end;
        check_.lineErrors = in_.lineErrors;
        check_.paletteUse = paletteUse(in_.frame);
        const std::uint32_t interval = in_.limits.timeouts.readIntervalMs;
        // Any end but NoSync is taken as the marker having been found. judgeSync() sorts out the
        // case where the exchange broke before a single byte came.
        const bool synced = !p.sync.empty() && in_.report.end != ExchangeEnd::NoSync;
        // Everything up to and including the marker: 12 stray bytes and a marker of 4 make a lead
        // of 16, so that offset 0 is the first byte of the screen.
        const std::size_t lead = synced ? in_.report.beforeSync + p.sync.size() : 0;
        const AnswerTiming* screenTiming = answerTo(in_.answers, p.screenRequest);
        check_.screen = measure(screenTiming, p.screenBytes(), in_.frame.screenArrived, interval, lead);
        // A palette sent along with the screen has no timing of its own. It is measured without
        // one, which leaves just its byte counts to judge.
        if (p.asksForPalette())
            check_.palette =
                measure(answerTo(in_.answers, p.paletteRequest), p.paletteBytes(), in_.frame.paletteArrived, interval);
        else
            check_.palette = measure(nullptr, p.paletteBytes(), in_.frame.paletteArrived, interval);

        // At most one of these two is true, and neither is after a complete exchange. They tell
        // the judges whether the report's end explains this answer or belongs to the other one.
        const bool screenEnded = !in_.report.inPalette && in_.report.end != ExchangeEnd::Complete;
        const bool paletteEnded = in_.report.inPalette && in_.report.end != ExchangeEnd::Complete;
        const Place screenAt = [&p](std::size_t offset) { return screenPlace(p, offset); };
        const Place paletteAt = [&p](std::size_t offset) { return palettePlace(p, offset); };
        if (!p.sync.empty())
            judgeSync(synced);
        // When the palette has no request of its own, an end within it is an end within the
        // screen's answer as well, hence the second condition.
        judgeAnswer({std::string(text::kScreenAnswer), p.screenRequest, screenAt}, check_.screen, in_.frame.screen,
                    screenEnded || (!p.asksForPalette() && paletteEnded));
        if (!p.indexed())
            skipAnswer(std::string(text::kPaletteAnswer), fillText(text::kNoPalette, formatName()));
        else if (!p.asksForPalette())
            judgePaletteInAnswer(paletteEnded, paletteAt);
        else
            judgeAnswer({std::string(text::kPaletteAnswer), p.paletteRequest, paletteAt}, check_.palette,
                        in_.frame.palette, paletteEnded);
        judgeLine();
        judgeFrame();
        return std::move(check_);
    }

private:
    using Place = std::function<std::string(std::size_t)>;

    // One answer as the judges need it: the name that begins its item ids, the request it replies
    // to (empty for a stream), and the function that puts an offset into words.
    struct Answer {
        std::string name;
        std::vector<std::uint8_t> request;
        Place place;
    };

    std::string formatName() const { return std::string(pixelFormatName(p_.format)); }

    void skipAnswer(const std::string& name, const std::string& why)
    {
        // The same five ids that judgeAnswer() and judgePaletteInAnswer() give, so an answer has
        // the same items in the list whether it was judged or not.
        for (const char* check : {"bytes", "first-byte", "rate", "gap", "after"})
            add(name + '.' + check, Verdict::Skipped, why);
    }

    // The sync marker: found, and after how many other bytes.
    void judgeSync(bool found)
    {
        // A marker that was not found is a fault with the search limit as part of its cause. The
        // further check for a marker inside the frame is added only for a stream, and only when
        // there is something to report.
        const std::string marker = hexBytesText(p_.sync);
        if (!found) {
            add("screen.sync", Verdict::Fault, fillText(text::kSyncNotFound, marker, number(in_.report.beforeSync)),
                fillText(text::kCauseNoSync, number(syncSearchLimit(p_))));
            return;
        }
        // The exchange broke off before anything arrived: no screen bytes, none before the marker
        // and no first byte. That says nothing about the marker, so it is neither found nor
        // missing.
        if (in_.report.end != ExchangeEnd::Complete && in_.frame.screenArrived == 0 && in_.report.beforeSync == 0 &&
            !check_.screen.firstByteMs) {
            add("screen.sync", Verdict::Skipped, fillText(text::kSyncNotReached, marker));
            return;
        }
        add("screen.sync", Verdict::Ok, fillText(text::kSyncFound, marker, number(in_.report.beforeSync)));
        // A stream's frame that holds its own marker: on a screen that does
        // not change, the capture cannot tell which of the two begins the
        // frame, and a frame met at the other one looks whole.
        const auto& screen = in_.frame.screen;
        // The search ends at what really arrived, because the rest of the buffer did not come from
        // the target. The std::min keeps the iterator within the buffer.
        const auto arrived = screen.begin() + std::ptrdiff_t(std::min(in_.frame.screenArrived, screen.size()));
        if (p_.streams()) {
            const auto inside = std::search(screen.begin(), arrived, p_.sync.begin(), p_.sync.end());
            if (inside != arrived)
                add("screen.sync-inside", Verdict::Warning,
                    fillText(text::kSyncInside, marker, number(std::size_t(inside - screen.begin()))),
                    fillText(text::kCauseSyncInside, marker));
        }
    }

    // A palette that comes in the screen's answer: only its bytes are its own.
    void judgePaletteInAnswer(bool endedHere, const Place& place)
    {
        const AnswerFigures& f = check_.palette;
        // The palette's bytes follow the screen's, so as long as the screen is short none of them
        // can have come, and the palette is not to blame.
        if (in_.frame.screenArrived < in_.frame.screen.size()) {
            skipAnswer(std::string(text::kPaletteAnswer), std::string(text::kNotAsked));
            return;
        }
        judgeBytes("palette.", f, endedHere, place);
        for (const char* check : {"first-byte", "rate", "gap", "after"})
            add(std::string("palette.") + check, Verdict::Skipped, text::kPaletteWithScreen);
    }

    void add(const std::string& id, Verdict v, const std::string& finding, const std::string& cause = {})
    {
        // A cause is kept only for a warning or a fault. Callers may pass one along with any
        // verdict, and it is dropped for Ok and Skipped.
        check_.items.push_back({id, v, finding, v == Verdict::Warning || v == Verdict::Fault ? cause : std::string()});
    }

    double interval() const { return double(in_.limits.timeouts.readIntervalMs); }
    double silenceMs() const { return double(in_.limits.silence.count()); }
    std::string silenceSeconds() const { return seconds(silenceMs() / 1000.0); }

    // Judges one answer in five checks. `endedHere` says that the exchange stopped in this answer,
    // which decides whether the report's end may be given as the reason for missing bytes.
    void judgeAnswer(const Answer& answer, const AnswerFigures& f, const FrameBytes& bytes, bool endedHere)
    {
        const std::string id = answer.name + '.';
        // Two ways to have no request: the exchange ended here because the request could not be
        // sent, which is a fault, or it ended earlier and this answer's turn never came, which is
        // no finding at all.
        if (!f.asked) {
            const std::string why = std::string(endedHere ? text::kRequestNotSent : text::kNotAsked);
            if (endedHere)
                add(id + "bytes", Verdict::Fault, fillText(text::kBytesFinding, number(f.arrived), number(f.due)),
                    std::string(text::kCauseNotSent));
            else
                add(id + "bytes", Verdict::Skipped, why);
            for (const char* check : {"first-byte", "rate", "gap", "after"})
                add(id + check, Verdict::Skipped, why);
            return;
        }
        judgeBytes(id, f, endedHere, answer.place);
        // The first-byte time runs from the request, so a stream has none. For the others, only a
        // Short or DeadlinePassed end counts as silence. After a hang-up or an interruption a
        // missing first byte is not held against the target.
        if (answer.request.empty())
            add(id + "first-byte", Verdict::Skipped, std::string(text::kFirstByteStreamed));
        else
            judgeFirstByte(id, f, answer,
                           endedHere &&
                               (in_.report.end == ExchangeEnd::Short || in_.report.end == ExchangeEnd::DeadlinePassed));
        judgeRate(id, f);
        judgeGap(id, f, answer.place);
        judgeAfter(id, f, answer.request, bytes);
    }

    void judgeBytes(const std::string& id, const AnswerFigures& f, bool endedHere, const Place& place)
    {
        const std::string finding = fillText(text::kBytesFinding, number(f.arrived), number(f.due));
        if (f.arrived == f.due) {
            add(id + "bytes", Verdict::Ok, finding);
            return;
        }
        // If the exchange did not end here, its end describes the other answer, so missing bytes
        // are explained as for a Short end.
        std::string cause = shortCause(f, endedHere ? in_.report.end : ExchangeEnd::Short, place);
        // A whole frame of another size or format, maybe.
        if (isScreen(id))
            if (const std::string hint = sizeHint(f.arrived, in_.frame.profile); !hint.empty())
                cause += " " + hint;
        add(id + "bytes", Verdict::Fault, finding, cause);
    }

    // Works on an id such as the prefix judgeAnswer() builds, not only on the bare name. The size
    // hint is for the screen alone, since it compares byte counts with display sizes.
    static bool isScreen(const std::string& id) { return id.starts_with(text::kScreenAnswer); }

    // Why an answer came short, by how the exchange ended.
    std::string shortCause(const AnswerFigures& f, ExchangeEnd end, const Place& place) const
    {
        // The count of bytes that arrived is also the offset of the first one missing, as offsets
        // start at 0, so `where` names the spot at which the answer broke.
        const std::string at = number(f.arrived), where = place(f.arrived);
        const bool wentQuiet = end == ExchangeEnd::Short || end == ExchangeEnd::DeadlinePassed;
        if (f.arrived == 0 && wentQuiet)
            return std::string(text::kCauseSeeFirstByte);
        switch (end) {
        case ExchangeEnd::Complete:
        case ExchangeEnd::TooLong:
        case ExchangeEnd::Short:
            // Bytes that still came in after the capture gave up show that the target had paused
            // and not stopped, which calls for a different cause.
            if (f.lateBytes > 0)
                return fillText(text::kCausePausedThenWent, silenceSeconds(), at, where, number(f.lateBytes));
            return fillText(text::kCauseStoppedSending, at, where, number(f.due - f.arrived));
        case ExchangeEnd::LineError: return fillText(text::kCauseLineErrorStop, at, where);
        case ExchangeEnd::HungUp: return fillText(text::kCauseHungUp, at, where);
        case ExchangeEnd::ReadFailed: {
            std::string cause = fillText(text::kCauseReadFailed, at, where);
            // An error number of 0 means the system gave no reason, and the sentence about it is
            // left out.
            if (in_.report.osError)
                cause += ' ' + PortError::system(in_.report.osError).describe() + '.';
            return cause;
        }
        case ExchangeEnd::RequestNotSent: return std::string(text::kCauseNotSent);
        case ExchangeEnd::DeadlinePassed:
            return fillText(
                text::kCauseDeadline,
                seconds(double(in_.limits.timeLimit.value_or(std::chrono::milliseconds(0)).count()) / 1000.0), at,
                where);
        case ExchangeEnd::Interrupted: return fillText(text::kCauseInterrupted, at, where);
        case ExchangeEnd::NoSync: return std::string(text::kCauseNoSyncShort);
        case ExchangeEnd::Torn: return std::string(text::kCauseTorn);
        // The reason was already put into words when the frame was rejected, and it is passed on
        // as it is.
        case ExchangeEnd::BadFrame: return in_.report.badFrame;
        }
        return {};
    }

    void judgeFirstByte(const std::string& id, const AnswerFigures& f, const Answer& answer, bool wentQuiet)
    {
        if (!f.firstByteMs && !wentQuiet) {
            // Hung up, interrupted: the bytes check says which.
            add(id + "first-byte", Verdict::Skipped, std::string(text::kFirstByteNone));
            return;
        }
        // Past this point the wait ended in silence. The measured time up to the break is
        // preferred, and the profile's first-byte wait stands in where no break was timed.
        if (!f.firstByteMs) {
            // Waited for as long as the silence limit allows, or the time limit.
            const double waitedS = f.brokeOffMs ? *f.brokeOffMs / 1000.0 : double(p_.firstByteWait.count()) / 1000.0;
            add(id + "first-byte", Verdict::Fault, std::string(text::kFirstByteNone),
                fillText(text::kCauseNothingCame, seconds(waitedS), lineText(p_), requestText(answer.request)));
            return;
        }
        const std::string finding = fillText(text::kFirstByteFinding, millis(*f.firstByteMs));
        // The line is drawn at one read interval: with an interval of 50 ms, 49.9 ms is Ok and
        // 50.0 ms is a warning. It is never a fault, because the byte did come.
        if (*f.firstByteMs < interval()) {
            add(id + "first-byte", Verdict::Ok, finding);
            return;
        }
        add(id + "first-byte", Verdict::Warning, finding,
            fillText(text::kCauseSlowStart, textOf(in_.limits.timeouts.readIntervalMs),
                     seconds(double(p_.firstByteWait.count()) / 1000.0)));
    }

    void judgeRate(const std::string& id, const AnswerFigures& f)
    {
        // Enough is either a tenth of a second's worth of bytes or a tenth of a second of time. On
        // a line of 300,000 bytes a second that is 30,000 bytes. A slow target that sent only
        // 20,000 over 200 ms is judged too, by the time it took.
        const double line = p_.bytesPerSecond();
        const auto judgedFrom = std::size_t(line * kRateJudgedAfterSeconds);
        const bool enough = f.arrived >= judgedFrom || f.spanMs >= kRateJudgedAfterSeconds * 1000.0;
        if (f.arrived == 0) {
            add(id + "rate", Verdict::Skipped, std::string(text::kGapNone));
            return;
        }
        // The rate is also absent when the whole answer came in one read or its reads share one
        // time stamp.
        if (!enough || !f.bytesPerSecond) {
            add(id + "rate", Verdict::Skipped, fillText(text::kRateTooFew, number(f.arrived), number(judgedFrom)));
            return;
        }
        const double rate = *f.bytesPerSecond;
        // The cast cuts off the fraction, so adding 0.5 rounds to the nearest whole byte.
        const std::string perSecond = number(std::size_t(rate + 0.5));
        const double ratio = rate / line;
        if (ratio > kRateFasterThanLineFrom) {
            add(id + "rate", Verdict::Ok, fillText(text::kRateFaster, perSecond));
            return;
        }
        const std::string finding = fillText(text::kRateFinding, perSecond, fixedPoint(ratio * 100.0, 1));
        if (ratio >= kRateOkFrom) {
            add(id + "rate", Verdict::Ok, finding);
            return;
        }
        // The whole answer's time at the measured rate decides how bad a slow target is. 307,200
        // bytes at 100,000 a second take 3.07 s: a fault under a time limit of 3 s, as the capture
        // could not finish, and otherwise a warning set beside the 1.02 s that a line of 300,000 a
        // second would need.
        const double takes = double(f.due) / rate;
        const auto limit = in_.limits.timeLimit;
        if (limit && takes > double(limit->count()) / 1000.0)
            add(id + "rate", Verdict::Fault, finding,
                fillText(text::kCauseTooSlowRate, seconds(takes), seconds(double(limit->count()) / 1000.0)));
        else
            add(id + "rate", Verdict::Warning, finding,
                fillText(text::kCauseSlowRate, seconds(takes), seconds(double(f.due) / line)));
    }

    // A pause is no fault: a capture reads on over it, and the picture is
    // right. Only silence for the whole silence limit stops a capture.
    void judgeGap(const std::string& id, const AnswerFigures& f, const Place& place)
    {
        if (f.arrived == 0) {
            add(id + "gap", Verdict::Skipped, std::string(text::kGapNone));
            return;
        }
        // No gap was noted, so the answer came in a single read.
        if (!f.longestGapMs) {
            add(id + "gap", Verdict::Ok, std::string(text::kGapOnePiece));
            return;
        }
        const double gap = *f.longestGapMs;
        const std::string pauseFrom = textOf(in_.limits.timeouts.readIntervalMs);
        if (f.pauses.empty()) {
            add(id + "gap", Verdict::Ok,
                fillText(text::kGapFinding, millis(gap), number(f.longestGapBefore), place(f.longestGapBefore)));
            return;
        }
        // The first eight pauses are named in the order they came, not the longest ones, and the
        // rest are only counted: of 11 pauses, 8 are listed and the last entry speaks of 3 more.
        constexpr std::size_t kPausesNamed = 8;
        std::vector<std::string> named;
        for (std::size_t i = 0; i < f.pauses.size() && i < kPausesNamed; ++i) {
            const auto& p = f.pauses[i];
            named.push_back(fillText(p.gaveUp ? text::kPauseGaveUp : text::kPauseItem, millis(p.ms), number(p.before),
                                     place(p.before)));
        }
        if (f.pauses.size() > kPausesNamed)
            named.push_back(fillText(text::kPausesMore, number(f.pauses.size() - kPausesNamed)));
        const std::string finding = fillText(f.pauses.size() == 1 ? text::kPauseFinding : text::kPausesFinding,
                                             number(f.pauses.size()), pauseFrom, joinTexts(named, "; "));
        // `gap` is the longest silence of the answer, so one pause as long as the silence limit is
        // enough to make the whole check a fault.
        if (gap >= silenceMs())
            add(id + "gap", Verdict::Fault, finding, fillText(text::kCauseGapOverLimit, silenceSeconds()));
        else
            add(id + "gap", Verdict::Warning, finding, fillText(text::kCausePauses, pauseFrom, silenceSeconds()));
    }

    void judgeAfter(const std::string& id, const AnswerFigures& f, const std::vector<std::uint8_t>& request,
                    const FrameBytes& bytes)
    {
        if (f.arrived < f.due) {
            add(id + "after", Verdict::Skipped, std::string(text::kAfterNotWhole));
            return;
        }
        if (p_.streams()) {
            // Frames follow each other: between one's end and the next
            // one's marker, noise, or bytes a frame has more than the
            // profile says.
            const auto& between = in_.report.beforeNextSync;
            // The next frame's marker is the proof that this frame ended where the profile says.
            // `between` is the number of bytes in front of that marker, and has no value when the
            // marker was not seen. A value of 0 is the good case: the frames follow each other
            // directly.
            const std::string marker = hexBytesText(p_.sync);
            if (!in_.frame.complete())
                add(id + "after", Verdict::Skipped, std::string(text::kAfterNotWhole));
            else if (in_.report.end == ExchangeEnd::Torn)
                add(id + "after", Verdict::Fault,
                    between ? fillText(text::kAfterBeforeNextFrame, number(*between), marker)
                            : fillText(text::kAfterNotNextSync, marker),
                    std::string(text::kCauseTorn));
            else if (!between)
                add(id + "after", Verdict::Warning, fillText(text::kAfterNoNextSync, marker),
                    fillText(text::kCauseNoNextSync, silenceSeconds()));
            else if (*between == 0)
                add(id + "after", Verdict::Ok, fillText(text::kAfterNextFrame, marker));
            else
                add(id + "after", Verdict::Warning, fillText(text::kAfterBeforeNextFrame, number(*between), marker),
                    fillText(text::kCauseBetweenFrames, number(*between)));
            return;
        }
        if (f.extraBytes == 0) {
            add(id + "after", Verdict::Ok, std::string(text::kAfterNothing));
            return;
        }
        // The causes are tried from the most telling to the most general. Surplus of exactly one
        // or more whole answers means it was sent again. A frame that begins with the request's
        // own bytes points to an echo: a 1-byte request sent back shifts everything by one and
        // pushes 1 byte past the end. The upper bound on the surplus keeps a frame that merely
        // happens to begin that way from being called an echo.
        std::string cause;
        if (f.extraBytes % f.due == 0)
            cause = std::string(text::kCauseTwice);
        else if (!request.empty() && bytes.size() >= request.size() &&
                 std::equal(request.begin(), request.end(), bytes.begin()) && f.extraBytes < 16 + request.size())
            cause = fillText(text::kCauseEcho, requestText(request));
        else
            cause = fillText(text::kCauseTooLong, number(f.due));
        // The hint is asked about the whole length, due and surplus together, since that would be
        // the size of the frame really sent.
        if (isScreen(id))
            if (const std::string hint = sizeHint(f.due + f.extraBytes, in_.frame.profile); !hint.empty())
                cause += " " + hint;
        add(id + "after", Verdict::Fault, fillText(text::kAfterSome, number(f.extraBytes), number(f.due)), cause);
    }

    // A common FPGA board clock, and what its nearest whole dividers give.
    std::string framingCause() const
    {
        constexpr double kClockHz = 50e6;
        const double baud = p_.baudRate;
        // For 3,000,000 baud the divider is 16.67. Rounded up to 17 it gives 2,941,176 baud, 2.0 %
        // off, and rounded down to 16 it gives 3,125,000, 4.2 % off. The floor of 1 keeps a rate
        // above the clock from leading to a division by zero. When the division comes out even,
        // both dividers are the same.
        const double divider = kClockHz / baud;
        const auto slowBy = std::uint64_t(std::ceil(divider)),
                   fastBy = std::max<std::uint64_t>(1, std::uint64_t(std::floor(divider)));
        auto off = [&](std::uint64_t by) { return fixedPoint(std::abs(kClockHz / double(by) / baud - 1) * 100, 1); };
        return fillText(text::kCauseFraming, number(p_.baudRate), significantDigits(kClockHz / 1e6), textOf(slowBy),
                        number(std::size_t(kClockHz / double(slowBy))), off(slowBy), textOf(fastBy),
                        number(std::size_t(kClockHz / double(fastBy))), off(fastBy));
    }

    void judgeLine()
    {
        const std::string baud = lineText(p_);
        const auto& e = in_.lineErrors;
        const bool stopped = in_.report.end == ExchangeEnd::LineError;
        // Counted errors come before the stop, because the counters tell which kind it was.
        // Several kinds may occur at once, and each adds its own cause.
        if (e && e->total() > 0) {
            std::vector<std::string> causes;
            if (e->frame)
                causes.push_back(framingCause());
            if (e->parity)
                causes.push_back(p_.parity() == Parity::None ? fillText(text::kCauseParity, lineFormatName(p_.line))
                                                             : fillText(text::kCauseParityBit, lineFormatName(p_.line),
                                                                        p_.parity() == Parity::Even ? "even" : "odd"));
            if (e->overrun)
                causes.push_back(text::kCauseOverrun);
            if (e->brk)
                causes.push_back(text::kCauseBreak);
            add("line.errors", Verdict::Fault,
                fillText(text::kLineErrorsCounted, textOf(e->frame), textOf(e->parity), textOf(e->overrun),
                         textOf(e->brk)),
                joinTexts(causes, " "));
        } else if (stopped) {
            // Also reached when counters exist but show 0: the exchange stopped on a line error,
            // so zero counts do not make the line Ok.
            add("line.errors", Verdict::Fault, std::string(text::kLineErrorsStopped),
                fillText(text::kCauseLineErrorUncounted, baud));
        } else if (e) {
            add("line.errors", Verdict::Ok, std::string(text::kLineErrorsNone));
        } else {
            // Without counters errors cannot be ruled out, so this is Skipped and not Ok.
            add("line.errors", Verdict::Skipped, std::string(text::kLineErrorsUnseen));
        }
    }

    // Judges what the frame holds, not how it came. Its three items are added in each case, and
    // are skipped together for a format that has no palette.
    void judgeFrame()
    {
        const PaletteUse& use = check_.paletteUse;
        const bool screenWhole = in_.frame.screenArrived == in_.frame.screen.size();
        const bool paletteWhole = in_.frame.paletteArrived == in_.frame.palette.size();
        const std::string entries = textOf(p_.paletteEntries());
        if (!p_.indexed()) {
            const std::string why = fillText(text::kNoPalette, formatName());
            for (const char* check : {"frame.entries", "frame.fourth-bytes", "frame.black"})
                add(check, Verdict::Skipped, why);
            return;
        }

        // Entries are counted only on a whole screen, as the missing part could use others. A
        // single entry in use means that all pixels have the same colour.
        if (!screenWhole)
            add("frame.entries", Verdict::Skipped, std::string(text::kScreenNotWhole));
        else if (use.entriesUsed.size() == 1)
            add("frame.entries", Verdict::Warning,
                fillText(text::kEntriesOne, entries, textOf(use.entriesUsed.front())),
                std::string(text::kCauseOneEntry));
        else
            add("frame.entries", Verdict::Ok, fillText(text::kEntriesFinding, textOf(use.entriesUsed.size()), entries));

        if (p_.paletteFormat != PaletteFormat::Bgrx) {
            add("frame.fourth-bytes", Verdict::Skipped,
                fillText(text::kNoFourthByte, paletteFormatName(p_.paletteFormat)));
        } else if (!paletteWhole) {
            add("frame.fourth-bytes", Verdict::Skipped, std::string(text::kPaletteNotWhole));
        } else if (use.nonZeroFourth.empty()) {
            add("frame.fourth-bytes", Verdict::Ok, std::string(text::kFourthZero));
        } else {
            // Only the first such entry is shown with its value. The fourth byte sits at offset 3
            // of its entry: for entry 5 that is 5 * 4 + 3 = byte 23 of the palette.
            const int first = use.nonZeroFourth.front();
            add("frame.fourth-bytes", Verdict::Warning,
                fillText(text::kFourthNonZero, textOf(use.nonZeroFourth.size()), entries, textOf(first),
                         hex(in_.frame.palette[std::size_t(first) * p_.paletteEntryBytes() + 3])),
                std::string(text::kCauseFourth));
        }

        // Needs both halves: the screen tells which entries are in use, and the palette which of
        // them are black.
        if (!screenWhole || !paletteWhole) {
            add("frame.black", Verdict::Skipped,
                std::string(!screenWhole ? text::kScreenNotWhole : text::kPaletteNotWhole));
            return;
        }
        const auto& black = use.blackEntriesUsed;
        if (black.empty()) {
            add("frame.black", Verdict::Ok, std::string(text::kBlackNone));
            return;
        }
        std::vector<std::string> list;
        for (std::size_t i = 0; i < black.size() && i < 8; ++i)
            list.push_back(textOf(black[i]));
        if (black.size() > 8)
            list.push_back("...");
        const std::string finding =
            fillText(text::kBlackSome, black.size(), use.entriesUsed.size(), joinTexts(list, ", "));
        // Tested before the count, because a screen that uses one entry, and that one black, is a
        // black picture although 1 is within the expected number. With some other colour in use,
        // up to 2 black entries are Ok and 3 or more are a warning.
        if (black.size() == use.entriesUsed.size())
            add("frame.black", Verdict::Fault, finding, std::string(text::kCauseAllBlack));
        else if (black.size() > kBlackEntriesExpected)
            add("frame.black", Verdict::Warning, finding, std::string(text::kCauseSomeBlack));
        else
            add("frame.black", Verdict::Ok, finding);
    }

    // The order of these members matters: they are initialised as declared, and p_ is bound
    // through in_.
    const CheckInput& in_;
    const TargetProfile& p_ = in_.frame.profile;
    TargetCheck check_;
};

}  // namespace

// The worst verdict among the items. Skipped ones do not count, so a list with nothing but skipped
// items comes out as Ok.
Verdict TargetCheck::verdict() const
{
    if (count(Verdict::Fault))
        return Verdict::Fault;
    return count(Verdict::Warning) ? Verdict::Warning : Verdict::Ok;
}

int TargetCheck::count(Verdict v) const
{
    return int(std::count_if(items.begin(), items.end(), [v](const CheckItem& i) { return i.verdict == v; }));
}

TargetCheck checkTarget(const CheckInput& input)
{
    return Judge(input).run();
}

std::string verdictWord(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return std::string(text::kVerdictOk);
    case Verdict::Warning: return std::string(text::kVerdictWarning);
    case Verdict::Fault: return std::string(text::kVerdictFault);
    case Verdict::Skipped: return std::string(text::kVerdictSkipped);
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new verdict is not handled.
    return {};
}

std::string screenPlace(const TargetProfile& profile, std::size_t offset)
{
    const ScreenPlace at = screenPlaceOf(profile, offset);
    return fillText(text::kAtScreen, at.row, at.column);
}

ScreenPlace screenPlaceOf(const TargetProfile& profile, std::size_t offset)
{
    // A JPEG has no rows on the wire: its bytes are counted from its start.
    if (profile.variableLength())
        return {0, offset};
    // Row and column count from 0, and the column is in pixels, not bytes. With 640 bytes a row,
    // offset 1,000 is row 1 and byte 360: column 360 at 8 bits a pixel, 180 at 16. Where a byte
    // holds several pixels, the column is that of the first one: byte 3 at 1 bit a pixel gives 24.
    const std::size_t rowBytes = profile.rowBytes();
    return {offset / rowBytes, (offset % rowBytes) * 8 / std::size_t(profile.bitsPerPixel())};
}

std::string palettePlace(const TargetProfile& profile, std::size_t offset)
{
    // At least 1, so that a profile without palette entries does not divide by zero. With entries
    // of 4 bytes, offset 22 is entry 5, byte 2, both counted from 0.
    const std::size_t size = std::max<std::size_t>(1, profile.paletteEntryBytes());
    return fillText(text::kAtPalette, offset / size, offset % size);
}

}  // namespace tavrin
