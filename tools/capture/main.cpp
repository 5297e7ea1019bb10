// tavrin-capture: captures from a serial port into image files, with the
// same connection, exchange and saving code as the window: one capture, a
// series of them, or a check of the target; or a picture from a capture file.
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "capture/check_output.h"
#include "capture/frame_decoder.h"
#include "capture/partial_frame.h"
#include "capture/screen_capture.h"
#include "capture/target_check.h"
#include "capture/timed_port.h"
#include "export/image_export.h"
#include "export/indexed_export.h"
#include "export/raw_file.h"
#include "link/com_connection.h"
#include "link/profile_file.h"
#include "serial/port_error.h"
#include "serial/signal_guard.h"
#include "serial/standard_streams.h"
#include "tools/capture/command_line.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/series.h"
#include "tools/capture/terminal_feedback.h"
#include "tools/capture/texts.h"
#include "tools/common/standard_output.h"

namespace {

using namespace tavrin;

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

QString number(std::size_t n)
{
    return QString::fromStdString(withThousandsSeparators(n));
}

CaptureOptions captureOptionsOf(const CaptureCommand& c)
{
    CaptureOptions options;
    options.profile = c.profile;
    if (c.timeoutGiven)
        options.timeLimit = std::chrono::milliseconds(qint64(c.timeoutSeconds * 1000));
    options.silenceLimit = std::chrono::milliseconds(qint64(c.silenceSeconds * 1000));
    return options;
}

// The named profiles, one a line, the user's folder last.
QString profileList()
{
    QString out = qs(text::kProfilesHeading) + u'\n';
    const std::vector<ProfileEntry> entries = listProfiles();
    int width = 0;
    for (const ProfileEntry& e : entries)
        width = std::max(width, int(e.name.size()));
    for (const ProfileEntry& e : entries) {
        const QString what =
            e.profile ? QString::fromStdString(profileSummary(*e.profile)) : qs(text::kProfileBroken).arg(e.error);
        const QString indent(width, u' ');
        out += QStringLiteral("  %1  %2\n  %3  (%4)\n")
                   .arg(e.name.leftJustified(width), what, indent, e.builtIn ? qs(text::kProfileBuiltIn) : e.path);
        if (!e.notice.isEmpty())
            out += QStringLiteral("  %1  %2\n").arg(indent, e.notice);
    }
    out += qs(text::kProfilesUser).arg(userProfileFolder()) + u'\n';
    return out;
}

// A whole capture encoded for `path`: 24-bit, or indexed with its palette.
std::optional<QByteArray> encodePicture(const QImage& image, const RawFrame& frame, const QString& path, bool indexed,
                                        QString* error)
{
    return indexed ? encodeIndexedImage(frame, path, error) : encodeScreenImage(image, path, error);
}

// Saves a whole capture to `path`: 24-bit, or indexed with its palette.
bool savePicture(const QImage& image, const RawFrame& frame, const QString& path, bool indexed,
                 TerminalFeedback& feedback, const CancelSignal& cancel)
{
    QString error;
    const std::optional<QByteArray> encoded = encodePicture(image, frame, path, indexed, &error);
    const bool saved = encoded && saveFileBytes(*encoded, path, &error, &cancel);
    if (!saved)
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
    return saved;
}

bool keepRaw(const RawFrame& frame, const QString& path, TerminalFeedback& feedback, const CancelSignal& cancel)
{
    if (frame.screenArrived == 0) {
        feedback.print(qs(text::kPartialNothing).arg(path));
        return false;
    }
    QString error;
    if (!saveRawFrame(frame, path, &error, &cancel)) {
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
        return false;
    }
    const std::size_t kept =
        frame.screenArrived + (frame.screenArrived == frame.screen.size() ? frame.paletteArrived : 0);
    const std::size_t whole = rawFileBytes(frame.profile);
    feedback.print(kept == whole ? qs(text::kRawKept).arg(number(kept), path)
                                 : qs(text::kRawKeptBroken).arg(number(kept), path, number(whole)));
    return true;
}

// What arrived of a broken capture, as a picture.
bool savePartial(const RawFrame& frame, const QString& path, TerminalFeedback& feedback, const CancelSignal& cancel)
{
    if (frame.screenArrived == 0) {
        feedback.print(qs(text::kPartialNothing).arg(path));
        return false;
    }
    QString error;
    if (!saveScreenImage(decodePartialFrame(frame), path, &error, &cancel)) {
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
        return false;
    }
    const std::size_t at = frame.screenArrived;
    const TargetProfile& p = frame.profile;
    QString said;
    if (at < frame.screen.size()) {
        const BrokeOffAt where = brokeOffAt(p, at);
        said = qs(text::kPartialScreen)
                   .arg(path, QString::number(where.wireRow), QString::number(where.column), number(at),
                        number(frame.screen.size()));
        if (p.rows == RowOrder::BottomUp)
            said += u' ' + qs(text::kPartialBottomUp);
    } else if (frame.paletteArrived < frame.palette.size())
        said = qs(text::kPartialPalette).arg(path, number(frame.paletteArrived), number(frame.palette.size()));
    else
        said = qs(text::kPartialTooLong).arg(path);
    if (frame.paletteArrived < frame.palette.size())
        said += u' ' + qs(text::kPartialGrey).arg(p.paletteEntries() - 1);
    feedback.print(said);
    return true;
}

// Compares a whole capture with the expected picture and says how it went.
ExpectResult compareWithExpected(const CaptureCommand& c, const QImage& image, TerminalFeedback& feedback,
                                 const CancelSignal& cancel)
{
    ExpectResult judged = c.expect->judge(image, c.diff, &cancel);
    feedback.print(qs(text::kCompared).arg(judged.words));
    return judged;
}

// The exit status a comparison asks for: 3 when the pictures differ, 1 when
// they could not be compared or the difference picture was not saved.
int comparisonStatus(const ExpectResult& judged)
{
    if (judged.verdict == ExpectVerdict::Failed || judged.diffFailed)
        return 1;
    return judged.verdict == ExpectVerdict::Differs ? 3 : 0;
}

// The comparison as the one JSON document --expect --json prints (without --check).
bool printComparison(const QString& output, QJsonObject comparison, const StandardStreams& streams,
                     TerminalFeedback& feedback)
{
    comparison["output"] = output.isEmpty() ? QJsonValue::Null : QJsonValue(output);
    QString reason;
    if (writeStandardOutput(QJsonDocument(comparison).toJson(QJsonDocument::Indented), streams, &reason))
        return true;
    feedback.print(QStringLiteral("tavrin-capture: the comparison could not be written: %1").arg(reason));
    return false;
}

// What a run printed as its report, and what it saved.
struct Outcome {
    int status = 0;
    QStringList saved;  // files that took their names: kept whatever follows
};

// The picture from a capture file, saved and/or compared.
Outcome pictureFromRaw(const CaptureCommand& c, TerminalFeedback& feedback, const StandardStreams& streams,
                       const CancelSignal& cancel)
{
    Outcome out;
    QString error;
    const std::optional<RawFrame> frame = loadRawFrame(c.fromRaw, c.profile, &error);
    if (!frame) {
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
        out.status = 1;
        return out;
    }
    const QImage image = c.indexed && !c.expect ? QImage() : decodeFrame(*frame);
    if (!c.output.isEmpty()) {
        if (!savePicture(image, *frame, c.output, c.indexed, feedback, cancel)) {
            out.status = 1;
            return out;
        }
        out.saved << c.output;
        feedback.print(
            qs(text::kSavedFromRaw)
                .arg(c.fromRaw, c.output, QString::number(c.profile.width), QString::number(c.profile.height)));
    }
    if (c.expect) {
        const ExpectResult judged = compareWithExpected(c, image, feedback, cancel);
        if (!judged.diffSaved.isEmpty())
            out.saved << judged.diffSaved;
        out.status = comparisonStatus(judged);
        if (c.json && !printComparison(c.output, judged.json, streams, feedback))
            out.status = 1;
    }
    return out;
}

// The check's report on standard output; a report that could not be
// written fails the run.
bool printReport(const CaptureCommand& c, const TargetCheck& check, const StandardStreams& streams,
                 TerminalFeedback& feedback, const ExpectResult* judged = nullptr)
{
    QByteArray report;
    if (c.json)
        report = checkJson(check, c.port, judged ? QJsonObject{{"expect", judged->json}} : QJsonObject());
    else
        report = (checkText(check, c.port) + (judged ? qs(text::kCheckCompared).arg(judged->words) + u'\n' : QString()))
                     .toLocal8Bit();
    QString reason;
    if (writeStandardOutput(report, streams, &reason))
        return true;
    feedback.print(QStringLiteral("tavrin-capture: the report could not be written: %1").arg(reason));
    return false;
}

// One capture over the open link, with whatever it keeps besides the
// picture. The port is given back before anything is saved: a save that
// waits (a slow disk, a stalled network folder) never holds the port.
Outcome captureOnce(const CaptureCommand& c, CComConnection& link, TerminalFeedback& feedback, const SignalGuard& guard,
                    const StandardStreams& streams)
{
    CaptureOptions options = captureOptionsOf(c);
    // A check of a streaming target also sees how far the next frame's marker is.
    options.findNextSync = c.check;
    // Encoded while the capture waits for the line to prove quiet.
    std::optional<QByteArray> encoded;
    QString encodeError;
    if (!c.output.isEmpty())
        options.prepare = [&](const QImage& picture, const RawFrame& bytes) {
            encoded = encodePicture(picture, bytes, c.output, c.indexed, &encodeError);
        };

    // A check reads through the timed port; a plain capture straight from the link.
    std::optional<TimedPort> timed;
    if (c.check)
        timed.emplace(link, link.m_timeouts,
                      [&link] { return SerialPort::driverLineErrors(link.m_hComm.nativeHandle()); });
    CapturePort& port = timed ? static_cast<CapturePort&>(*timed) : link;

    QImage image;
    TransferCounts counts;
    RawFrame frame(c.profile);
    CaptureReport report;
    const bool whole = captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}, options, &frame,
                                     &report) == CaptureOutcome::Complete;
    std::optional<TargetCheck> check;
    if (timed)
        check = checkTarget({timed->answers(),
                             frame,
                             report,
                             timed->lineErrors(),
                             {link.m_timeouts, options.timeLimit, options.silenceLimit}});
    link.Close();

    const bool interrupted = guard.caught() != 0 || report.end == ExchangeEnd::Interrupted;
    Outcome out;
    std::optional<ExpectResult> judged;
    if (whole) {
        if (!c.output.isEmpty()) {
            QString error = encodeError;
            const bool saved = encoded && saveFileBytes(*encoded, c.output, &error, &guard.cancel());
            if (saved) {
                out.saved << c.output;
                feedback.print(qs(text::kSaved)
                                   .arg(c.output, QString::number(c.profile.width), QString::number(c.profile.height)));
            } else {
                feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
                out.status = 1;
            }
            if (check)
                check->items.push_back(
                    {QStringLiteral("output.picture"), saved ? Verdict::Ok : Verdict::Fault,
                     saved ? qs(text::kCheckSaved).arg(c.output) : qs(text::kCheckNotSaved).arg(c.output), error});
        }
        if (!c.raw.isEmpty()) {
            if (keepRaw(frame, c.raw, feedback, guard.cancel()))
                out.saved << c.raw;
            else
                out.status = 1;
        }
        if (c.expect && !guard.cancel().triggered()) {
            judged = compareWithExpected(c, image, feedback, guard.cancel());
            if (!judged->diffSaved.isEmpty())
                out.saved << judged->diffSaved;
            if (out.status == 0)
                out.status = comparisonStatus(*judged);
            if (!check && c.json && !printComparison(c.output, judged->json, streams, feedback))
                out.status = 1;
        }
    } else {
        out.status = 1;
        if (!c.output.isEmpty())
            feedback.print(qs(text::kNotCaptured).arg(c.output));
        // --json promises one document: a capture that failed is compared with nothing.
        if (c.expect && c.json && !check) {
            QJsonObject none{{"expected", c.expect->files().expected},
                             {"matches", QJsonValue::Null},
                             {"error", QStringLiteral("no picture was captured")}};
            printComparison(QString(), none, streams, feedback);
        }
        // Interrupted: the person asked to stop, so nothing more is written.
        if (!interrupted && !c.partial.isEmpty() && savePartial(frame, c.partial, feedback, guard.cancel()))
            out.saved << c.partial;
        if (!interrupted && !c.raw.isEmpty() && keepRaw(frame, c.raw, feedback, guard.cancel()))
            out.saved << c.raw;
    }

    // Text reports end with a capture that was interrupted; a JSON document
    // is always printed, so a script always has one to read.
    if (check && (!interrupted || c.json)) {
        if (!printReport(c, *check, streams, feedback, judged ? &*judged : nullptr))
            out.status = 1;
        if (check->verdict() != Verdict::Ok)
            out.status = 1;  // a fault of the target or the port outranks a picture that differs
    }
    return out;
}

