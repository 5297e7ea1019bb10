// tavrin-capture: captures from a serial port into image files, with the
// same connection, exchange and saving code as the window: one capture, a
// series of them, or a check of the target; or a picture from a capture file.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/text_format.h"
#include "capture/check_output.h"
#include "capture/texts.h"
#include "capture/frame_decoder.h"
#include "capture/jpeg_check.h"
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
#include "stream/frame_stream.h"
#include "tools/capture/command_line.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/series.h"
#include "tools/capture/terminal_feedback.h"
#include "tools/capture/texts.h"
#include "tools/common/standard_output.h"
#include "tools/common/utf8_arguments.h"
#include "tools/common/warm_memory.h"

namespace {

using namespace tavrin;

std::string number(std::size_t n)
{
    return withThousandsSeparators(n);
}

CaptureOptions captureOptionsOf(const CaptureCommand& c)
{
    CaptureOptions options;
    options.profile = c.profile;
    if (c.timeoutGiven)
        options.timeLimit = std::chrono::milliseconds(std::int64_t(c.timeoutSeconds * 1000));
    options.silenceLimit = std::chrono::milliseconds(std::int64_t(c.silenceSeconds * 1000));
    // What the frame becomes after its last byte (the picture, its
    // encoding, the encoder's own buffers) is given memory already mapped.
    const std::size_t pixels = std::size_t(c.profile.width) * std::size_t(c.profile.height);
    options.whileAnswered = [pixels] { warmMemory(2 * 3 * pixels + pixels + (1u << 20)); };
    return options;
}

// The named profiles, one a line, the user's folder last.
std::string profileList()
{
    // Names line up by their characters, not their bytes.
    auto characters = [](const std::string& text) {
        return int(std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
    };
    std::string out = std::string(text::kProfilesHeading) + '\n';
    const std::vector<ProfileEntry> entries = listProfiles();
    int width = 0;
    for (const ProfileEntry& e : entries)
        width = std::max(width, characters(e.name));
    for (const ProfileEntry& e : entries) {
        const std::string what = e.profile ? profileSummary(*e.profile) : fillText(text::kProfileBroken, e.error);
        const std::string indent(std::size_t(width), ' ');
        const std::string name = e.name + std::string(std::size_t(width - characters(e.name)), ' ');
        out += fillText("  %1  %2\n  %3  (%4)\n", name, what, indent, e.builtIn ? text::kProfileBuiltIn : e.path);
        if (!e.notice.empty())
            out += fillText("  %1  %2\n", indent, e.notice);
    }
    out += fillText(text::kProfilesUser, userProfileFolder()) + '\n';
    return out;
}

// --save-profile: the target the options describe, as a profile file named
// by its file's name, so it is found by that name in the profiles folder.
bool saveProfileFile(const CaptureCommand& c, TerminalFeedback& feedback)
{
    const TargetProfile kept = profileToSave(c.profile, c.saveProfile);
    const std::string text = profileText(kept);
    std::string error;
    if (!saveFileBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), c.saveProfile,
                       &error)) {
        feedback.print("tavrin-capture: " + error);
        return false;
    }
    feedback.info(fillText(text::kProfileSaved, profileSummary(kept), c.saveProfile, userProfileFolder(), kept.name));
    return true;
}

// A whole capture encoded for `path`: 24-bit, or indexed with its palette.
std::optional<std::vector<std::uint8_t>> encodePicture(const Frame& image, const RawFrame& frame,
                                                       const std::string& path, bool indexed, std::string* error)
{
    return indexed ? encodeIndexedImage(frame, path, error) : encodeScreenImage(image, path, error);
}

// Stages `bytes` for `path` on a thread of its own (here, where no thread
// can be had). The bytes and `error` must outlive the future.
std::future<StagedFile> stageAside(const std::vector<std::uint8_t>& bytes, const std::string& path, std::string* error)
{
    try {
        return std::async(std::launch::async, [&bytes, &path, error] { return stageFileBytes(bytes, path, error); });
    } catch (const std::system_error&) {
        std::promise<StagedFile> here;
        here.set_value(stageFileBytes(bytes, path, error));
        return here.get_future();
    }
}

