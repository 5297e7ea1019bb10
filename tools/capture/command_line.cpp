#include "tools/capture/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <limits.h>
#ifndef NAME_MAX
#define NAME_MAX 255  // Windows: the longest part of a path, in characters
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "export/image_formats.h"
#include "export/indexed_export.h"
#include "export/safe_file.h"
#include "link/profile_options.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/shot_names.h"
#include "tools/common/exact_name.h"
#include "tools/common/standard_output.h"

namespace tavrin {
namespace {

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
                                "Exit status: 0 saved (with --check: and every check ok; with --count: every\n"
                                "capture saved; with --expect: and every picture matched); 1 the port, a\n"
                                "capture, a save or a check failed; 2 bad usage; 3 with --expect: every capture\n"
                                "was saved, but a picture differs from the expected one; 128+N interrupted by\n"
                                "signal N (the port given back; a file saved before the signal came is kept and\n"
                                "named, any other left untouched).";

constexpr double kLongestSeconds = 24 * 3600;
// A time limit shorter than this cannot hold even a request and an answer.
constexpr double kShortestTimeout = 0.1;
// A silence limit under the interval time-out would end answers at every
// pause the port reports.
constexpr double kShortestSilence = 0.05;
constexpr double kLongestSilence = 3600;

struct Named {
    const QCommandLineOption* option;
    const char* name;
};

// A name longer than the system takes, said as the system says it, before
// anything else is said about the name.
QString tooLongName(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    bool tooLong = name.size() >= PATH_MAX;
    for (const QByteArray& part : name.split('/'))
        tooLong = tooLong || part.size() > NAME_MAX;
    return tooLong ? QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)) : QString();
}

// How many names of a series' patterns are checked for clashes before the
// port opens; later ones are checked as they are written.
constexpr int kNamesCheckedAhead = 1000;

// The first clash among the names a series would write: a picture and a
// difference picture under one name, or either over the known-good picture
// or the mask. Empty when there is none among the first names.
QString seriesNameClash(const std::optional<ShotNames>& output, const std::optional<ShotNames>& diff, int count,
                        const QStringList& kept)
{
    const int last = count == 0 ? kNamesCheckedAhead : std::min(count, kNamesCheckedAhead);
    const QDateTime now = QDateTime::currentDateTime();
    for (int k = 1; k <= last; ++k) {
        const QString shot = output && !output->inFolder() ? output->name(k, now) : QString();
        const QString drawn = diff ? diff->name(k, now) : QString();
        if (!shot.isEmpty() && !drawn.isEmpty() && sameFile(shot, drawn))
            return QStringLiteral("--output and --diff both name %1 (capture %2); give each names of its own")
                .arg(shot)
                .arg(k);
        for (const QString& file : kept)
            for (const QString* name : {&shot, &drawn})
                if (!name->isEmpty() && sameFile(*name, file))
                    return QStringLiteral("%1 would be written as capture %2's picture, and it is the known-good "
                                          "picture or the mask, which is never written; give other names")
                        .arg(*name)
                        .arg(k);
    }
    return {};
}

}  // namespace