int captureSeries(const CaptureCommand& c, CComConnection& link, TerminalFeedback& feedback, const SignalGuard& guard,
                  const StandardStreams& streams)
{
    // Checked with the command line, but a folder may have gone since.
    QString error;
    std::optional<ShotNames> names, diffNames;
    if (!c.output.isEmpty() && !(names = ShotNames::fromOutput(c.output, &error))) {
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
        return 1;
    }
    if (!c.diff.isEmpty() && !(diffNames = ShotNames::fromOutput(c.diff, &error))) {
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
        return 1;
    }
    SeriesPlan plan{names ? &*names : nullptr, *c.count, std::chrono::milliseconds(qint64(c.intervalSeconds * 1000)),
                    c.stopOnError, c.indexed};
    plan.capture = captureOptionsOf(c);
    plan.expect = c.expect ? &*c.expect : nullptr;
    plan.diffNames = diffNames ? &*diffNames : nullptr;
    const SeriesResult result = runSeries(link, {feedback, feedback, feedback, feedback}, plan, &guard.cancel());
    feedback.print(seriesSummary(result));
    int status = result.allSaved() && !result.cancelled ? 0 : 1;
    if (status == 0 && !result.differed.empty())
        status = 3;
    if (c.expect && c.json) {
        // One document for the whole series, also when it was interrupted:
        // every capture in it, in order, a failed one with its reason.
        QJsonObject document{{"expected", c.expect->files().expected},
                             {"captures", seriesCapturesJson(result, c.expect->files())},
                             {"compared", qint64(result.comparisons.size())},
                             {"differed", qint64(result.differed.size())},
                             {"failed", qint64(result.failed.size())}};
        QString reason;
        if (!writeStandardOutput(QJsonDocument(document).toJson(QJsonDocument::Indented), streams, &reason)) {
            feedback.print(QStringLiteral("tavrin-capture: the comparison could not be written: %1").arg(reason));
            status = 1;
        }
    }
    return status;
}

