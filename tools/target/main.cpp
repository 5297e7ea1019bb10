// tavrin-target: a simulated target on a pseudo-terminal, so the tool can
// be tried, and tested, without hardware.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "codecs/jpeg_functions.h"
#include "export/raw_file.h"
#include "link/profile_options.h"
#include "serial/standard_streams.h"
#include "tools/common/exact_name.h"
#include "tools/common/simulated_targets.h"
#include "tools/common/standard_output.h"
#include "tools/target/simulated_target.h"

namespace {

constexpr char kDescription[] = "Creates a pseudo-terminal, prints the device path of its port as the first\n"
                                "line on standard output, and answers screen (0x35) and palette (0x41)\n"
                                "requests on it until interrupted. --profile and the target options make it\n"
                                "any other target: another size, pixel format, palette, requests, or one that\n"
                                "streams frames unasked after a sync marker, or a camera that sends\n"
                                "JPEGs (--format jpeg), each encoded anew with its frame's number on it.\n"
                                "The fault options make it misbehave, for trying a host.";

// The one link between the signal handler and the target that main() holds. It is set once the
// target exists and before the handlers are installed, and cleared once serve() has returned.
tavrin::SimulatedTarget* g_target = nullptr;

// Installed for SIGINT, SIGTERM and SIGHUP alike. It only asks the target to stop: main() then
// goes on after serve(), so the last message and the destructors still run, which the default
// action of these signals would skip. As it runs in the middle of whatever the program was doing,
// nothing that allocates, locks or prints belongs in it.
extern "C" void onSignal(int)
{
    if (g_target)
        g_target->stop();
}

// Returns 2 so that a caller can print and leave main() in one statement. That keeps a refused
// command line apart from a failure outside it (a file, libjpeg, the port), for which main()
// returns 1.
int usageError(const QCommandLineParser&, const QString& what)
{
    std::fprintf(stderr, "tavrin-target: %s\n%s\n", what.toLocal8Bit().constData(),
                 tavrin::usageHint("tavrin-target").c_str());
    return 2;
}

// A whole number with an optional sign: "+3", "-3", "3".
bool parseOffset(const QString& text, std::ptrdiff_t& value)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // Accepts -4294967296 to 4294967296, both ends included. Zero passes here, and the caller
    // refuses it where it makes no sense. `value` is written only on success, so a refused text
    // leaves the caller's number as it was.
    if (!ok || v < -(1LL << 32) || v > (1LL << 32))
        return false;
    value = std::ptrdiff_t(v);
    return true;
}

bool parseCount(const QString& text, std::size_t& value)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok);
    // toULongLong() takes a leading plus, so the sign is looked for separately: "5" passes and
    // "+5" does not. No upper limit is set here beyond what the type holds; each option's own
    // range is checked by the caller.
    if (!ok || text.startsWith(u'-') || text.startsWith(u'+'))
        return false;
    value = std::size_t(v);
    return true;
}

}  // namespace