// Saves a whole capture to `path`: 24-bit, or indexed with its palette.
bool savePicture(const Frame& image, const RawFrame& frame, const std::string& path, bool indexed,
                 TerminalFeedback& feedback, const CancelSignal& cancel)
{
    std::string error;
    const std::optional<std::vector<std::uint8_t>> encoded = encodePicture(image, frame, path, indexed, &error);
    const bool saved = encoded && saveFileBytes(*encoded, path, &error, &cancel);
    if (!saved)
        feedback.print("tavrin-capture: " + error);
    return saved;
}

bool keepRaw(const RawFrame& frame, const std::string& path, TerminalFeedback& feedback, const CancelSignal& cancel)
{
    if (frame.screenArrived == 0) {
        feedback.print(fillText(text::kPartialNothing, path));
        return false;
    }
    std::string error;
    if (!saveRawFrame(frame, path, &error, &cancel)) {
        feedback.print("tavrin-capture: " + error);
        return false;
    }
    const std::size_t kept =
        frame.screenArrived + (frame.screenArrived == frame.screen.size() ? frame.paletteArrived : 0);
    const std::size_t whole = rawFileBytes(frame.profile);
    // A JPEG is as long as it is: a whole one is its bytes, however many.
    const bool complete = frame.profile.variableLength() ? frame.complete() && frame.screen.size() < whole : kept == whole;
    if (complete)
        feedback.info(fillText(text::kRawKept, number(kept), path));
    else if (frame.profile.variableLength())
        feedback.info(fillText(text::kRawKeptBrokenJpeg, number(kept), path));
    else
        feedback.info(fillText(text::kRawKeptBroken, number(kept), path, number(whole)));
    return true;
}

// What arrived of a broken capture, as a picture.
bool savePartial(const RawFrame& frame, const std::string& path, TerminalFeedback& feedback, const CancelSignal& cancel)
{
    if (frame.screenArrived == 0) {
        feedback.print(fillText(text::kPartialNothing, path));
        return false;
    }
    std::string error;
    if (!saveScreenImage(decodePartialFrame(frame), path, &error, &cancel)) {
        feedback.print("tavrin-capture: " + error);
        return false;
    }
    const std::size_t at = frame.screenArrived;
    const TargetProfile& p = frame.profile;
    std::string said;
    if (at < frame.screen.size()) {
        const BrokeOffAt where = brokeOffAt(p, at);
        said =
            fillText(text::kPartialScreen, path, where.wireRow, where.column, number(at), number(frame.screen.size()));
        if (p.rows == RowOrder::BottomUp)
            said += ' ' + std::string(text::kPartialBottomUp);
    } else if (frame.paletteArrived < frame.palette.size())
        said = fillText(text::kPartialPalette, path, number(frame.paletteArrived), number(frame.palette.size()));
    else
        said = fillText(text::kPartialTooLong, path);
    if (frame.paletteArrived < frame.palette.size())
        said += ' ' + fillText(text::kPartialGrey, p.paletteEntries() - 1);
    feedback.info(said);
    return true;
}