// A port that could not be opened, as a check report: --check --json always
// prints one document.
TargetCheck openFailure(const QString& why, const TargetProfile& profile)
{
    TargetCheck check;
    check.profile = profile;
    check.portOpened = false;
    check.items.push_back({QStringLiteral("port.open"), Verdict::Fault, qs(text::kCheckPortNotOpened), why});
    return check;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not lend
    // its number to the serial port.
    const StandardStreams streams = ensureStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrin-capture"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));

    int exitCode = 0;
    const std::optional<CaptureCommand> command = parseCaptureCommand(argc, argv, &exitCode, streams);
    if (!command)
        return exitCode;
    const CaptureCommand& c = *command;
    if (c.list) {
        if (!c.profileNotice.isEmpty())
            std::fprintf(stderr, "tavrin-capture: %s\n", c.profileNotice.toLocal8Bit().constData());
        QString reason;
        if (writeStandardOutput(detectedPortList(c.profile.baudRate).toLocal8Bit() + '\n', streams, &reason))
            return 0;
        std::fprintf(stderr, "tavrin-capture: the list could not be written: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }
    if (c.profiles) {
        QString reason;
        if (writeStandardOutput(profileList().toLocal8Bit(), streams, &reason))
            return 0;
        std::fprintf(stderr, "tavrin-capture: the list could not be written: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }

    SignalGuard guard;
    TerminalFeedback feedback(STDERR_FILENO);
    // The user's vga.ini is not the target used: said before anything else.
    if (!c.profileNotice.isEmpty())
        feedback.print(QStringLiteral("tavrin-capture: %1").arg(c.profileNotice));
    Outcome outcome;
    if (!c.fromRaw.isEmpty()) {
        outcome = pictureFromRaw(c, feedback, streams, guard.cancel());
    } else {
        CComConnection link(feedback, feedback, c.profile);
        link.setCancelSignal(&guard.cancel());
        if (const QString warning = rateWarning(c.port, c.profile.baudRate); !warning.isEmpty())
            feedback.print(warning);
        link.Open(c.port);
        if (!link.m_bPortReady) {
            const QString why = whyPortFailed(c.port, link.devicePath(), link.lastError());
            feedback.print(QStringLiteral("tavrin-capture: cannot use port %1: %2").arg(c.port, why));
            outcome.status = 1;
            if (c.check && c.json)
                printReport(c, openFailure(why, c.profile), streams, feedback);
        } else if (c.count) {
            outcome.status = captureSeries(c, link, feedback, guard, streams);
            link.Close();
        } else {
            outcome = captureOnce(c, link, feedback, guard, streams);
        }
    }
    int status = outcome.status;
    if (const int signal = guard.caught()) {
        const QString name = QString::fromLatin1(SignalGuard::name(signal));
        // Without a port (--from-raw) there is no port to speak of.
        if (!c.fromRaw.isEmpty())
            feedback.print(outcome.saved.isEmpty()
                               ? qs(text::kInterruptedNoPort).arg(name)
                               : qs(text::kInterruptedAfterSavingNoPort).arg(name, outcome.saved.join(", ")));
        else
            feedback.print(outcome.saved.isEmpty()
                               ? qs(text::kInterrupted).arg(name)
                               : qs(text::kInterruptedAfterSaving).arg(name, outcome.saved.join(", ")));
        status = 128 + signal;
    }
    // The port is given back by now; the last lines get a few seconds to
    // reach a slow terminal or pipe, never for ever, and a second signal
    // ends the wait.
    guard.cancel().clear();
    feedback.finish(std::chrono::seconds(5), &guard.cancel());
    return status;
}