// Works in one direction: parse, fill in the options, check them against each other and against
// the profile, load or draw the picture, and only then create the port and serve. A refused
// command line therefore never leaves a device behind. The result is 0 after help, version or a
// served session, 1 when something outside the command line failed, and 2 when the command line
// itself was refused.
int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not lend its
    // number to the pseudo-terminal.
    const tavrin::StandardStreams streams = tavrin::ensureStandardStreams();
    QCoreApplication app(argc, argv);  // image reader plug-ins
    QCoreApplication::setApplicationName(QStringLiteral("tavrin-target"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));

    QCommandLineParser parser;
    // Read as Latin-1, so the description has to keep to ASCII: a character stored as two UTF-8
    // bytes would show up as two wrong ones.
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption image("image",
                                   "Show this picture instead of the built-in test screen, fitted to the "
                                   "target's size and turned into its format (256 colours for indexed8).",
                                   "FILE");
    const QCommandLineOption replay("replay",
                                    "Serve the bytes of a capture file (tavrin-capture --raw) exactly: the "
                                    "screen's bytes, then the palette's (308,224 in all for the default target). "
                                    "Give the profile that made it.",
                                    "FILE");
    const tavrin::ProfileOptions target(
        "The line rate (default 3000000), and send as fast as a line of N baud would (10 bits a byte at 8N1, "
        "11 with parity or 2 stop bits); without it, or --paced, as fast as possible.");
    // The target options, described by the profile layer, taken by this parser.
    std::vector<QCommandLineOption> targetOptions;
    // These objects are kept after the parser has them, because the same list is walked again
    // below to collect what was given for the profile. An option added to the profile layer's list
    // thus appears here without a change to this program.
    for (const tavrin::OptionText& o : target.options())
        targetOptions.emplace_back(QString::fromStdString(o.name), QString::fromStdString(o.help),
                                   QString::fromStdString(o.valueName));
    // Only the name is kept, as isSet() accepts one; the parser is given no separate option for it
    // here.
    const QString baud = QString::fromStdString(target.baudOption().name);
    const QCommandLineOption paced("paced", "Send as fast as the profile's line rate and format allow, no faster.");
    const QCommandLineOption junk("junk",
                                  "Send N bytes of line noise before each sync marker (never the marker "
                                  "itself), which the host must skip; a target that streams sends it before "
                                  "its first frame only.",
                                  "N");
    const QCommandLineOption silent("silent", "Fault: never answer.");
    const QCommandLineOption stopAfter("stop-after",
                                       "Fault: send N bytes of the exchange (the screen's, then the "
                                       "palette's), then fall silent.",
                                       "N");
    const QCommandLineOption hangUpAfter("hang-up-after", "Fault: send N bytes of the exchange, then hang up and exit.",
                                         "N");
    const QCommandLineOption pauseAfter("pause-after",
                                        "Fault: pause after N bytes of the exchange (the screen's, then the "
                                        "palette's), then go on. May be given several times.",
                                        "N");
    const QCommandLineOption pauseMs("pause-ms",
                                     "The length of the pause (default 200). Given several times, the n-th "
                                     "belongs to the n-th --pause-after; the last one to any after it.",
                                     "MS");
    const QCommandLineOption dropAfter("drop-after",
                                       "Fault: lose bytes on the line after N bytes of the exchange (the "
                                       "screen's, then the palette's). May be given several times.",
                                       "N");
    const QCommandLineOption dropCount("drop-count",
                                       "How many bytes each --drop-after loses (default 1). Given several times, "
                                       "the n-th belongs to the n-th --drop-after; the last one to any after it.",
                                       "N");
    const QCommandLineOption dropWhenFull("drop-when-full",
                                          "Fault: a host that falls behind loses bytes, as behind a UART without "
                                          "flow control: what the line's buffer cannot take is dropped.");
    const QCommandLineOption stale("stale", "Fault: leave N bytes waiting before the host opens the port.", "N");
    const QCommandLineOption extra("extra", "Fault: make each screen answer N bytes too long.", "N");
    const QCommandLineOption echo("echo", "Fault: send each request byte back before answering it.");
    const QCommandLineOption twice("twice", "Fault: send each answer twice.");
    const QCommandLineOption burst("burst", "Fault: send N noise bytes, unasked, right after each answer.", "N");
    const QCommandLineOption trickle("trickle-ms", "Fault: send the screen one byte every MS milliseconds.", "MS");
    const QCommandLineOption only("fault-only",
                                  "Misbehave in exchange N only (from 1: a screen request and the "
                                  "palette request after it); answer the others properly.",
                                  "N");
    const QCommandLineOption every("fault-every",
                                   "Misbehave in every N-th exchange (or streamed frame) only: the N-th, the "
                                   "2N-th, ...; answer the others properly.",
                                   "N");
    // A JPEG target's frames: how they are encoded, and what can be wrong
    // with one.
    const QCommandLineOption progressive("progressive",
                                         "JPEG: send progressive JPEGs (ten scans, Huffman tables between them).");
    const QCommandLineOption restarts("restarts",
                                      "JPEG: a restart marker every N MCUs (blocks of 16 x 16 pixels), 1 to 65535.",
                                      "N");
    const QCommandLineOption cutShort("cut-short",
                                      "Fault (JPEG): send only the first half of the JPEG; the rest never comes "
                                      "(a length prefix still counts it all).");
    const QCommandLineOption badLength("bad-segment-length",
                                       "Fault (JPEG): a comment segment right after SOI whose length is one byte "
                                       "too long, so the segment lengths do not chain.");
    const QCommandLineOption lengthOff("length-off",
                                       "Fault (JPEG with --length): the length prefix says N bytes more than the "
                                       "JPEG holds (-N: fewer).",
                                       "N");
    const QCommandLineOption eoiInApp("eoi-in-app",
                                      "Trap (JPEG): an APP segment whose data holds FF D9 (and FF D8); the JPEG "
                                      "stays valid and ends only where its structure says.");
    const QCommandLineOption junkAfter("junk-after",
                                       "Fault (JPEG): N bytes of junk after each frame's end, before the next "
                                       "marker or SOI: FF D9, FF FF, FF 00 and the marker's first bytes among them, "
                                       "never the whole marker, and FF D8 only where a sync marker comes first.",
                                       "N");
    const QCommandLineOption corruptScan("corrupt-scan",
                                         "Fault (JPEG): a restart marker where none belongs amid the first scan's "
                                         "data: the JPEG ends where it should, but libjpeg warns of corrupt data.");
    for (const QCommandLineOption& o : targetOptions)
        parser.addOption(o);
    // An option declared above but left out of this list is unknown to the parser: giving it on
    // the command line would be refused as an error. A new option needs an entry here as well as
    // its declaration.
    for (const auto* o :
         {&image, &replay, &paced, &junk, &silent, &stopAfter, &hangUpAfter, &pauseAfter, &pauseMs, &dropAfter,
          &dropCount, &dropWhenFull, &stale, &extra, &echo, &twice, &burst, &trickle, &only, &every, &progressive,
          &restarts, &cutShort, &badLength, &lengthOff, &eoiInApp, &junkAfter, &corruptScan})
        parser.addOption(*o);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    // parse() rather than process(): process() would print and exit by itself, with a status of
    // its own. This way errors go through usageError(), and the help text through a write whose
    // failure is noticed.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
    // Handled before any value is looked at, so "--junk x --help" still prints the help. An
    // unknown option beside --help is refused first, by parse().
    if (parser.isSet(help) || parser.isSet(version)) {
        const QByteArray text =
            parser.isSet(help) ? parser.helpText().toLocal8Bit() : QByteArray("tavrin-target " TAVRIN_VERSION "\n");
        std::string reason;
        if (tavrin::writeStandardOutput(text.toStdString(), streams, &reason))
            return 0;
        std::fprintf(stderr, "tavrin-target: could not write to standard output: %s\n", reason.c_str());
        return 1;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    tavrin::TargetOptions options;
    // A reference into `options`, not a copy: what is set through it travels with `options` into
    // the target. Every change has to come before `options` is moved from, further down.
    tavrin::TargetFaults& faults = options.faults;
    faults.silent = parser.isSet(silent);
    faults.echo = parser.isSet(echo);
    faults.twice = parser.isSet(twice);
    faults.dropWhenFull = parser.isSet(dropWhenFull);
    faults.cutShort = parser.isSet(cutShort);
    faults.badSegmentLength = parser.isSet(badLength);
    faults.endMarkerInApp = parser.isSet(eoiInApp);
    faults.corruptScan = parser.isSet(corruptScan);
    options.jpegLayout.progressive = parser.isSet(progressive);
    // The options that take one plain count, each with the place its number goes, so that the loop
    // below parses and refuses them all in one way. The restart interval is cut to 65536 before it
    // is narrowed to unsigned: 4294967297 would otherwise wrap to 1 and pass as valid, while 65536
    // is still caught by the range check further down.
    const struct {
        const QCommandLineOption& option;
        std::function<void(std::size_t)> set;
    } counts[] = {
        {junk, [&](std::size_t n) { options.junkBeforeSync = n; }},
        {stopAfter, [&](std::size_t n) { faults.stopAfter = n; }},
        {hangUpAfter, [&](std::size_t n) { faults.hangUpAfter = n; }},
        {stale, [&](std::size_t n) { faults.staleBytes = n; }},
        {extra, [&](std::size_t n) { faults.extraBytes = n; }},
        {burst, [&](std::size_t n) { faults.burstBytes = n; }},
        {trickle, [&](std::size_t n) { faults.trickle = std::chrono::milliseconds(n); }},
        {only, [&](std::size_t n) { faults.onlyExchange = n; }},
        {every, [&](std::size_t n) { faults.everyExchange = n; }},
        {junkAfter, [&](std::size_t n) { faults.junkAfter = n; }},
        {restarts, [&](std::size_t n) { options.jpegLayout.restartInterval = unsigned(std::min<std::size_t>(n, 65536)); }},
    };
    for (const auto& c : counts) {
        if (!parser.isSet(c.option))
            continue;
        std::size_t n = 0;
        // value() gives the last one when an option is repeated, so "--junk 5 --junk 9" means 9.
        // Options that may be repeated are read with values() instead, below.
        const QString value = parser.value(c.option);
        if (!parseCount(value, n))
            return usageError(
                parser,
                QStringLiteral("--%1 needs a whole number, not \"%2\"").arg(c.option.names().constFirst(), value));
        // Reached only with a number that parsed. Limits that belong to one option (no 0 for
        // --fault-only, at most 65535 for --restarts, the bound on junk) are checked after the
        // loop.
        c.set(n);
    }
    // Pauses: each --pause-after with the --pause-ms of the same rank.
    const QStringList pauseAt = parser.values(pauseAfter);
    const QStringList pauseFor = parser.values(pauseMs);
    // Fewer lengths than pauses is allowed, as the last one is used again; more would leave a
    // length with no pause to belong to. This also refuses --pause-ms given alone.
    if (pauseFor.size() > pauseAt.size())
        return usageError(parser, QStringLiteral("--pause-ms needs a --pause-after for each"));
    for (qsizetype i = 0; i < pauseAt.size(); ++i) {
        std::size_t after = 0, ms = 200;
        if (!parseCount(pauseAt[i], after))
            return usageError(parser, QStringLiteral("--pause-after needs a whole number, not \"%1\"").arg(pauseAt[i]));
        if (!pauseFor.isEmpty()) {
            // The index stops at the last length given. With pauses after 10, 20 and 30 bytes and
            // lengths 100 and 50, the pauses last 100, 50 and 50 ms. With no length at all this is
            // skipped, since size() - 1 would be -1, and the 200 set above stands.
            const QString& length = pauseFor[std::min(i, pauseFor.size() - 1)];
            if (!parseCount(length, ms) || ms > 3600000)
                return usageError(parser,
                                  QStringLiteral("--pause-ms needs a whole number of milliseconds up to 3600000, "
                                                 "not \"%1\"")
                                      .arg(length));
        }
        faults.pauses.push_back({after, std::chrono::milliseconds(ms)});
    }
    // Sorted only after pairing, because rank means the order on the command line. "--pause-after
    // 500 --pause-ms 10 --pause-after 100 --pause-ms 20" makes {500, 10} and {100, 20}, then sorts
    // them to {100, 20}, {500, 10}. Pauses at the same position keep the order they were given in.
    std::stable_sort(faults.pauses.begin(), faults.pauses.end(),
                     [](const tavrin::TargetPause& a, const tavrin::TargetPause& b) { return a.after < b.after; });
    // Lost bytes: each --drop-after with the --drop-count of the same rank.
    const QStringList dropAt = parser.values(dropAfter);
    const QStringList dropHowMany = parser.values(dropCount);
    if (dropHowMany.size() > dropAt.size())
        return usageError(parser, QStringLiteral("--drop-count needs a --drop-after for each"));
    for (qsizetype i = 0; i < dropAt.size(); ++i) {
        std::size_t after = 0, count = 1;
        if (!parseCount(dropAt[i], after))
            return usageError(parser, QStringLiteral("--drop-after needs a whole number, not \"%1\"").arg(dropAt[i]));
        if (!dropHowMany.isEmpty()) {
            // Paired by rank like the pauses: drops after 40 and 90 bytes with the single count 3
            // lose 3 bytes each. Without any count each loses 1. A count of 0 is refused, as such
            // a drop would lose nothing.
            const QString& n = dropHowMany[std::min(i, dropHowMany.size() - 1)];
            if (!parseCount(n, count) || count == 0)
                return usageError(parser,
                                  QStringLiteral("--drop-count needs a whole number from 1, not \"%1\"").arg(n));
        }
        faults.drops.push_back({after, count});
    }
    std::stable_sort(faults.drops.begin(), faults.drops.end(),
                     [](const tavrin::TargetDrop& a, const tavrin::TargetDrop& b) { return a.after < b.after; });
    // A value that was never given does not compare equal to 0, so this catches an explicit
    // "--fault-only 0" and lets a command line without the option pass. The check on --fault-every
    // works in the same way.
    if (faults.onlyExchange == 0u)
        return usageError(parser, QStringLiteral("--fault-only counts exchanges from 1"));
    if (faults.everyExchange == 0u)
        return usageError(parser, QStringLiteral("--fault-every counts exchanges from 1"));
    if (faults.onlyExchange && faults.everyExchange)
        return usageError(parser, QStringLiteral("--fault-only and --fault-every each say when to misbehave: use one"));
    // isSet() is needed beside the range: an interval of 0 is also the default and means no
    // restart markers, so only the parser can tell "--restarts 0" from no option.
    if (parser.isSet(restarts) && (options.jpegLayout.restartInterval == 0 || options.jpegLayout.restartInterval > 65535))
        return usageError(parser, QStringLiteral("--restarts needs a whole number from 1 to 65535, not \"%1\"")
                                      .arg(parser.value(restarts)));
    // parseOffset() stores straight into the faults, and only if the option was given; otherwise
    // the offset keeps its default. Zero is refused because a prefix that is 0 bytes off would be
    // a correct one.
    if (parser.isSet(lengthOff) && (!parseOffset(parser.value(lengthOff), faults.lengthOff) || faults.lengthOff == 0))
        return usageError(parser, QStringLiteral("--length-off needs a whole number of bytes other than 0, such as "
                                                 "3 or -3, not \"%1\"")
                                      .arg(parser.value(lengthOff)));
    // The profile and its options: refused here, before the port exists.
    tavrin::GivenOptions given;
    for (const QCommandLineOption& o : targetOptions)
        if (parser.isSet(o))
            given[o.names().constFirst().toStdString()] = parser.value(o).toStdString();
    std::string profileError, profileNotice;
    // One call judges all target options together. An empty result carries its reason in the first
    // string; the second may be filled on success too, and is then printed without stopping the
    // program.
    const std::optional<tavrin::TargetProfile> profile = target.profile(given, &profileError, &profileNotice);
    if (!profile)
        return usageError(parser, QString::fromStdString(profileError));
    if (!profileNotice.empty())
        std::fprintf(stderr, "tavrin-target: %s\n", profileNotice.c_str());
    options.profile = *profile;
    // Either option turns pacing on, and the rate comes from the finished profile, so --paced
    // alone uses the profile's own rate. With neither, options.baud keeps its default and the
    // target sends as fast as it can.
    if (parser.isSet(baud) || parser.isSet(paced))
        options.baud = profile->baudRate;
    // The JPEG options, for a JPEG target only.
    for (const QCommandLineOption* o :
         {&progressive, &restarts, &cutShort, &badLength, &lengthOff, &eoiInApp, &junkAfter, &corruptScan})
        if (parser.isSet(*o) && !profile->variableLength())
            return usageError(parser, QStringLiteral("--%1 needs a JPEG target (--format jpeg, or a profile with "
                                                     "format = jpeg)")
                                          .arg(o->names().constFirst()));
    // Comes after the test for a JPEG target, so a target with another format is told about that
    // first and not about a missing prefix.
    if (parser.isSet(lengthOff) && profile->length == tavrin::LengthPrefix::None)
        return usageError(parser, QStringLiteral("--length-off needs a length prefix to lie in (--length, or a "
                                                 "profile with one)"));
    for (const QCommandLineOption* o : {&progressive, &restarts})
        if (parser.isSet(*o) && parser.isSet(replay))
            return usageError(parser, QStringLiteral("--%1 encodes the target's own picture, and --replay sends a "
                                                     "JPEG as it came: use one")
                                          .arg(o->names().constFirst()));
    // Noise is defined by what follows it: without a marker to search for, a host could not tell
    // where the noise ends and the frame begins.
    if (parser.isSet(junk) && profile->sync.empty())
        return usageError(parser, QStringLiteral("--junk needs a sync marker (--sync, or a profile with one) "
                                                 "to put the noise before"));
    // 16,777,216 bytes. parseCount() lets through much larger numbers, so the bound is enforced
    // here for both junk options, before the target is made from them.
    constexpr std::size_t kMostJunk = 16 * 1024 * 1024;
    if (options.junkBeforeSync > kMostJunk)
        return usageError(
            parser,
            QStringLiteral("--junk \"%1\" is not allowed: at most %2 bytes").arg(parser.value(junk)).arg(kMostJunk));
    if (faults.junkAfter > kMostJunk)
        return usageError(parser, QStringLiteral("--junk-after \"%1\" is not allowed: at most %2 bytes")
                                      .arg(parser.value(junkAfter))
                                      .arg(kMostJunk));
    // A JPEG target encodes its picture for every frame: libjpeg must be there.
    if (profile->variableLength() && !parser.isSet(replay)) {
        std::string missing;
        // Asked for now so that a missing library ends the program with a message before the port
        // exists, not in the middle of a host's first frame. With --replay the JPEG is sent as
        // stored and nothing is encoded, so the library is not needed.
        if (!tavrin::jpegFunctions(&missing)) {
            std::fprintf(stderr, "tavrin-target: a JPEG target cannot encode its frames: %s\n", missing.c_str());
            return 1;
        }
    }

    if (parser.isSet(image) && parser.isSet(replay))
        return usageError(parser, QStringLiteral("--image and --replay each give the screen: use one"));
    // The raw argv is passed along because the parser's value is already decoded text, in which
    // bytes that are no valid UTF-8 may have been replaced. Opening that name could miss the file,
    // or find another one.
    for (const QCommandLineOption* named : {&image, &replay})
        if (parser.isSet(*named) && !tavrin::carriedExactly(parser.value(*named).toStdString(), argc, argv))
            return usageError(parser, QStringLiteral("the name \"%1\" is not valid UTF-8, so it cannot be used "
                                                     "exactly as given; rename it or give it another way")
                                          .arg(parser.value(*named)));

    if (parser.isSet(replay)) {
        std::string error;
        // The profile goes in with the name because the file is read as that target's frame; this
        // is why the profile has to be settled before any picture is loaded.
        auto frame = tavrin::loadRawFrame(parser.value(replay).toStdString(), options.profile, &error);
        if (!frame) {
            std::fprintf(stderr, "tavrin-target: %s\n", error.c_str());
            return 1;
        }
        options.screen = {std::vector<std::uint8_t>(frame->screen.begin(), frame->screen.end()),
                          std::vector<std::uint8_t>(frame->palette.begin(), frame->palette.end())};
    } else if (parser.isSet(image)) {
        std::string error;
        auto screen = tavrin::screenFromImageFile(parser.value(image).toStdString(), options.profile, &error);
        if (!screen) {
            std::fprintf(stderr, "tavrin-target: %s\n", error.c_str());
            return 1;
        }
        options.screen = std::move(*screen);
    } else {
        options.screen = tavrin::makeTestScreen(options.profile);
    }

    // Copied out first: the next line moves `options` into the target, and the name is still
    // needed after that for the notice.
    const std::string profileName = options.profile.name;
    tavrin::SimulatedTarget device(std::move(options));
    if (!device.ok()) {
        std::fprintf(stderr, "tavrin-target: %s\n", device.error().c_str());
        return 1;
    }
    // For tavrin-capture --list --with-simulated, while it serves.
    const tavrin::SimulatedTargetNotice notice(device.devicePath(), profileName);
    // Set before the first sigaction() call, so a signal that arrives as soon as its handler is in
    // place already finds the target.
    g_target = &device;
    // Zeroed, so sa_flags holds no SA_RESTART: a system call that one of these signals interrupts
    // may return EINTR instead of quietly carrying on.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // Writing to a pipe whose reader has gone then fails with EPIPE instead of ending the process,
    // so the write below can report its reason.
    std::signal(SIGPIPE, SIG_IGN);

    // The first line is what a caller waits for: one that was lost is a
    // failure, not a target nobody can find.
    std::string reason;
    if (!tavrin::writeStandardOutput(device.devicePath() + "\n", streams, &reason)) {
        std::fprintf(stderr, "tavrin-target: could not print the port's name: %s\n", reason.c_str());
        return 1;
    }
    // Goes to standard error, so that standard output carries nothing but the line with the device
    // path and a script can read it from there.
    std::fprintf(stderr, "tavrin-target: serving on %s; interrupt (Ctrl+C) to stop\n", device.devicePath().c_str());
    // Runs on this thread and holds main() here while the target answers; the lines after it are
    // the orderly end.
    device.serve();
    // A second Ctrl+C from here on finds a null pointer and does nothing, while the counts are
    // still read from the target.
    g_target = nullptr;
    std::fprintf(stderr, "tavrin-target: stopped after %zu screen and %zu palette answers\n", device.screensServed(),
                 device.palettesServed());
    return 0;
}