std::optional<CaptureCommand> parseCaptureCommand(int argc, char** argv, int* exitCode, const StandardStreams& streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption port({"p", "port"}, "The serial port the target is on.", "PORT");
    const QCommandLineOption output(
        {"o", "output"},
        "Where to save the picture; an existing FILE is replaced only when the new one is complete. With "
        "--count: a name with one counter (shot-%03d.png), or a folder for tavrin-YYYYMMDD-HHMMSS.png names.",
        "FILE");
    const QCommandLineOption timeout(
        "timeout",
        "Give up when the whole capture takes longer than SECONDS (default: no limit; a silent line ends a "
        "capture, see --silence and --first-byte).",
        "SECONDS");
    const QCommandLineOption silence(
        "silence",
        "Give up on an answer when the line stays silent for SECONDS (default 1) after its latest byte. "
        "Shorter pauses are waited out: the capture reads on where the answer paused. The first byte has "
        "its own wait (--first-byte, default 6.5).",
        "SECONDS", "1");
    const QCommandLineOption check(
        "check", "Check the target: time and judge its answers, and print a report on standard output, "
                 "instead of (or with --output, besides) saving a picture. Exit 0 only when every check is ok.");
    const QCommandLineOption json(
        "json", "With --check or --expect: print the report or the comparison as one JSON document on standard "
                "output.");
    const QCommandLineOption expect(
        "expect",
        "Compare the captured picture with FILE (a PNG, BMP, PPM, PGM, TIFF or JPEG picture the size of the target's "
        "frame): "
        "print how many pixels differ, the largest channel difference and where; exit 3 when they differ.",
        "FILE");
    const QCommandLineOption tolerance(
        "tolerance",
        "With --expect: a pixel matches when no channel (red, green, blue) differs by more than N "
        "(0 to 255; default 0).",
        "N");
    const QCommandLineOption mask(
        "mask",
        "With --expect: leave out the pixels where FILE, a picture of the frame's size, is black (a clock, "
        "a counter).",
        "FILE");
    const QCommandLineOption diff(
        "diff",
        "With --expect: when the pictures differ, save a picture of the differences to FILE (the capture "
        "dimmed, differing pixels magenta, their bounding box yellow). With --count: a name with a counter.",
        "FILE");
    const QCommandLineOption partial(
        "partial",
        "When a capture breaks off, save what arrived as a picture; what never came is striped "
        "magenta and black.",
        "FILE");
    const QCommandLineOption raw(
        "raw",
        "Also keep the bytes as received: the 307,200 screen bytes, then the 1,024 palette bytes. Of a "
        "broken capture, the bytes that arrived.",
        "FILE");
    const QCommandLineOption fromRaw(
        "from-raw", "Make the picture from a capture file (see --raw) instead of a port; needs --output or --expect.",
        "FILE");
    const QCommandLineOption indexed(
        "indexed", "Save an 8-bit indexed PNG or BMP: the pixels are the target's palette indices, the colour "
                   "table is its palette.");
    const QCommandLineOption count("count", "Capture N times over the port opened once (0: until interrupted).", "N");
    const QCommandLineOption interval(
        "interval", "With --count: SECONDS from the start of one capture to the next (default 0: back to back).",
        "SECONDS");
    const QCommandLineOption stopOnError(
        "stop-on-error",
        "With --count: end the series at the first failure (with --expect, also at the first picture that differs).");
    const QCommandLineOption list("list", "List the serial ports found, with their adapters, and exit.");
    const QCommandLineOption profiles("profiles",
                                      "List the named target profiles (the user's and those shipped), and exit.");
    const ProfileOptions target;
    target.addTo(parser);
    for (const auto* o : {&port, &output, &timeout, &silence, &check, &json, &partial, &raw, &fromRaw, &indexed, &count,
                          &interval, &stopOnError, &list, &profiles, &expect, &tolerance, &mask, &diff})
        parser.addOption(*o);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    auto usageError = [&](const QString& what) -> std::optional<CaptureCommand> {
        std::fprintf(stderr, "tavrin-capture: %s\n\n%s", what.toLocal8Bit().constData(),
                     parser.helpText().toLocal8Bit().constData());
        *exitCode = 2;
        return std::nullopt;
    };
    auto refused = [&](const char* option, const char* with) {
        return usageError(
            QStringLiteral("%1 cannot go with %2").arg(QString::fromLatin1(option), QString::fromLatin1(with)));
    };

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help) || parser.isSet(version)) {
        const QByteArray text =
            parser.isSet(help) ? parser.helpText().toLocal8Bit() : QByteArray("tavrin-capture " TAVRIN_VERSION "\n");
        QString reason;
        *exitCode = writeStandardOutput(text, streams, &reason) ? 0 : 1;
        if (*exitCode)
            std::fprintf(stderr, "tavrin-capture: could not write to standard output: %s\n",
                         reason.toLocal8Bit().constData());
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    CaptureCommand c;
    // The target first: a bad profile or value is refused before anything
    // else is looked at, and long before a port opens.
    QString profileError;
    const std::optional<TargetProfile> profile = target.profile(parser, &profileError, &c.profileNotice);
    if (!profile)
        return usageError(profileError);
    c.profile = *profile;
    if (parser.isSet(profiles)) {
        c.profiles = true;
        return c;
    }
    if (parser.isSet(list)) {
        c.list = true;
        return c;
    }
    c.port = parser.value(port);
    c.output = parser.value(output);
    c.partial = parser.value(partial);
    c.raw = parser.value(raw);
    c.fromRaw = parser.value(fromRaw);
    c.check = parser.isSet(check);
    c.json = parser.isSet(json);
    c.indexed = parser.isSet(indexed);
    c.stopOnError = parser.isSet(stopOnError);
    c.diff = parser.value(diff);

    c.timeoutGiven = parser.isSet(timeout);
    // Every number finite and within its range: "nan", "inf" and 1e-9 are
    // refused with the range in words.
    const struct {
        const QCommandLineOption& option;
        double& value;
        double least, most;
    } spans[] = {
        {timeout, c.timeoutSeconds, kShortestTimeout, kLongestSeconds},
        {silence, c.silenceSeconds, kShortestSilence, kLongestSilence},
        {interval, c.intervalSeconds, 0, kLongestSeconds},
    };
    for (const auto& span : spans) {
        if (!parser.isSet(span.option) && span.option.defaultValues().isEmpty())
            continue;
        const QString text = parser.value(span.option);
        bool numberOk = false;
        const double v = text.toDouble(&numberOk);
        if (!numberOk || !std::isfinite(v) || v < span.least || v > span.most)
            return usageError(QStringLiteral("--%1 needs a number of seconds from %2 to %3, not \"%4\"")
                                  .arg(span.option.names().constLast())
                                  .arg(span.least)
                                  .arg(span.most)
                                  .arg(text));
        span.value = v;
    }
    if (parser.isSet(count)) {
        bool numberOk = false;
        const int n = parser.value(count).toInt(&numberOk);
        if (!numberOk || n < 0 || parser.value(count).startsWith(u'+'))
            return usageError(QStringLiteral("--count needs a whole number from 0 to %1 (0: until interrupted), not "
                                             "\"%2\"")
                                  .arg(std::numeric_limits<int>::max())
                                  .arg(parser.value(count)));
        c.count = n;
    }

    const QString expectName = parser.value(expect), maskName = parser.value(mask);
    for (const QString* name : std::initializer_list<const QString*>{&c.port, &c.output, &c.partial, &c.raw, &c.fromRaw,
                                                                     &c.diff, &expectName, &maskName})
        if (!name->isEmpty() && !carriedExactly(*name, argc, argv))
            return usageError(QStringLiteral("the name \"%1\" is not valid UTF-8, so it cannot be used exactly as "
                                             "given; rename it or give it another way")
                                  .arg(*name));

    if (!parser.isSet(expect))
        for (const Named& o : {Named{&tolerance, "--tolerance"}, Named{&mask, "--mask"}, Named{&diff, "--diff"}})
            if (parser.isSet(*o.option))
                return usageError(QStringLiteral("%1 needs --expect").arg(QLatin1String(o.name)));
    if (c.json && !c.check && !parser.isSet(expect))
        return usageError(QStringLiteral("--json needs --check or --expect"));
    if (!c.count && parser.isSet(interval))
        return usageError(QStringLiteral("--interval needs --count"));
    if (!c.count && c.stopOnError)
        return usageError(QStringLiteral("--stop-on-error needs --count"));

    if (parser.isSet(fromRaw)) {
        // No port: a file in, a picture out.
        for (const Named& o : {Named{&port, "--port"}, Named{&check, "--check"}, Named{&partial, "--partial"},
                               Named{&raw, "--raw"}, Named{&count, "--count"}})
            if (parser.isSet(*o.option))
                return refused("--from-raw", o.name);
        if (c.output.isEmpty() && !parser.isSet(expect))
            return usageError(QStringLiteral("--from-raw needs --output (or --expect)"));
    } else {
        if (c.port.isEmpty()) {
            // Left out: the one USB adapter there is.
            QString why;
            c.port = onlyUsbAdapter(&why);
            if (c.port.isEmpty())
                return usageError(why);
        }
        if (c.output.isEmpty() && !c.check && !parser.isSet(expect))
            return usageError(QStringLiteral("--output is required (or --check, or --expect)"));
    }
    if (parser.isSet(expect)) {
        ExpectFiles files{expectName, maskName, 0};
        if (parser.isSet(tolerance)) {
            bool numberOk = false;
            files.tolerance = parser.value(tolerance).toInt(&numberOk);
            if (!numberOk || files.tolerance < 0 || files.tolerance > 255 || parser.value(tolerance).startsWith(u'+'))
                return usageError(QStringLiteral("--tolerance needs a whole number from 0 to 255, not \"%1\"")
                                      .arg(parser.value(tolerance)));
        }
        // Read now: a missing or wrongly sized picture costs no capture.
        QString error;
        c.expect = Expectation::load(files, c.profile, &error);
        if (!c.expect)
            return usageError(error);
    }

    if (c.indexed && !c.profile.indexed())
        return usageError(QStringLiteral("--indexed keeps the target's palette indices, and a %1 frame has none; it "
                                         "works with indexed8 and indexed4 targets")
                              .arg(QLatin1String(pixelFormatName(c.profile.format).data())));
    if (c.count) {
        // Every capture of a series is a picture under its own name.
        for (const Named& o : {Named{&check, "--check"}, Named{&partial, "--partial"}, Named{&raw, "--raw"}})
            if (parser.isSet(*o.option))
                return refused("--count", o.name);
        QString error;
        if (!c.output.isEmpty()) {
            if (const QString problem = tooLongName(c.output); !problem.isEmpty())
                return usageError(QStringLiteral("--output: ") + problem);
            const auto names = ShotNames::fromOutput(c.output, &error);
            if (!names)
                return usageError(error);
            if (QFileInfo(names->formatName()).suffix().isEmpty())
                return usageError(QStringLiteral("--output \"%1\" has no extension, so no picture format is known "
                                                 "for it; end it in one, such as .png or .bmp")
                                      .arg(c.output));
            if (const QString problem = pictureFormatProblem(names->formatName()); !c.indexed && !problem.isEmpty())
                return usageError(QStringLiteral("--output: ") + problem);
            if (const QString problem = outputNameProblem(names->name(1, QDateTime::currentDateTime()));
                !problem.isEmpty())
                return usageError(QStringLiteral("--output: ") + problem);
            if (c.indexed && !savesIndexed(names->formatName()))
                return usageError(
                    QStringLiteral("--indexed saves .png or .bmp; --output \"%1\" names neither").arg(c.output));
        } else if (c.indexed) {
            return usageError(QStringLiteral("--indexed needs --output"));
        }
        if (!c.diff.isEmpty()) {
            if (const QString problem = tooLongName(c.diff); !problem.isEmpty())
                return usageError(QStringLiteral("--diff: ") + problem);
            const auto diffNames = ShotNames::fromOutput(c.diff, &error);
            if (!diffNames || diffNames->inFolder())
                return usageError(QStringLiteral("with --count, --diff needs a name with one counter, such as "
                                                 "diff-%03d.png, not \"%1\"")
                                      .arg(c.diff));
            if (const QString problem = pictureFormatProblem(diffNames->formatName()); !problem.isEmpty())
                return usageError(QStringLiteral("--diff: ") + problem);
            if (const QString problem = outputNameProblem(diffNames->name(1, QDateTime())); !problem.isEmpty())
                return usageError(QStringLiteral("--diff: ") + problem);
        }
        if (c.expect) {
            const auto shots = c.output.isEmpty() ? std::nullopt : ShotNames::fromOutput(c.output, &error);
            const auto drawn = c.diff.isEmpty() ? std::nullopt : ShotNames::fromOutput(c.diff, &error);
            QStringList kept{expectName};
            if (!maskName.isEmpty())
                kept << maskName;
            if (const QString clash = seriesNameClash(shots, drawn, *c.count, kept); !clash.isEmpty())
                return usageError(clash);
        }
    } else if (c.indexed && !c.output.isEmpty() && !savesIndexed(c.output)) {
        return usageError(QStringLiteral("--indexed saves .png or .bmp; --output \"%1\" names neither").arg(c.output));
    } else if (c.indexed && c.output.isEmpty()) {
        return usageError(QStringLiteral("--indexed needs --output"));
    }
    // A name that cannot become a picture or a file is bad usage, found
    // before the port is opened and a whole capture is read for nothing.
    if (!c.count && !c.output.isEmpty()) {
        const QFileInfo out(c.output);
        if (const QString problem = tooLongName(c.output); !problem.isEmpty())
            return usageError(QStringLiteral("--output: ") + problem);
        if (out.isDir() || c.output.endsWith(u'/'))
            return usageError(QStringLiteral("--output \"%1\" is a folder; name a file (a folder takes pictures "
                                             "only with --count)")
                                  .arg(c.output));
        if (const QString problem = pictureFormatProblem(c.output); !c.indexed && !problem.isEmpty())
            return usageError(QStringLiteral("--output: ") + problem);
        if (const QString problem = outputNameProblem(c.output); !problem.isEmpty())
            return usageError(QStringLiteral("--output: ") + problem);
    }
    for (const Named& o : {Named{&partial, "--partial"}, Named{&raw, "--raw"}, Named{&diff, "--diff"}}) {
        const QString name = parser.value(*o.option);
        if (name.isEmpty() || (o.option == &diff && c.count))
            continue;
        QString problem = tooLongName(name);
        if (problem.isEmpty())
            problem = outputNameProblem(name);
        if (problem.isEmpty() && o.option != &raw)
            problem = pictureFormatProblem(name);
        if (!problem.isEmpty())
            return usageError(QString::fromLatin1(o.name) + QStringLiteral(": ") + problem);
    }
    // Two outputs that are one file: the second written would replace the
    // first, or a picture would hold raw bytes. By name or through links.
    const struct {
        const char* option;
        const QString* name;
        bool written;  // false: only read, as the known-good picture, which no output may replace
    } outputs[] = {{"--output", &c.output, true}, {"--partial", &c.partial, true},   {"--raw", &c.raw, true},
                   {"--diff", &c.diff, true},     {"--from-raw", &c.fromRaw, false}, {"--expect", &expectName, false},
                   {"--mask", &maskName, false}};
    for (std::size_t i = 0; i < std::size(outputs); ++i)
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (!outputs[i].name->isEmpty() && !outputs[j].name->isEmpty() &&
                (outputs[i].written || outputs[j].written) && !c.count && sameFile(*outputs[i].name, *outputs[j].name))
                return usageError(QStringLiteral("%1 and %2 name the same file (%3); give each a file of its own")
                                      .arg(QString::fromLatin1(outputs[i].option),
                                           QString::fromLatin1(outputs[j].option), *outputs[j].name));
    return c;
}

}  // namespace tavrin
