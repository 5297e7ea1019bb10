#include "capture/target_check.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "capture/check_texts.h"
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
constexpr double kRateFasterThanLineFrom = 1.05;
// More black entries in use than this look like a palette partly loaded:
// black itself, and perhaps the start of a ramp, are common.
constexpr std::size_t kBlackEntriesExpected = 2;

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

QString number(std::size_t n)
{
    return QString::fromStdString(withThousandsSeparators(n));
}

QString millis(double ms)
{
    return QString::number(ms, 'f', 1);
}

QString seconds(double s)
{
    return QString::number(s, 'f', 2);
}

QString hex(unsigned value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// A request as the check names it: "0x35", "0x2A 0x52".
QString requestText(const std::vector<std::uint8_t>& request)
{
    QStringList bytes;
    for (std::uint8_t b : request)
        bytes << QStringLiteral("0x") + hex(b);
    return bytes.join(u' ');
}

// "3,000,000 baud, 8N1"
QString lineText(const TargetProfile& p)
{
    return QString::fromStdString(withThousandsSeparators(p.baudRate) + " baud, " +
                                  std::string(lineFormatName(p.line)));
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The last request of this kind in the exchange; for a target that streams
// unasked, the bytes read before any request.
const AnswerTiming* answerTo(const std::vector<AnswerTiming>& answers, const std::vector<std::uint8_t>& request)
{
    if (request.empty())
        return answers.empty() || !answers.front().request.empty() ? nullptr : &answers.front();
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
    AnswerFigures f;
    f.due = due;
    f.arrived = arrived;
    if (!timing)
        return f;
    f.asked = timing->sent || timing->request.empty();
    const auto& a = timing->arrivals;
    if (timing->sent && !a.empty())
        f.firstByteMs = msBetween(timing->asked, a.front().at);
    if (timing->brokeOff)
        f.brokeOffMs = msBetween(timing->asked, *timing->brokeOff);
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
    auto note = [&](double ms, std::size_t before, bool gaveUp) {
        before = before > lead ? before - lead : 0;
        if (!f.longestGapMs || ms > *f.longestGapMs) {
            f.longestGapMs = ms;
            f.longestGapBefore = before;
        }
        if (pauseFrom > 0 && ms >= pauseFrom)
            f.pauses.push_back({ms, before, gaveUp});
    };
    for (std::size_t i = 1; i < a.size(); ++i)
        note(std::chrono::duration<double, std::milli>(a[i].quietBefore).count(), a[i].offset, false);
    // An answer that went quiet until the capture gave up: that silence is
    // a gap too, before the byte that was due next.
    const bool wentQuiet =
        timing->brokeWith == TransferEnd::TimedOut || timing->brokeWith == TransferEnd::DeadlinePassed;
    if (timing->brokeOff && wentQuiet && !a.empty() && arrived < due)
        note(std::chrono::duration<double, std::milli>(timing->quietAtBreak).count(), arrived + lead, true);
    if (arrived == due)
        f.extraBytes = std::max(timing->waitingAfter, timing->discardedAfter);
    else
        f.lateBytes = timing->discardedAfter;
    return f;
}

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
        const bool synced = !p.sync.empty() && in_.report.end != ExchangeEnd::NoSync;
        const std::size_t lead = synced ? in_.report.beforeSync + p.sync.size() : 0;
        const AnswerTiming* screenTiming = answerTo(in_.answers, p.screenRequest);
        check_.screen = measure(screenTiming, p.screenBytes(), in_.frame.screenArrived, interval, lead);
        if (p.asksForPalette())
            check_.palette =
                measure(answerTo(in_.answers, p.paletteRequest), p.paletteBytes(), in_.frame.paletteArrived, interval);
        else
            check_.palette = measure(nullptr, p.paletteBytes(), in_.frame.paletteArrived, interval);

        const bool screenEnded = !in_.report.inPalette && in_.report.end != ExchangeEnd::Complete;
        const bool paletteEnded = in_.report.inPalette && in_.report.end != ExchangeEnd::Complete;
        const Place screenAt = [&p](std::size_t offset) { return screenPlace(p, offset); };
        const Place paletteAt = [&p](std::size_t offset) { return palettePlace(p, offset); };
        if (!p.sync.empty())
            judgeSync(synced);
        judgeAnswer({qs(text::kScreenAnswer), p.screenRequest, screenAt}, check_.screen, in_.frame.screen,
                    screenEnded || (!p.asksForPalette() && paletteEnded));
        if (!p.indexed())
            skipAnswer(qs(text::kPaletteAnswer), qs(text::kNoPalette).arg(formatName()));
        else if (!p.asksForPalette())
            judgePaletteInAnswer(paletteEnded, paletteAt);
        else
            judgeAnswer({qs(text::kPaletteAnswer), p.paletteRequest, paletteAt}, check_.palette, in_.frame.palette,
                        paletteEnded);
        judgeLine();
        judgeFrame();
        return std::move(check_);
    }

private:
    using Place = std::function<QString(std::size_t)>;

    struct Answer {
        QString name;
        std::vector<std::uint8_t> request;
        Place place;
    };

    QString formatName() const { return QString::fromLatin1(pixelFormatName(p_.format).data()); }

    void skipAnswer(const QString& name, const QString& why)
    {
        for (const char* check : {"bytes", "first-byte", "rate", "gap", "after"})
            add(name + u'.' + QLatin1String(check), Verdict::Skipped, why);
    }

    // The sync marker: found, and after how many other bytes.
    void judgeSync(bool found)
    {
        const QString marker = QString::fromStdString(hexBytesText(p_.sync));
        if (!found) {
            add("screen.sync", Verdict::Fault, qs(text::kSyncNotFound).arg(marker, number(in_.report.beforeSync)),
                qs(text::kCauseNoSync).arg(number(syncSearchLimit(p_))));
            return;
        }
        if (in_.report.end != ExchangeEnd::Complete && in_.frame.screenArrived == 0 && in_.report.beforeSync == 0 &&
            !check_.screen.firstByteMs) {
            add("screen.sync", Verdict::Skipped, qs(text::kSyncNotReached).arg(marker));
            return;
        }
        add("screen.sync", Verdict::Ok, qs(text::kSyncFound).arg(marker, number(in_.report.beforeSync)));
    }

    // A palette that comes in the screen's answer: only its bytes are its own.
    void judgePaletteInAnswer(bool endedHere, const Place& place)
    {
        const AnswerFigures& f = check_.palette;
        if (in_.frame.screenArrived < in_.frame.screen.size()) {
            skipAnswer(qs(text::kPaletteAnswer), qs(text::kNotAsked));
            return;
        }
        judgeBytes(QStringLiteral("palette."), f, endedHere, place);
        for (const char* check : {"first-byte", "rate", "gap", "after"})
            add(QStringLiteral("palette.") + QLatin1String(check), Verdict::Skipped, qs(text::kPaletteWithScreen));
    }

    void add(const QString& id, Verdict v, const QString& finding, const QString& cause = {})
    {
        check_.items.push_back({id, v, finding, v == Verdict::Warning || v == Verdict::Fault ? cause : QString()});
    }

    double interval() const { return double(in_.limits.timeouts.readIntervalMs); }
    double silenceMs() const { return double(in_.limits.silence.count()); }
    QString silenceSeconds() const { return seconds(silenceMs() / 1000.0); }

    void judgeAnswer(const Answer& answer, const AnswerFigures& f, const FrameBytes& bytes, bool endedHere)
    {
        const QString id = answer.name + u'.';
        if (!f.asked) {
            const QString why = qs(endedHere ? text::kRequestNotSent : text::kNotAsked);
            if (endedHere)
                add(id + "bytes", Verdict::Fault, qs(text::kBytesFinding).arg(number(f.arrived), number(f.due)),
                    qs(text::kCauseNotSent));
            else
                add(id + "bytes", Verdict::Skipped, why);
            for (const char* check : {"first-byte", "rate", "gap", "after"})
                add(id + check, Verdict::Skipped, why);
            return;
        }
        judgeBytes(id, f, endedHere, answer.place);
        if (answer.request.empty())
            add(id + "first-byte", Verdict::Skipped, qs(text::kFirstByteStreamed));
        else
            judgeFirstByte(id, f, answer,
                           endedHere &&
                               (in_.report.end == ExchangeEnd::Short || in_.report.end == ExchangeEnd::DeadlinePassed));
        judgeRate(id, f);
        judgeGap(id, f, answer.place);
        judgeAfter(id, f, answer.request, bytes);
    }

    void judgeBytes(const QString& id, const AnswerFigures& f, bool endedHere, const Place& place)
    {
        const QString finding = qs(text::kBytesFinding).arg(number(f.arrived), number(f.due));
        if (f.arrived == f.due) {
            add(id + "bytes", Verdict::Ok, finding);
            return;
        }
        add(id + "bytes", Verdict::Fault, finding,
            shortCause(f, endedHere ? in_.report.end : ExchangeEnd::Short, place));
    }

    // Why an answer came short, by how the exchange ended.
    QString shortCause(const AnswerFigures& f, ExchangeEnd end, const Place& place) const
    {
        const QString at = number(f.arrived), where = place(f.arrived);
        const bool wentQuiet = end == ExchangeEnd::Short || end == ExchangeEnd::DeadlinePassed;
        if (f.arrived == 0 && wentQuiet)
            return qs(text::kCauseSeeFirstByte);
        switch (end) {
        case ExchangeEnd::Complete:
        case ExchangeEnd::TooLong:
        case ExchangeEnd::Short:
            if (f.lateBytes > 0)
                return qs(text::kCausePausedThenWent).arg(silenceSeconds(), at, where, number(f.lateBytes));
            return qs(text::kCauseStoppedSending).arg(at, where, number(f.due - f.arrived));
        case ExchangeEnd::LineError: return qs(text::kCauseLineErrorStop).arg(at, where);
        case ExchangeEnd::HungUp: return qs(text::kCauseHungUp).arg(at, where);
        case ExchangeEnd::ReadFailed: {
            QString cause = qs(text::kCauseReadFailed).arg(at, where);
            if (in_.report.osError)
                cause += u' ' + QString::fromStdString(PortError::system(in_.report.osError).describe()) + u'.';
            return cause;
        }
        case ExchangeEnd::RequestNotSent: return qs(text::kCauseNotSent);
        case ExchangeEnd::DeadlinePassed:
            return qs(text::kCauseDeadline)
                .arg(seconds(double(in_.limits.timeLimit.value_or(std::chrono::milliseconds(0)).count()) / 1000.0), at,
                     where);
        case ExchangeEnd::Interrupted: return qs(text::kCauseInterrupted).arg(at, where);
        case ExchangeEnd::NoSync: return qs(text::kCauseNoSyncShort);
        case ExchangeEnd::Torn: return qs(text::kCauseTorn);
        }
        return {};
    }

    void judgeFirstByte(const QString& id, const AnswerFigures& f, const Answer& answer, bool wentQuiet)
    {
        if (!f.firstByteMs && !wentQuiet) {
            // Hung up, interrupted: the bytes check says which.
            add(id + "first-byte", Verdict::Skipped, qs(text::kFirstByteNone));
            return;
        }
        if (!f.firstByteMs) {
            // Waited for as long as the silence limit allows, or the time limit.
            const double waitedS = f.brokeOffMs ? *f.brokeOffMs / 1000.0 : double(p_.firstByteWait.count()) / 1000.0;
            add(id + "first-byte", Verdict::Fault, qs(text::kFirstByteNone),
                qs(text::kCauseNothingCame).arg(seconds(waitedS), lineText(p_), requestText(answer.request)));
            return;
        }
        const QString finding = qs(text::kFirstByteFinding).arg(millis(*f.firstByteMs));
        if (*f.firstByteMs < interval()) {
            add(id + "first-byte", Verdict::Ok, finding);
            return;
        }
        add(id + "first-byte", Verdict::Warning, finding,
            qs(text::kCauseSlowStart)
                .arg(QString::number(in_.limits.timeouts.readIntervalMs),
                     seconds(double(p_.firstByteWait.count()) / 1000.0)));
    }

    void judgeRate(const QString& id, const AnswerFigures& f)
    {
        const double line = p_.bytesPerSecond();
        const auto judgedFrom = std::size_t(line * kRateJudgedAfterSeconds);
        const bool enough = f.arrived >= judgedFrom || f.spanMs >= kRateJudgedAfterSeconds * 1000.0;
        if (f.arrived == 0) {
            add(id + "rate", Verdict::Skipped, qs(text::kGapNone));
            return;
        }
        if (!enough || !f.bytesPerSecond) {
            add(id + "rate", Verdict::Skipped, qs(text::kRateTooFew).arg(number(f.arrived), number(judgedFrom)));
            return;
        }
        const double rate = *f.bytesPerSecond;
        const QString perSecond = number(std::size_t(rate + 0.5));
        const double ratio = rate / line;
        if (ratio > kRateFasterThanLineFrom) {
            add(id + "rate", Verdict::Ok, qs(text::kRateFaster).arg(perSecond));
            return;
        }
        const QString finding = qs(text::kRateFinding).arg(perSecond, QString::number(ratio * 100.0, 'f', 1));
        if (ratio >= kRateOkFrom) {
            add(id + "rate", Verdict::Ok, finding);
            return;
        }
        const double takes = double(f.due) / rate;
        const auto limit = in_.limits.timeLimit;
        if (limit && takes > double(limit->count()) / 1000.0)
            add(id + "rate", Verdict::Fault, finding,
                qs(text::kCauseTooSlowRate).arg(seconds(takes), seconds(double(limit->count()) / 1000.0)));
        else
            add(id + "rate", Verdict::Warning, finding,
                qs(text::kCauseSlowRate).arg(seconds(takes), seconds(double(f.due) / line)));
    }

    // A pause is no fault: a capture reads on over it, and the picture is
    // right. Only silence for the whole silence limit stops a capture.
    void judgeGap(const QString& id, const AnswerFigures& f, const Place& place)
    {
        if (f.arrived == 0) {
            add(id + "gap", Verdict::Skipped, qs(text::kGapNone));
            return;
        }
        if (!f.longestGapMs) {
            add(id + "gap", Verdict::Ok, qs(text::kGapOnePiece));
            return;
        }
        const double gap = *f.longestGapMs;
        const QString pauseFrom = QString::number(in_.limits.timeouts.readIntervalMs);
        if (f.pauses.empty()) {
            add(id + "gap", Verdict::Ok,
                qs(text::kGapFinding).arg(millis(gap), number(f.longestGapBefore), place(f.longestGapBefore)));
            return;
        }
        constexpr std::size_t kPausesNamed = 8;
        QStringList named;
        for (std::size_t i = 0; i < f.pauses.size() && i < kPausesNamed; ++i) {
            const auto& p = f.pauses[i];
            named << qs(p.gaveUp ? text::kPauseGaveUp : text::kPauseItem)
                         .arg(millis(p.ms), number(p.before), place(p.before));
        }
        if (f.pauses.size() > kPausesNamed)
            named << qs(text::kPausesMore).arg(number(f.pauses.size() - kPausesNamed));
        const QString finding = qs(f.pauses.size() == 1 ? text::kPauseFinding : text::kPausesFinding)
                                    .arg(number(f.pauses.size()), pauseFrom, named.join(QStringLiteral("; ")));
        if (gap >= silenceMs())
            add(id + "gap", Verdict::Fault, finding, qs(text::kCauseGapOverLimit).arg(silenceSeconds()));
        else
            add(id + "gap", Verdict::Warning, finding, qs(text::kCausePauses).arg(pauseFrom, silenceSeconds()));
    }

    void judgeAfter(const QString& id, const AnswerFigures& f, const std::vector<std::uint8_t>& request,
                    const FrameBytes& bytes)
    {
        if (f.arrived < f.due) {
            add(id + "after", Verdict::Skipped, qs(text::kAfterNotWhole));
            return;
        }
        if (p_.streams()) {
            // Frames follow each other: between one's end and the next
            // one's marker, noise, or bytes a frame has more than the
            // profile says.
            const auto& between = in_.report.beforeNextSync;
            const QString marker = QString::fromStdString(hexBytesText(p_.sync));
            if (!in_.frame.complete())
                add(id + "after", Verdict::Skipped, qs(text::kAfterNotWhole));
            else if (in_.report.end == ExchangeEnd::Torn)
                add(id + "after", Verdict::Fault,
                    between ? qs(text::kAfterBeforeNextFrame).arg(number(*between), marker)
                            : qs(text::kAfterNotNextSync).arg(marker),
                    qs(text::kCauseTorn));
            else if (!between)
                add(id + "after", Verdict::Warning, qs(text::kAfterNoNextSync).arg(marker),
                    qs(text::kCauseNoNextSync).arg(silenceSeconds()));
            else if (*between == 0)
                add(id + "after", Verdict::Ok, qs(text::kAfterNextFrame).arg(marker));
            else
                add(id + "after", Verdict::Warning, qs(text::kAfterBeforeNextFrame).arg(number(*between), marker),
                    qs(text::kCauseBetweenFrames).arg(number(*between)));
            return;
        }
        if (f.extraBytes == 0) {
            add(id + "after", Verdict::Ok, qs(text::kAfterNothing));
            return;
        }
        QString cause;
        if (f.extraBytes % f.due == 0)
            cause = qs(text::kCauseTwice);
        else if (!request.empty() && bytes.size() >= request.size() &&
                 std::equal(request.begin(), request.end(), bytes.begin()) && f.extraBytes < 16 + request.size())
            cause = qs(text::kCauseEcho).arg(requestText(request));
        else
            cause = qs(text::kCauseTooLong).arg(number(f.due));
        add(id + "after", Verdict::Fault, qs(text::kAfterSome).arg(number(f.extraBytes), number(f.due)), cause);
    }

    // A common FPGA board clock, and what its nearest whole dividers give.
    QString framingCause() const
    {
        constexpr double kClockHz = 50e6;
        const double baud = p_.baudRate;
        const double divider = kClockHz / baud;
        const auto slowBy = std::uint64_t(std::ceil(divider)),
                   fastBy = std::max<std::uint64_t>(1, std::uint64_t(std::floor(divider)));
        auto off = [&](std::uint64_t by) {
            return QString::number(std::abs(kClockHz / double(by) / baud - 1) * 100, 'f', 1);
        };
        return qs(text::kCauseFraming)
            .arg(number(p_.baudRate), QString::number(kClockHz / 1e6), QString::number(slowBy),
                 number(std::size_t(kClockHz / double(slowBy))), off(slowBy), QString::number(fastBy),
                 number(std::size_t(kClockHz / double(fastBy))), off(fastBy));
    }

    void judgeLine()
    {
        const QString baud = lineText(p_);
        const auto& e = in_.lineErrors;
        const bool stopped = in_.report.end == ExchangeEnd::LineError;
        if (e && e->total() > 0) {
            QStringList causes;
            if (e->frame)
                causes << framingCause();
            if (e->parity)
                causes << (p_.parity() == Parity::None
                               ? qs(text::kCauseParity).arg(QLatin1String(lineFormatName(p_.line).data()))
                               : qs(text::kCauseParityBit)
                                     .arg(QLatin1String(lineFormatName(p_.line).data()), p_.parity() == Parity::Even
                                                                                             ? QStringLiteral("even")
                                                                                             : QStringLiteral("odd")));
            if (e->overrun)
                causes << qs(text::kCauseOverrun);
            if (e->brk)
                causes << qs(text::kCauseBreak);
            add("line.errors", Verdict::Fault,
                qs(text::kLineErrorsCounted)
                    .arg(QString::number(e->frame), QString::number(e->parity), QString::number(e->overrun),
                         QString::number(e->brk)),
                causes.join(u' '));
        } else if (stopped) {
            add("line.errors", Verdict::Fault, qs(text::kLineErrorsStopped),
                qs(text::kCauseLineErrorUncounted).arg(baud));
        } else if (e) {
            add("line.errors", Verdict::Ok, qs(text::kLineErrorsNone));
        } else {
            add("line.errors", Verdict::Skipped, qs(text::kLineErrorsUnseen));
        }
    }

    void judgeFrame()
    {
        const PaletteUse& use = check_.paletteUse;
        const bool screenWhole = in_.frame.screenArrived == in_.frame.screen.size();
        const bool paletteWhole = in_.frame.paletteArrived == in_.frame.palette.size();
        const QString entries = QString::number(p_.paletteEntries());
        if (!p_.indexed()) {
            const QString why = qs(text::kNoPalette).arg(formatName());
            for (const char* check : {"frame.entries", "frame.fourth-bytes", "frame.black"})
                add(QLatin1String(check), Verdict::Skipped, why);
            return;
        }

        if (!screenWhole)
            add("frame.entries", Verdict::Skipped, qs(text::kScreenNotWhole));
        else if (use.entriesUsed.size() == 1)
            add("frame.entries", Verdict::Warning,
                qs(text::kEntriesOne).arg(entries, QString::number(use.entriesUsed.front())), qs(text::kCauseOneEntry));
        else
            add("frame.entries", Verdict::Ok,
                qs(text::kEntriesFinding).arg(QString::number(use.entriesUsed.size()), entries));

        if (p_.paletteFormat != PaletteFormat::Bgrx) {
            add("frame.fourth-bytes", Verdict::Skipped,
                qs(text::kNoFourthByte).arg(QLatin1String(paletteFormatName(p_.paletteFormat).data())));
        } else if (!paletteWhole) {
            add("frame.fourth-bytes", Verdict::Skipped, qs(text::kPaletteNotWhole));
        } else if (use.nonZeroFourth.empty()) {
            add("frame.fourth-bytes", Verdict::Ok, qs(text::kFourthZero));
        } else {
            const int first = use.nonZeroFourth.front();
            add("frame.fourth-bytes", Verdict::Warning,
                qs(text::kFourthNonZero)
                    .arg(QString::number(use.nonZeroFourth.size()), entries, QString::number(first),
                         hex(in_.frame.palette[std::size_t(first) * p_.paletteEntryBytes() + 3])),
                qs(text::kCauseFourth));
        }

        if (!screenWhole || !paletteWhole) {
            add("frame.black", Verdict::Skipped, qs(!screenWhole ? text::kScreenNotWhole : text::kPaletteNotWhole));
            return;
        }
        const auto& black = use.blackEntriesUsed;
        if (black.empty()) {
            add("frame.black", Verdict::Ok, qs(text::kBlackNone));
            return;
        }
        QStringList list;
        for (std::size_t i = 0; i < black.size() && i < 8; ++i)
            list << QString::number(black[i]);
        if (black.size() > 8)
            list << QStringLiteral("...");
        const QString finding = qs(text::kBlackSome)
                                    .arg(QString::number(black.size()), QString::number(use.entriesUsed.size()),
                                         list.join(QStringLiteral(", ")));
        if (black.size() == use.entriesUsed.size())
            add("frame.black", Verdict::Fault, finding, qs(text::kCauseAllBlack));
        else if (black.size() > kBlackEntriesExpected)
            add("frame.black", Verdict::Warning, finding, qs(text::kCauseSomeBlack));
        else
            add("frame.black", Verdict::Ok, finding);
    }

    const CheckInput& in_;
    const TargetProfile& p_ = in_.frame.profile;
    TargetCheck check_;
};

}  // namespace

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

QString verdictWord(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return qs(text::kVerdictOk);
    case Verdict::Warning: return qs(text::kVerdictWarning);
    case Verdict::Fault: return qs(text::kVerdictFault);
    case Verdict::Skipped: return qs(text::kVerdictSkipped);
    }
    return {};
}

QString screenPlace(const TargetProfile& profile, std::size_t offset)
{
    const ScreenPlace at = screenPlaceOf(profile, offset);
    return qs(text::kAtScreen).arg(at.row).arg(at.column);
}

ScreenPlace screenPlaceOf(const TargetProfile& profile, std::size_t offset)
{
    const std::size_t rowBytes = profile.rowBytes();
    return {offset / rowBytes, (offset % rowBytes) * 8 / std::size_t(profile.bitsPerPixel())};
}

QString palettePlace(const TargetProfile& profile, std::size_t offset)
{
    const std::size_t size = std::max<std::size_t>(1, profile.paletteEntryBytes());
    return qs(text::kAtPalette).arg(offset / size).arg(offset % size);
}

}  // namespace tavrin