// Compares a whole capture with the expected picture and says how it went.
ExpectResult compareWithExpected(const CaptureCommand& c, const Frame& image, TerminalFeedback& feedback,
                                 const CancelSignal& cancel)
{
    ExpectResult judged = c.expect->judge(image, c.diff, &cancel);
    feedback.info(fillText(text::kCompared, judged.words));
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
bool printComparison(const std::string& output, nlohmann::json comparison, const StandardStreams& streams,
                     TerminalFeedback& feedback)
{
    comparison["output"] = output.empty() ? nlohmann::json() : nlohmann::json(output);
    std::string reason;
    if (writeStandardOutput(jsonText(comparison), streams, &reason))
        return true;
    feedback.print("tavrin-capture: the comparison could not be written: " + reason);
    return false;
}

// What a run printed as its report, and what it saved.
struct Outcome {
    int status = 0;
    std::vector<std::string> saved;  // files that took their names: kept whatever follows
};

// The picture from a capture file, saved and/or compared.
Outcome pictureFromRaw(const CaptureCommand& c, TerminalFeedback& feedback, const StandardStreams& streams,
                       const CancelSignal& cancel)
{
    Outcome out;
    std::string error;
    const std::optional<RawFrame> frame = loadRawFrame(c.fromRaw, c.profile, &error);
    if (!frame) {
        feedback.print("tavrin-capture: " + error);
        out.status = 1;
        return out;
    }
    std::string why;
    const Frame image = c.indexed && !c.expect ? Frame() : decodeFrame(*frame, &why);
    // A JPEG that does not decode whole is no picture.
    if (c.profile.variableLength() && image.isNull()) {
        feedback.print(fillText("tavrin-capture: %1 holds no whole JPEG: %2", c.fromRaw, why));
        out.status = 1;
        return out;
    }
    if (!c.output.empty()) {
        if (!savePicture(image, *frame, c.output, c.indexed, feedback, cancel)) {
            out.status = 1;
            return out;
        }
        out.saved.push_back(c.output);
        feedback.info(fillText(text::kSavedFromRaw, c.fromRaw, c.output, image.isNull() ? c.profile.width : image.width,
                               image.isNull() ? c.profile.height : image.height));
    }
    if (c.expect) {
        const ExpectResult judged = compareWithExpected(c, image, feedback, cancel);
        if (!judged.diffSaved.empty())
            out.saved.push_back(judged.diffSaved);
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
    std::string report;
    if (c.json)
        report = judged ? checkJson(check, c.port, nlohmann::json{{"expect", judged->json}}) : checkJson(check, c.port);
    else
        report = checkText(check, c.port) + (judged ? fillText(text::kCheckCompared, judged->words) + '\n' : "");
    std::string reason;
    if (writeStandardOutput(report, streams, &reason))
        return true;
    feedback.print("tavrin-capture: the report could not be written: " + reason);
    return false;
}

// The check of a JPEG target: frame after frame, each judged, and the
// frame rate; the last whole frame is what --output and --expect take.
constexpr int kJpegCheckFrames = 5;

Outcome checkJpegFrames(const CaptureCommand& c, CComConnection& link, TerminalFeedback& feedback,
                        const SignalGuard& guard, const StandardStreams& streams)
{
    std::vector<JpegFrameFigures> figures;
    Frame last;
    TargetCheck check = checkJpegTarget(link, {feedback, feedback, feedback, feedback}, captureOptionsOf(c),
                                        kJpegCheckFrames, &figures, &last);
    link.Close();
    Outcome out;
    if (!c.output.empty() && !last.isNull()) {
        std::string error;
        const bool saved = saveScreenImage(last, c.output, &error, &guard.cancel());
        if (saved) {
            out.saved.push_back(c.output);
            feedback.info(fillText(text::kSaved, c.output, last.width, last.height));
        } else {
            feedback.print("tavrin-capture: " + error);
            out.status = 1;
        }
        check.items.push_back(
            {"output.picture", saved ? Verdict::Ok : Verdict::Fault,
             saved ? fillText(text::kCheckSaved, c.output) : fillText(text::kCheckNotSaved, c.output), error});
    }
    std::optional<ExpectResult> judged;
    if (c.expect && !last.isNull() && !guard.cancel().triggered()) {
        judged = compareWithExpected(c, last, feedback, guard.cancel());
        if (!judged->diffSaved.empty())
            out.saved.push_back(judged->diffSaved);
        if (out.status == 0)
            out.status = comparisonStatus(*judged);
    }
    nlohmann::json more = jpegFramesJson(check.profile, figures);
    if (judged)
        more["expect"] = judged->json;
    const std::string report =
        c.json ? checkJson(check, c.port, more)
               : checkText(check, c.port) + (judged ? fillText(text::kCheckCompared, judged->words) + '\n' : "");
    std::string reason;
    if (!writeStandardOutput(report, streams, &reason)) {
        feedback.print("tavrin-capture: the report could not be written: " + reason);
        out.status = 1;
    }
    if (check.verdict() != Verdict::Ok)
        out.status = 1;
    return out;
}

// One capture over the open link, with whatever it keeps besides the
// picture. The port is given back before anything is saved: a save that
// waits (a slow disk, a stalled network folder) never holds the port.
Outcome captureOnce(const CaptureCommand& c, CComConnection& link, TerminalFeedback& feedback, const SignalGuard& guard,
                    const StandardStreams& streams)
{
    if (c.check && c.profile.variableLength())
        return checkJpegFrames(c, link, feedback, guard, streams);
    CaptureOptions options = captureOptionsOf(c);
    // A check of a streaming target also sees how far the next frame's marker is.
    options.findNextSync = c.check;
    // Encoded while the capture waits for the line to prove quiet, and
    // written beside its name on a thread of its own while the port is
    // given back: only a whole capture then gives the file its name. A
    // slow disk never holds the port.
    std::optional<std::vector<std::uint8_t>> encoded;
    std::string encodeError;
    std::string stageError;
    std::future<StagedFile> staging;
    if (!c.output.empty())
        options.prepare = [&](const Frame& picture, const RawFrame& bytes) {
            encoded = encodePicture(picture, bytes, c.output, c.indexed, &encodeError);
            if (encoded)
                staging = stageAside(*encoded, c.output, &stageError);
        };

    // A check reads through the timed port; a plain capture straight from the link.
    std::optional<TimedPort> timed;
    if (c.check)
        timed.emplace(link, link.m_timeouts,
                      [&link] { return SerialPort::driverLineErrors(link.m_hComm.nativeHandle()); });
    CapturePort& port = timed ? static_cast<CapturePort&>(*timed) : link;

    Frame image;
    TransferCounts counts;
    RawFrame frame(c.profile);
    CaptureReport report;
    bool whole = false;
    for (int attempt = 0;; ++attempt) {
        whole = captureScreen(port, image, counts, {feedback, feedback, feedback, feedback}, options, &frame,
                              &report) == CaptureOutcome::Complete;
        if (whole || attempt >= c.retries || !failedOnTheLine(report.end) || guard.caught())
            break;
        feedback.setStatusText(fillText(text::kRetrying, attempt + 2, c.retries + 1));
        // What the failed try staged goes, unnamed.
        if (staging.valid())
            staging.get();
        encoded.reset();
        frame = RawFrame(c.profile);
        report = {};
        options.continueStream = c.profile.streams();
    }
    // Why it failed: what the capture said last (quiet, it was not printed yet).
    if (!whole)
        feedback.printLatestStatus();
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
        if (!c.output.empty()) {
            std::string error = encodeError;
            bool saved = false;
            if (staging.valid()) {
                StagedFile staged = staging.get();
                error = stageError;
                saved = staged && staged.commit(&error, &guard.cancel());
            }
            if (saved) {
                out.saved.push_back(c.output);
                feedback.info(fillText(text::kSaved, c.output, image.width, image.height));
            } else {
                feedback.print("tavrin-capture: " + error);
                out.status = 1;
            }
            if (check)
                check->items.push_back(
                    {"output.picture", saved ? Verdict::Ok : Verdict::Fault,
                     saved ? fillText(text::kCheckSaved, c.output) : fillText(text::kCheckNotSaved, c.output), error});
        }
        if (!c.raw.empty()) {
            if (keepRaw(frame, c.raw, feedback, guard.cancel()))
                out.saved.push_back(c.raw);
            else
                out.status = 1;
        }
        if (c.expect && !guard.cancel().triggered()) {
            judged = compareWithExpected(c, image, feedback, guard.cancel());
            if (!judged->diffSaved.empty())
                out.saved.push_back(judged->diffSaved);
            if (out.status == 0)
                out.status = comparisonStatus(*judged);
            if (!check && c.json && !printComparison(c.output, judged->json, streams, feedback))
                out.status = 1;
        }
    } else {
        out.status = 1;
        if (!c.output.empty())
            feedback.print(fillText(text::kNotCaptured, c.output));
        // --json promises one document: a capture that failed is compared with nothing.
        if (c.expect && c.json && !check) {
            const nlohmann::json none{
                {"expected", c.expect->files().expected}, {"matches", nullptr}, {"error", "no picture was captured"}};
            printComparison(std::string(), none, streams, feedback);
        }
        // Interrupted: the person asked to stop, so nothing more is written.
        if (!interrupted && !c.partial.empty() && savePartial(frame, c.partial, feedback, guard.cancel()))
            out.saved.push_back(c.partial);
        if (!interrupted && !c.raw.empty() && keepRaw(frame, c.raw, feedback, guard.cancel()))
            out.saved.push_back(c.raw);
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

// With a stream, `streamFailure` gets the stream's failure that ended the
// series, which was said.
int captureSeries(const CaptureCommand& c, CComConnection& link, TerminalFeedback& feedback, const SignalGuard& guard,
                  const StandardStreams& streams, FrameStream* stream, std::string* streamFailure)
{
    // Checked with the command line, but a folder may have gone since.
    std::string error;
    std::optional<ShotNames> names, diffNames;
    if (!c.output.empty() && !(names = ShotNames::fromOutput(c.output, &error))) {
        feedback.print("tavrin-capture: " + error);
        return 1;
    }
    if (!c.diff.empty() && !(diffNames = ShotNames::fromOutput(c.diff, &error))) {
        feedback.print("tavrin-capture: " + error);
        return 1;
    }
    SeriesPlan plan{names ? &*names : nullptr, *c.count,
                    std::chrono::milliseconds(std::int64_t(c.intervalSeconds * 1000)), c.stopOnError, c.indexed};
    plan.capture = captureOptionsOf(c);
    plan.expect = c.expect ? &*c.expect : nullptr;
    plan.diffNames = diffNames ? &*diffNames : nullptr;
    plan.retries = c.retries;
    plan.stream = stream;
    plan.streamJpeg = c.streamJpeg;
    const SeriesResult result = runSeries(link, {feedback, feedback, feedback, feedback}, plan, &guard.cancel());
    if (!result.streamFailure.empty())
        feedback.print("tavrin-capture: " + result.streamFailure);
    *streamFailure = result.streamFailure;
    // Quiet, each failure is said now, then the summary; otherwise it was said as it happened.
    const bool wentWrong =
        !result.failed.empty() || !result.differed.empty() || result.portGone || !result.streamFailure.empty();
    if (c.quiet && wentWrong)
        for (const SeriesCapture& each : result.each)
            if (!each.failure.empty())
                feedback.print(each.failure);
    if (wentWrong)
        feedback.print(seriesSummary(result));
    else
        feedback.info(seriesSummary(result));
    int status = result.allSaved() && !result.cancelled ? 0 : 1;
    if (status == 0 && !result.differed.empty())
        status = 3;
    if (c.expect && c.json) {
        // One document for the whole series, also when it was interrupted:
        // every capture in it, in order, a failed one with its reason.
        const nlohmann::json document{{"expected", c.expect->files().expected},
                                      {"captures", seriesCapturesJson(result, c.expect->files())},
                                      {"compared", std::int64_t(result.comparisons.size())},
                                      {"differed", std::int64_t(result.differed.size())},
                                      {"failed", std::int64_t(result.failed.size())}};
        std::string reason;
        if (!writeStandardOutput(jsonText(document), streams, &reason)) {
            feedback.print("tavrin-capture: the comparison could not be written: " + reason);
            status = 1;
        }
    }
    return status;
}

// --stream: opened before the port, so that a name that cannot take it
// costs no capture, and a named pipe waits for its reader without holding
// the port. nullptr when it could not be opened (said).
std::unique_ptr<FrameStream> openStream(const CaptureCommand& c, TerminalFeedback& feedback,
                                        const StandardStreams& streams)
{
    if (c.stream == "-" && streams.closed[1]) {
        feedback.print("tavrin-capture: the stream cannot go to standard output: it was closed when the program "
                       "started");
        return nullptr;
    }
    std::error_code ec;
    if (c.stream != "-" && std::filesystem::is_fifo(pathFromUtf8(c.stream), ec))
        feedback.info(fillText(text::kStreamWaiting, c.stream));
    std::string why;
    auto stream = FrameStream::open(c.stream, c.streamJpeg ? FrameStream::Kind::Jpeg : FrameStream::Kind::Pixels, &why);
    if (!stream)
        feedback.print("tavrin-capture: " + why);
    return stream;
}

// The one line said when no frame reached the stream: what became of its
// file, or that none reached it.
std::string noFrameLine(const FrameStream& stream, bool failed)
{
    std::string reason;
    switch (stream.leftBehind(&reason)) {
    case LeftBehind::FileAsItWas: return fillText(text::kStreamedNoneFileAsItWas, stream.name());
    case LeftBehind::NoFile: return fillText(text::kStreamedNoneNoFile, stream.name());
    case LeftBehind::EmptyFile: return fillText(text::kStreamedNoneEmptyFile, stream.name(), reason);
    case LeftBehind::Stream: break;
    }
    return fillText(failed ? text::kStreamedNoneBeforeFailure : text::kStreamedNone, stream.name());
}

// How long the stream's end may wait without a frame taken before it says
// what it waits for: a reader that keeps up ends it well within this.
constexpr std::chrono::milliseconds kSilentWait(500);

// The stream's last frames written and its end checked, once the port is
// given back. A slow reader is waited for, said once the wait lasts; a
// second signal ends the wait. A failure is said unless it is `said` already.
bool finishStream(FrameStream& stream, TerminalFeedback& feedback, const SignalGuard& guard, const std::string& said)
{
    const bool interrupted = guard.caught() != 0;
    guard.cancel().clear();
    using Clock = std::chrono::steady_clock;
    std::uint64_t taken = stream.framesWritten();
    Clock::time_point lastTaken = Clock::now();
    bool told = false;
    const auto stopWaiting = [&] {
        if (guard.cancel().triggered())
            return true;
        if (told)
            return false;
        if (const std::uint64_t now = stream.framesWritten(); now != taken) {
            taken = now;
            lastTaken = Clock::now();
        } else if (Clock::now() - lastTaken >= kSilentWait) {
            told = true;
            feedback.info(fillText(interrupted ? text::kStreamWaitingForReaderAgain : text::kStreamWaitingForReader,
                                   stream.name(), frameCount(stream.framesWaiting())));
        }
        return false;
    };
    std::string why;
    const bool finished = stream.finish(&why, stopWaiting);
    const std::uint64_t frames = stream.framesWritten();
    if (!finished && why != said)
        feedback.print("tavrin-capture: " + why);
    if (frames == 0)
        feedback.print(noFrameLine(stream, !finished));
    else if (!finished)
        // What the series counted was taken by the stream; what the file
        // holds is what was written whole before it failed.
        feedback.print(fillText(text::kStreamedBeforeFailure, frameCount(frames), stream.name()));
    else
        feedback.info(fillText(text::kStreamedFrames, frameCount(frames), stream.name()));
    return finished;
}

// A port that could not be opened, as a check report: --check --json always
// prints one document.
TargetCheck openFailure(const std::string& why, const TargetProfile& profile)
{
    TargetCheck check;
    check.profile = profile;
    check.portOpened = false;
    check.items.push_back({"port.open", Verdict::Fault, text::kCheckPortNotOpened, why});
    return check;
}

}  // namespace

int runCommand(int argc, char** argv)
{
    keepFreedMemory();
    // Before anything is opened: a closed standard stream must not lend
    // its number to the serial port.
    const StandardStreams streams = ensureStandardStreams();
    // The system's messages (strerror) in the user's language; numbers stay
    // in the C locale's form.
    std::setlocale(LC_CTYPE, "");
#ifdef LC_MESSAGES
    std::setlocale(LC_MESSAGES, "");
#endif

    // Names as UTF-8, on Windows from the wide command line.
    Utf8Arguments args(argc, argv);
    int exitCode = 0;
    const std::optional<CaptureCommand> command = parseCaptureCommand(args.count(), args.values(), &exitCode, streams);
    if (!command)
        return exitCode;
    const CaptureCommand& c = *command;
    if (c.list) {
        if (!c.profileNotice.empty())
            std::fprintf(stderr, "tavrin-capture: %s\n", c.profileNotice.c_str());
        std::string reason;
        const std::string list = c.json ? detectedPortJson(c.profile.baudRate, {}, c.withSimulated)
                                        : detectedPortList(c.profile.baudRate, c.withSimulated);
        if (writeStandardOutput(list + '\n', streams, &reason))
            return 0;
        std::fprintf(stderr, "tavrin-capture: the list could not be written: %s\n", reason.c_str());
        return 1;
    }
    if (c.profiles) {
        std::string reason;
        if (writeStandardOutput(profileList(), streams, &reason))
            return 0;
        std::fprintf(stderr, "tavrin-capture: the list could not be written: %s\n", reason.c_str());
        return 1;
    }

    SignalGuard guard;
    TerminalFeedback feedback(STDERR_FILENO);
    feedback.setQuiet(c.quiet);
    if (!c.saveProfile.empty()) {
        if (!saveProfileFile(c, feedback))
            return 1;
        if (c.profileOnly) {
            feedback.finish(std::chrono::seconds(5));
            return 0;
        }
    }
    // The user's vga.ini is not the target used: said before anything else.
    if (!c.profileNotice.empty())
        feedback.print("tavrin-capture: " + c.profileNotice);
    Outcome outcome;
    bool portless = !c.fromRaw.empty();  // no port was ever opened
    if (!c.fromRaw.empty()) {
        outcome = pictureFromRaw(c, feedback, streams, guard.cancel());
    } else if (std::unique_ptr<FrameStream> stream = c.stream.empty() ? nullptr : openStream(c, feedback, streams);
               !c.stream.empty() && !stream) {
        outcome.status = 1;
        portless = true;  // refused, or a signal ended the wait for a named pipe's reader
    } else {
        CComConnection link(feedback, feedback, c.profile);
        link.setCancelSignal(&guard.cancel());
        std::string streamFailure;  // said by the series
        if (const std::string warning = rateWarning(c.port, c.profile.baudRate); !warning.empty())
            feedback.print(warning);
        link.Open(c.port);
        if (!link.m_bPortReady) {
            const std::string why = whyPortFailed(c.port, link.devicePath(), link.lastError());
            feedback.print(fillText("tavrin-capture: cannot use port %1: %2", c.port, why));
            outcome.status = 1;
            if (c.check && c.json)
                printReport(c, openFailure(why, c.profile), streams, feedback);
        } else if (c.count) {
            outcome.status = captureSeries(c, link, feedback, guard, streams, stream.get(), &streamFailure);
            link.Close();
        } else {
            outcome = captureOnce(c, link, feedback, guard, streams);
        }
        // The port is given back by now.
        if (stream && !finishStream(*stream, feedback, guard, streamFailure))
            outcome.status = 1;
    }
    int status = outcome.status;
    if (const int signal = guard.caught()) {
        const char* name = SignalGuard::name(signal);
        const std::string saved = joinTexts(outcome.saved, ", ");
        // Without a port (--from-raw, a stream that never opened) there is no port to speak of.
        if (portless)
            feedback.print(outcome.saved.empty() ? fillText(text::kInterruptedNoPort, name)
                                                 : fillText(text::kInterruptedAfterSavingNoPort, name, saved));
        else
            feedback.print(outcome.saved.empty() ? fillText(text::kInterrupted, name)
                                                 : fillText(text::kInterruptedAfterSaving, name, saved));
        status = 128 + signal;
    }
    // The port is given back by now; the last lines get a few seconds to
    // reach a slow terminal or pipe, never for ever, and a second signal
    // ends the wait.
    guard.cancel().clear();
    feedback.finish(std::chrono::seconds(5), &guard.cancel());
    return status;
}

int main(int argc, char** argv)
{
    // Memory that ran out (a frame far larger than the machine holds) is a
    // failure in words: caught here, the port is given back on the way.
    try {
        return runCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("tavrin-capture: out of memory\n", stderr);
        return 1;
    }
}
