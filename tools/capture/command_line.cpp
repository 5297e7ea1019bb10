/*
 * Turns the arguments of the capture tool into a CaptureCommand, or into a message and an exit
 * status. parseCaptureCommand joins the target's options with the command's own, settles the
 * target profile first, copies the values into the command and then checks numbers, combinations
 * and file names; the first problem found ends the run. The helpers before it mostly return a text
 * that is empty when nothing is wrong, and the parser puts the option's name in front and reports
 * it as bad usage. Names that a series would write are expanded through ShotNames, so that clashes
 * show before any capture. The order of the checks matters: later ones rely on what earlier ones
 * have refused.
 */
#include "tools/capture/command_line.h"

#include <limits.h>
#ifndef NAME_MAX
#define NAME_MAX 255  // Windows: the longest part of a path, in characters
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "base/strings.h"
#include "base/text_format.h"
#include "base/utf8.h"
#include "export/image_formats.h"
#include "export/indexed_export.h"
#include "link/profile_file.h"
#include "export/safe_file.h"
#include "link/profile_options.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/shot_names.h"
#include "tools/common/exact_name.h"
#include "tools/common/option_parser.h"
#include "tools/common/standard_output.h"

namespace tavrin {
namespace {

// The text --help shows through helpText. The exit statuses it lists are what scripts rely on: the
// parser below sets 0, 1 and 2 itself, so a changed number there has to be changed here too.
constexpr char kDescription[] = "Opens PORT at the target's line rate (3,000,000 baud, 8N1 for the default VGA\n"
                                "target), asks the target for its screen and palette, and saves the picture\n"
                                "(640 x 480 by default) to FILE in the format its extension names\n"
                                "(.bmp, .png, ...). --profile and the target options name any other target. PORT is a "
                                "device path such as /dev/ttyUSB0, a stable name\n"
                                "under /dev/serial/by-id/, or COMn for /dev/ttyS(n-1); without --port, the one\n"
                                "USB serial adapter present is used. The port is given back with the settings\n"
                                "it had, also when interrupted.\n"
                                "\n"
                                "--check times and judges the target's answers and prints a report on standard\n"
                                "output. --count captures again and again over the port opened once.\n"
                                "--from-raw makes the picture from a capture file, without a port.\n"
                                "\n"
                                "--expect compares the picture with a known-good one.\n"
                                "\n"
                                "--stream writes a series' frames, as they arrive, as a video that ffmpeg,\n"
                                "ffplay and GStreamer read: --count 0 --stream - | ffplay -\n"
                                "\n"
                                "Exit status: 0 saved (with --check: and every check ok; with --count: every\n"
                                "capture saved; with --expect: and every picture matched); 1 the port, a\n"
                                "capture, a save, a check or the stream failed; 2 bad usage; 3 with --expect:\n"
                                "every capture was saved, but a picture differs from the expected one; 128+N\n"
                                "interrupted by signal N (the port given back; a file saved before the signal\n"
                                "came is kept and named, any other left untouched).";

// One day, 86400 seconds: the upper bound of both --timeout and --interval.
constexpr double kLongestSeconds = 24 * 3600;
// A time limit shorter than this cannot hold even a request and an answer.
constexpr double kShortestTimeout = 0.1;
// A silence limit under the interval time-out would end answers at every
// pause the port reports.
constexpr double kShortestSilence = 0.05;
// One hour, the upper bound of --silence alone.
constexpr double kLongestSilence = 3600;

// A name longer than the system takes, said as the system says it, before
// anything else is said about the name.
std::string tooLongName(const std::string& path)
{
    // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already too
    // long, while NAME_MAX does not count it, so with 255 a part of 255 bytes passes and one of
    // 256 is refused. Sizes are in bytes: a letter that takes two bytes in UTF-8 counts twice.
    bool tooLong = path.size() >= PATH_MAX;
    for (const std::string& part : splitText(path, '/'))
        tooLong = tooLong || part.size() > NAME_MAX;
    // An empty text means the length is fine, as with the other helpers that return a problem.
    return tooLong ? std::string(std::strerror(ENAMETOOLONG)) : std::string();
}

// The extension of the file a path names: what follows the last dot of its
// last part ("png" for "shots/a.png"; empty for "a" and for "a.").
std::string extensionOf(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // file's name.
    const std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
    // The dot is looked for in the last part only, so the dot of a folder does not count:
    // "shots.d/a" has no extension.
    const std::size_t dot = file.rfind('.');
    // For "a." the start is one past the dot, which is the end of the text; substr allows that and
    // gives an empty string.
    return dot == std::string_view::npos ? std::string() : std::string(file.substr(dot + 1));
}

// False also for a path that does not exist or cannot be looked at, so a false answer does not
// mean that there is a file.
bool isFolder(const std::string& path)
{
    // Takes the error in place of an exception; its value is not looked at, because a failed query
    // already gives false.
    std::error_code ec;
    return std::filesystem::is_directory(pathFromUtf8(path), ec);
}

// How many names of a series' patterns are checked for clashes before the
// port opens; later ones are checked as they are written.
constexpr int kNamesCheckedAhead = 1000;

// The first clash among the names a series would write: a picture and a
// difference picture under one name, or either over the known-good picture
// or the mask. Empty when there is none among the first names.
std::string seriesNameClash(const std::optional<ShotNames>& output, const std::optional<ShotNames>& diff, int count,
                            const std::vector<std::string>& kept)
{
    // A count of 0 runs until interrupted and has no last name, so the full 1000 are checked. A
    // count of 5 checks 5 names, and one of 5000 checks 1000.
    const int last = count == 0 ? kNamesCheckedAhead : std::min(count, kNamesCheckedAhead);
    // Read once, so that both names of each capture are made from the same moment.
    const ShotNames::Time now = std::chrono::system_clock::now();
    for (int k = 1; k <= last; ++k) {
        // A folder gives names made from the time of the capture, which are not known yet; the
        // empty string then stands for "nothing to compare".
        const std::string shot = output && !output->inFolder() ? output->name(k, now) : std::string();
        // No test for a folder here: parseCaptureCommand refuses a folder for --diff with --count
        // before it calls this function.
        const std::string drawn = diff ? diff->name(k, now) : std::string();
        // Both names must be there before sameFile is asked, since an empty one means that no such
        // picture is written.
        if (!shot.empty() && !drawn.empty() && sameFile(shot, drawn))
            return fillText("--output and --diff both name %1 (capture %2); give each names of its own", shot, k);
        // The kept files are only read, so both kinds of picture are held against each of them.
        // Two kept files being the same is no clash and is not looked for.
        for (const std::string& file : kept)
            for (const std::string* name : {&shot, &drawn})
                if (!name->empty() && sameFile(*name, file))
                    return fillText("%1 would be written as capture %2's picture, and it is the known-good "
                                    "picture or the mask, which is never written; give other names",
                                    *name, k);
    }
    return {};
}

// What is wrong with --stream and --stream-jpeg as given; empty when nothing is.
std::string streamProblem(const CaptureCommand& c)
{
    // Called once --expect has been loaded, because the table below takes names from c.expect, and
    // before the checks of --output and --diff for a series, so those two may still be unusable
    // here.
    if (c.stream.empty())
        return {};
    // Tests whether --count was given, not its value: --count 0 passes.
    if (!c.count)
        return "--stream writes a series' frames and needs --count (0: until interrupted)";
    // Standard output carries the stream, and nothing else may go there.
    if (c.stream == "-" && c.json)
        return "--stream - and --json would both write to standard output; stream to a file or a named pipe, "
               "or leave out --json";
    if (c.streamJpeg && c.profile.format != PixelFormat::Jpeg)
        return fillText("--stream-jpeg passes a JPEG target's frames through as they arrived, and this target "
                        "sends %1 frames, no JPEG; without --stream-jpeg, --stream keeps every pixel",
                        pixelFormatName(c.profile.format));
    // For standard output the "-" is no file name, so the length, folder and same-file checks do
    // not apply.
    if (c.stream == "-")
        return {};
    if (const std::string problem = tooLongName(c.stream); !problem.empty())
        return "--stream: " + problem;
    // The trailing slash catches a folder that does not exist yet, which isFolder would miss.
    // back() needs a text that is not empty, which the first test of this function makes sure of.
    if (isFolder(c.stream) || c.stream.back() == '/')
        return fillText("--stream \"%1\" is a folder; name a file, a named pipe, or - for standard output", c.stream);
    // The stream empties its file: never one the run reads or writes otherwise.
    const ShotNames::Time now = std::chrono::system_clock::now();
    // Filled but not reported: a pattern that ShotNames cannot use gives no name here and is
    // passed over, and the checks for --count in parseCaptureCommand then refuse it with its own
    // message.
    std::string error;
    const auto shots = c.output.empty() ? std::nullopt : ShotNames::fromOutput(c.output, &error);
    const auto drawn = c.diff.empty() ? std::nullopt : ShotNames::fromOutput(c.diff, &error);
    // Each file the run reads or writes besides the stream, with the option to name in the
    // message. A pattern is represented by the name of its first capture, and a folder or an
    // option left out by an empty name, which the loop skips.
    const struct {
        const char* option;
        std::string name;
    } others[] = {
        {"--output", shots && !shots->inFolder() ? shots->name(1, now) : std::string()},
        {"--diff", drawn ? drawn->name(1, now) : std::string()},
        {"--expect", c.expect ? c.expect->files().expected : std::string()},
        {"--mask", c.expect ? c.expect->files().mask : std::string()},
        {"--save-profile", c.saveProfile},
    };
    for (const auto& other : others)
        if (!other.name.empty() && sameFile(c.stream, other.name))
            return fillText("--stream and %1 name the same file (%2); give each a file of its own", other.option,
                            other.name);
    return {};
}

// The command's own options, after the target's.
std::vector<OptionSpec> commandOptions()
{
    // Each entry holds the short letter (0 for none), the long name, the name of the value (empty
    // for a plain switch) and the help text. An entry only makes an option known:
    // parseCaptureCommand has to read it as well. Defaults and ranges in the texts are plain
    // words, such as the 1 second of --silence, and must be kept in step with the checks there.
    return {
        {'p', "port", "PORT", "The serial port the target is on."},
        {'o', "output", "FILE",
         "Where to save the picture; an existing FILE is replaced only when the new one is complete. With "
         "--count: a name with one counter (shot-%03d.png), or a folder for tavrin-YYYYMMDD-HHMMSS.png names."},
        {0, "timeout", "SECONDS",
         "Give up when the whole capture takes longer than SECONDS (default: no limit; a silent line ends a "
         "capture, see --silence and --first-byte)."},
        {0, "silence", "SECONDS",
         "Give up on an answer when the line stays silent for SECONDS (default 1) after its latest byte. "
         "Shorter pauses are waited out: the capture reads on where the answer paused. The first byte has "
         "its own wait (--first-byte, default 6.5)."},
        {0, "check", "",
         "Check the target: time and judge its answers, and print a report on standard output, "
         "instead of (or with --output, besides) saving a picture. Exit 0 only when every check is ok."},
        {0, "json", "",
         "With --check or --expect: print the report or the comparison as one JSON document on standard "
         "output. With --list: the ports as a JSON array."},
        {0, "partial", "FILE",
         "When a capture breaks off, save what arrived as a picture; what never came is striped "
         "magenta and black."},
        {0, "raw", "FILE",
         "Also keep the bytes as received: the 307,200 screen bytes, then the 1,024 palette bytes. Of a "
         "broken capture, the bytes that arrived."},
        {0, "from-raw", "FILE",
         "Make the picture from a capture file (see --raw) instead of a port; needs --output or --expect."},
        {0, "indexed", "",
         "Save an 8-bit indexed PNG or BMP: the pixels are the target's palette indices, the colour "
         "table is its palette."},
        {0, "count", "N", "Capture N times over the port opened once (0: until interrupted)."},
        {0, "interval", "SECONDS",
         "With --count: SECONDS from the start of one capture to the next (default 0: back to back)."},
        {0, "stop-on-error", "",
         "With --count: end the series at the first failure (with --expect, also at the first picture that "
         "differs)."},
        {0, "retries", "N",
         "Try a capture that failed on the line (the target fell silent, sent too much, a line error, a torn "
         "frame) up to N more times, saying each retry (0 to 100; default 0). Never with --check, which judges "
         "the first try."},
        {0, "stream", "FILE",
         "With --count: write every frame, as it arrives, to FILE as a video stream (Matroska, every pixel "
         "kept) that ffmpeg, ffplay and GStreamer read: a file, a named pipe, or - for standard output "
         "(| ffplay -). --output then becomes optional."},
        {0, "stream-jpeg", "",
         "With --stream and a JPEG target: each frame's JPEG, exactly as it arrived (MJPEG), instead of its "
         "pixels."},
        {'q', "quiet", "", "Print nothing but errors (on standard error); the exit status tells the rest."},
        {0, "save-profile", "FILE",
         "Write the target the options describe (--profile and the target options) to the profile file FILE, "
         "named by FILE's name; then go on with the capture, if one is asked for, or exit."},
        {0, "list", "",
         "List the serial ports found, with their adapters, drivers and the highest rate each is judged to "
         "carry, and exit."},
        {0, "with-simulated", "",
         "With --list: also the pseudo-terminals the simulated target (tavrin-target) serves now."},
        {0, "profiles", "", "List the named target profiles (the user's and those shipped), and exit."},
        {0, "expect", "FILE",
         "Compare the captured picture with FILE (a PNG, BMP, PPM, PGM, TIFF or JPEG picture the size of the "
         "target's frame): print how many pixels differ, the largest channel difference and where; exit 3 when "
         "they differ."},
        {0, "tolerance", "N",
         "With --expect: a pixel matches when no channel (red, green, blue) differs by more than N "
         "(0 to 255; default 0)."},
        {0, "mask", "FILE",
         "With --expect: leave out the pixels where FILE, a picture of the frame's size, is black (a clock, "
         "a counter)."},
        {0, "diff", "FILE",
         "With --expect: when the pictures differ, save a picture of the differences to FILE (the capture "
         "dimmed, differing pixels magenta, their bounding box yellow). With --count: a name with a counter."},
        // As every program of the kind lists them; --help-all is taken and
        // changes nothing.
        {'h', "help", "", "Displays help on commandline options."},
        {0, "help-all", "", "Displays the same help as --help."},
        {'v', "version", "", "Displays version information."},
    };
}

// A whole number from `least` to `most`, as the user may write one: white
// space around it, a minus before a zero, no plus sign.
std::optional<int> wholeNumber(const std::string& text, int least, int most)
{
    // Refused before the number is parsed. The emptiness test comes first because front() must not
    // be called on an empty string.
    if (!text.empty() && text.front() == '+')
        return std::nullopt;
    const std::optional<std::int64_t> n = parseInteger(trimmed(text));
    // Compared as a 64-bit number, before the conversion to int: 4294967296 is refused here, where
    // a conversion first would have turned it into 0.
    if (!n || *n < least || *n > most)
        return std::nullopt;
    return int(*n);
}

}  // namespace

// Returns the command to carry out, or nothing, with *exitCode set to the status to leave with. On
// success *exitCode is not touched, so the caller must look at the result first. exitCode is
// written without a null test and has to point to an int. The streams are used only for the text
// of --help and --version.
std::optional<CaptureCommand> parseCaptureCommand(int argc, char** argv, int* exitCode, const StandardStreams& streams)
{
    const ProfileOptions target;
    std::vector<OptionSpec> options;
    for (const OptionText& o : target.options())
        options.push_back({0, o.name, o.valueName, o.help});
    // The list is a fresh one that lives as long as the loop, so its entries can be moved out
    // instead of copied.
    for (OptionSpec& o : commandOptions())
        options.push_back(std::move(o));
    // The error and where to look, not the whole help: it would scroll the
    // error away.
    auto usageError = [&](const std::string& what) -> std::optional<CaptureCommand> {
        // Messages go to standard error, which keeps standard output free for a report, JSON or
        // the stream.
        std::fprintf(stderr, "tavrin-capture: %s\n%s\n", what.c_str(), usageHint("tavrin-capture").c_str());
        *exitCode = 2;
        // The empty result lets each check below be a single return of usageError, with status and
        // message set in one place.
        return std::nullopt;
    };
    // For two options that exclude each other: refused("--retries", "--check") says "--retries
    // cannot go with --check".
    auto refused = [&](const char* option, const char* with) {
        return usageError(fillText("%1 cannot go with %2", option, with));
    };

    // An error in the options comes before --help and --version, so a mistyped option next to
    // --help is still bad usage.
    const ParsedOptions parser = parseOptions(argc, argv, options);
    if (!parser.error.empty())
        return usageError(parser.error);
    // With both given, the help is shown.
    if (parser.isSet("help") || parser.isSet("version")) {
        // Laid out only when it is shown: it costs a third of a start of --version.
        const std::string text = parser.isSet("help")
                                     ? helpText(argc > 0 ? argv[0] : "tavrin-capture", kDescription, options)
                                     : std::string("tavrin-capture " TAVRIN_VERSION "\n");
        // The text is all such a run is asked for, so failing to write it, as on a full disk,
        // makes the status 1 and not 0.
        std::string reason;
        *exitCode = writeStandardOutput(text, streams, &reason) ? 0 : 1;
        if (*exitCode)
            std::fprintf(stderr, "tavrin-capture: could not write to standard output: %s\n", reason.c_str());
        return std::nullopt;
    }
    // Looked at only after --help and --version, which are answered even with a stray argument
    // beside them.
    if (!parser.positional.empty())
        return usageError("unexpected argument: " + parser.positional.front());

    CaptureCommand c;
    // The target first: a bad profile or value is refused before anything
    // else is looked at, and long before a port opens.
    GivenOptions given;
    // Only options that were given enter the map; one left out is absent, not present with an
    // empty value.
    for (const OptionText& o : target.options())
        if (parser.isSet(o.name))
            given[o.name] = parser.value(o.name);
    std::string profileError;
    // The notice is stored in the command and not printed here, so printing it is left to the
    // caller.
    const std::optional<TargetProfile> profile = target.profile(given, &profileError, &c.profileNotice);
    if (!profile)
        return usageError(profileError);
    c.profile = *profile;
    // Comes after the target is settled, so a bad --profile is refused even here, but before the
    // other options are read: a --port beside --profiles has no effect.
    if (parser.isSet("profiles")) {
        c.profiles = true;
        return c;
    }
    if (parser.isSet("with-simulated") && !parser.isSet("list"))
        return usageError("--with-simulated needs --list");
    // Returns ahead of the rule that --json needs --check or --expect, which is what allows --list
    // --json.
    if (parser.isSet("list")) {
        c.list = true;
        c.json = parser.isSet("json");
        c.withSimulated = parser.isSet("with-simulated");
        return c;
    }
    // From here on an empty string in the command means that the option was not given. Where an
    // empty value has to be told apart from that, the code asks isSet.
    c.port = parser.value("port");
    c.output = parser.value("output");
    c.partial = parser.value("partial");
    c.raw = parser.value("raw");
    c.fromRaw = parser.value("from-raw");
    c.check = parser.isSet("check");
    c.json = parser.isSet("json");
    c.indexed = parser.isSet("indexed");
    c.stopOnError = parser.isSet("stop-on-error");
    c.diff = parser.value("diff");
    c.quiet = parser.isSet("quiet");
    c.saveProfile = parser.value("save-profile");
    c.stream = parser.value("stream");
    c.streamJpeg = parser.isSet("stream-jpeg");
    // An empty value would look the same as no --stream at all and be dropped silently, so isSet
    // is asked as well.
    if (parser.isSet("stream") && c.stream.empty())
        return usageError("--stream needs a file's name, a named pipe's, or - for standard output");
    if (c.streamJpeg && c.stream.empty())
        return usageError("--stream-jpeg needs --stream");
    if (parser.isSet("save-profile") && c.saveProfile.empty())
        return usageError("--save-profile needs the name of the profile file to write");
    // Without the option, c.retries keeps the value CaptureCommand starts with.
    if (parser.isSet("retries")) {
        const std::optional<int> n = wholeNumber(parser.value("retries"), 0, kMostRetries);
        if (!n)
            return usageError(
                fillText("--retries needs a whole number from 0 to %1, not \"%2\"", kMostRetries, parser.value("retries")));
        c.retries = *n;
        if (c.check)
            return refused("--retries", "--check");
    }

    // Kept apart from the number, so that a limit the user typed can be told from the default left
    // in timeoutSeconds.
    c.timeoutGiven = parser.isSet("timeout");
    // Every number finite and within its range: "nan", "inf" and 1e-9 are
    // refused with the range in words.
    const struct {
        const char* option;
        // Refers to a field of c, so the loop stores the number straight into the command.
        double& value;
        double least, most;
        const char* byDefault;  // taken when the option is left out; nullptr: nothing
    } spans[] = {
        {"timeout", c.timeoutSeconds, kShortestTimeout, kLongestSeconds, nullptr},
        {"silence", c.silenceSeconds, kShortestSilence, kLongestSilence, "1"},
        {"interval", c.intervalSeconds, 0, kLongestSeconds, nullptr},
    };
    for (const auto& span : spans) {
        // An option left out that has no default text here leaves its field as CaptureCommand set
        // it.
        if (!parser.isSet(span.option) && !span.byDefault)
            continue;
        // The default goes through the same parsing and range check as a typed value, so "1" for
        // --silence must itself lie between 0.05 and 3600.
        const std::string text = parser.isSet(span.option) ? parser.value(span.option) : span.byDefault;
        const std::optional<double> v = parseDecimal(trimmed(text));
        // A NaN compares false with both bounds and would slip through the range test, so isfinite
        // has to catch it.
        if (!v || !std::isfinite(*v) || *v < span.least || *v > span.most)
            return usageError(fillText("--%1 needs a number of seconds from %2 to %3, not \"%4\"", span.option,
                                       span.least, span.most, text));
        span.value = *v;
    }
    if (parser.isSet("count")) {
        // 0 is allowed and means until interrupted. c.count is an optional, which keeps 0 apart
        // from no --count.
        const std::optional<int> n = wholeNumber(parser.value("count"), 0, std::numeric_limits<int>::max());
        if (!n)
            return usageError(fillText("--count needs a whole number from 0 to %1 (0: until interrupted), not "
                                       "\"%2\"",
                                       std::numeric_limits<int>::max(), parser.value("count")));
        c.count = *n;
    }

    const std::string expectName = parser.value("expect"), maskName = parser.value("mask");
    // Done before the code below treats these texts as file names, for instance in isFolder, which
    // converts them from UTF-8. Empty ones are options left out.
    for (const std::string* name : std::initializer_list<const std::string*>{
             &c.port, &c.output, &c.partial, &c.raw, &c.fromRaw, &c.diff, &expectName, &maskName, &c.stream})
        if (!name->empty() && !isValidUtf8(*name))
            return usageError(notUtf8Refusal(*name));

    if (!parser.isSet("expect"))
        for (const char* o : {"tolerance", "mask", "diff"})
            if (parser.isSet(o))
                return usageError(fillText("--%1 needs --expect", o));
    if (c.json && !c.check && !parser.isSet("expect"))
        return usageError("--json needs --check or --expect");
    if (!c.count && parser.isSet("interval"))
        return usageError("--interval needs --count");
    if (!c.count && c.stopOnError)
        return usageError("--stop-on-error needs --count");

    // The text built for refused is a temporary that lives until the whole return expression has
    // been evaluated, so its c_str() stays valid during the call.
    if (parser.isSet("from-raw")) {
        // No port: a file in, a picture out.
        for (const char* o : {"port", "check", "partial", "raw", "count", "stream"})
            if (parser.isSet(o))
                return refused("--from-raw", ("--" + std::string(o)).c_str());
        // A comparison is a result too, so --expect can stand in for --output.
        if (c.output.empty() && !parser.isSet("expect"))
            return usageError("--from-raw needs --output (or --expect)");
    } else if (!c.saveProfile.empty() && c.port.empty() && c.output.empty() && !c.check && !parser.isSet("expect") &&
               !c.count) {
        // The profile alone: no port, no capture.
        c.profileOnly = true;
    } else {
        // The adapter is looked up only now, when a port is really needed: --from-raw and a run
        // that only saves a profile never come here.
        if (c.port.empty()) {
            // Left out: the one USB adapter there is.
            std::string why;
            // An empty answer means that there was no single adapter to choose; the reason in why
            // becomes the usage error.
            c.port = onlyUsbAdapter(&why);
            if (c.port.empty())
                return usageError(why);
        }
        // A run must have at least one result. --stream counts as one, and streamProblem later
        // makes sure that it comes with --count.
        if (c.output.empty() && !c.check && !parser.isSet("expect") && c.stream.empty())
            return usageError("--output is required (or --check, or --expect)");
    }
    if (parser.isSet("expect")) {
        ExpectFiles files{expectName, maskName, 0};
        if (parser.isSet("tolerance")) {
            // 255 is the largest difference two 8-bit channel values can have, so that tolerance
            // accepts any pixel.
            const std::optional<int> n = wholeNumber(parser.value("tolerance"), 0, 255);
            if (!n)
                return usageError(
                    fillText("--tolerance needs a whole number from 0 to 255, not \"%1\"", parser.value("tolerance")));
            files.tolerance = *n;
        }
        // Read now: a missing or wrongly sized picture costs no capture.
        std::string error;
        // Tells a failure of the machine, which ends with status 1, from a wrong file or option,
        // which is bad usage and ends with 2.
        bool machineFault = false;
        c.expect = Expectation::load(files, c.profile, &error, &machineFault);
        if (!c.expect && machineFault) {
            std::fprintf(stderr, "tavrin-capture: %s\n", error.c_str());
            *exitCode = 1;
            // Does not go through usageError, which would set the status to 2 and point to the
            // help.
            return std::nullopt;
        }
        if (!c.expect)
            return usageError(error);
    }

    // Has to follow the loading of --expect, since it compares the stream with the names of the
    // files held there.
    if (const std::string problem = streamProblem(c); !problem.empty())
        return usageError(problem);

    if (!c.partial.empty() && c.profile.variableLength())
        return usageError("--partial shows a frame of fixed size as far as it came; a broken JPEG is no picture (--raw "
                          "keeps its bytes)");
    if (c.indexed && !c.profile.indexed())
        return usageError(fillText("--indexed keeps the target's palette indices, and a %1 frame has none; it "
                                   "works with indexed8 and indexed4 targets",
                                   pixelFormatName(c.profile.format)));
    // Entered for --count 0 too. The checks in this block work on names that ShotNames makes from
    // the pattern, because the pattern itself is not the name of a file.
    if (c.count) {
        // Every capture of a series is a picture under its own name.
        for (const char* o : {"check", "partial", "raw"})
            if (parser.isSet(o))
                return refused("--count", ("--" + std::string(o)).c_str());
        std::string error;
        if (!c.output.empty()) {
            if (const std::string problem = tooLongName(c.output); !problem.empty())
                return usageError("--output: " + problem);
            const auto names = ShotNames::fromOutput(c.output, &error);
            if (!names)
                return usageError(error);
            // Tested before the format, so that a name such as shot-%03d gets a message about the
            // missing extension.
            if (extensionOf(names->formatName()).empty())
                return usageError(fillText("--output \"%1\" has no extension, so no picture format is known "
                                           "for it; end it in one, such as .png or .bmp",
                                           c.output));
            // Skipped for --indexed, where savesIndexed below decides, since it allows fewer
            // formats.
            if (const std::string problem = pictureFormatProblem(names->formatName()); !c.indexed && !problem.empty())
                return usageError("--output: " + problem);
            // Tries a real name, that of capture 1 at this moment, in place of the pattern.
            if (const std::string problem = outputNameProblem(names->name(1, std::chrono::system_clock::now()));
                !problem.empty())
                return usageError("--output: " + problem);
            if (c.indexed && !savesIndexed(names->formatName()))
                return usageError(fillText("--indexed saves .png or .bmp; --output \"%1\" names neither", c.output));
        } else if (c.indexed) {
            return usageError("--indexed needs --output");
        }
        if (!c.diff.empty()) {
            if (const std::string problem = tooLongName(c.diff); !problem.empty())
                return usageError("--diff: " + problem);
            const auto diffNames = ShotNames::fromOutput(c.diff, &error);
            // ShotNames accepts a folder, as --output may name one, so a folder has to be turned
            // away here. seriesNameClash counts on that.
            if (!diffNames || diffNames->inFolder())
                return usageError(fillText("with --count, --diff needs a name with one counter, such as "
                                           "diff-%03d.png, not \"%1\"",
                                           c.diff));
            if (const std::string problem = pictureFormatProblem(diffNames->formatName()); !problem.empty())
                return usageError("--diff: " + problem);
            if (const std::string problem = outputNameProblem(diffNames->name(1, ShotNames::Time())); !problem.empty())
                return usageError("--diff: " + problem);
        }
        // Without --expect there is no --diff and no known-good picture or mask, so there is
        // nothing to clash with.
        if (c.expect) {
            // Parsed again because the earlier results were local to their blocks; both texts have
            // already passed, so this step finds no new error.
            const auto shots = c.output.empty() ? std::nullopt : ShotNames::fromOutput(c.output, &error);
            const auto drawn = c.diff.empty() ? std::nullopt : ShotNames::fromOutput(c.diff, &error);
            std::vector<std::string> kept{expectName};
            if (!maskName.empty())
                kept.push_back(maskName);
            if (const std::string clash = seriesNameClash(shots, drawn, *c.count, kept); !clash.empty())
                return usageError(clash);
        }
    } else if (c.indexed && !c.output.empty() && !savesIndexed(c.output)) {
        return usageError(fillText("--indexed saves .png or .bmp; --output \"%1\" names neither", c.output));
    } else if (c.indexed && c.output.empty()) {
        return usageError("--indexed needs --output");
    }
    // A name that cannot become a picture or a file is bad usage, found
    // before the port is opened and a whole capture is read for nothing.
    if (!c.count && !c.output.empty()) {
        // The length comes first, so an overlong name gets the system's own message and not one
        // from a later check.
        if (const std::string problem = tooLongName(c.output); !problem.empty())
            return usageError("--output: " + problem);
        if (isFolder(c.output) || c.output.back() == '/')
            return usageError(fillText("--output \"%1\" is a folder; name a file (a folder takes pictures "
                                       "only with --count)",
                                       c.output));
        // Left out for --indexed, whose formats were checked in the branches above.
        if (const std::string problem = pictureFormatProblem(c.output); !c.indexed && !problem.empty())
            return usageError("--output: " + problem);
        if (const std::string problem = outputNameProblem(c.output); !problem.empty())
            return usageError("--output: " + problem);
    }
    for (const char* o : {"partial", "raw", "diff"}) {
        const std::string name = parser.value(o);
        const bool isDiff = std::strcmp(o, "diff") == 0;
        // With --count, --diff is a pattern and has been checked in the block for series.
        if (name.empty() || (isDiff && c.count))
            continue;
        // Each further check runs only while no problem is known, so the message names the first
        // one.
        std::string problem = tooLongName(name);
        if (problem.empty())
            problem = outputNameProblem(name);
        // A raw file holds plain bytes and may have any extension or none.
        if (problem.empty() && std::strcmp(o, "raw") != 0)
            problem = pictureFormatProblem(name);
        if (!problem.empty())
            return usageError(fillText("--%1: %2", o, problem));
    }
    // Two outputs that are one file: the second written would replace the
    // first, or a picture would hold raw bytes. By name or through links.
    const struct {
        const char* option;
        // Points at the command's own texts, so an option left out appears as an empty string and
        // is skipped below.
        const std::string* name;
        bool written;  // false: only read, as the known-good picture, which no output may replace
    } outputs[] = {{"--output", &c.output, true}, {"--partial", &c.partial, true},   {"--raw", &c.raw, true},
                   {"--diff", &c.diff, true},     {"--from-raw", &c.fromRaw, false}, {"--expect", &expectName, false},
                   {"--mask", &maskName, false},  {"--save-profile", &c.saveProfile, true}};
    // Starting j at i + 1 takes each pair once and never an entry with itself. At least one of the
    // two must be written: --diff over --expect is refused, while --expect and --mask may be one
    // file. With --count the names are patterns, so the loop leaves them alone. sameFile is asked
    // last, after the cheaper tests.
    for (std::size_t i = 0; i < std::size(outputs); ++i)
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (!outputs[i].name->empty() && !outputs[j].name->empty() && (outputs[i].written || outputs[j].written) &&
                !c.count && sameFile(*outputs[i].name, *outputs[j].name))
                return usageError(fillText("%1 and %2 name the same file (%3); give each a file of its own",
                                           outputs[i].option, outputs[j].option, *outputs[j].name));
    // The profile file must read back as the target it holds: its name
    // comes from the file's name, which a profile's name may not be.
    if (!c.saveProfile.empty()) {
        // Stays empty when the name itself is empty, because the parse is then not tried; the
        // message leaves out the brackets in that case.
        std::string why;
        const TargetProfile kept = profileToSave(c.profile, c.saveProfile);
        // Builds the file's text and parses it back in memory; nothing is written to disk here.
        if (kept.name.empty() || !parseProfileText(profileText(kept), c.saveProfile, &why))
            return usageError(fillText("--save-profile %1: the file's name would name the profile \"%2\", which a "
                                       "profile file cannot hold%3; give the file a plain name such as board.ini",
                                       c.saveProfile, kept.name, why.empty() ? std::string() : " (" + why + ")"));
    }
    return c;
}

// Returns a copy named after the file and leaves the caller's profile as it is. The check in
// parseCaptureCommand looks at the result of this function, so it holds only for a profile file
// written from the same result.
TargetProfile profileToSave(const TargetProfile& profile, const std::string& file)
{
    TargetProfile kept = profile;
    kept.name = profileNameOf(file);
    return kept;
}

}  // namespace tavrin
