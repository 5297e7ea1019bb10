/*
 * Holds the target options as a table of name, value form and help text, and turns the values
 * given for them into one checked profile. The constructor fills the table once; afterwards the
 * methods only read it. An option's name is also the profile key it sets, so the same rows serve
 * the help, the lookups and the overrides. Resolving a profile starts from the built-in target or
 * the one --profile names, lays the key options over it, adjusts the size and byte limit that
 * follow from them, and only then checks the keys together.
 */
#include "link/profile_options.h"

#include <algorithm>

#include "base/text_format.h"
#include "base/utf8.h"
#include "link/profile_file.h"
#include "serial/port_error.h"

namespace tavrin {

// Limits, defaults and word lists are mostly filled in from constants and the name tables, so the
// help follows a change made there. The profile row must stay first: profileOption() returns the
// front row, and profile() starts its key loop at the second.
ProfileOptions::ProfileOptions(const std::string& baudHelp)
{
    const std::string maxSide = std::to_string(kMaxFrameSide);
    options_ = {
        {"profile", "NAME|FILE",
         fillText("The target: a named profile, called by its file's name (tavrin-capture --profiles "
                  "lists them), or a profile file (an INI file with a [target] section). Default: %1, "
                  "the built-in VGA target, which no profile file replaces.",
                  kVgaTargetName)},
        {"size", "WxH", fillText("The frame's size in pixels, each side 1 to %1 (default 640x480).", maxSide)},
        {"format", "FORMAT",
         fillText("How the screen's pixels are sent: %1 (default indexed8). jpeg: each frame is one JPEG, "
                  "its size its own unless --size gives one.",
                  pixelFormatNames())},
        {"palette-format", "FORMAT",
         fillText("How an indexed format's palette entries are sent: %1 (default bgrx).", paletteFormatNames())},
        {"screen-request", "HEX",
         "The bytes that ask for the screen, in hex (35, 0x35, \"2A 52\", 5247) or as quoted text "
         "('\"GET\\r\"', with \\r \\n \\t \\xNN), or none for a target that streams frames unasked "
         "(default 35)."},
        {"palette-request", "HEX",
         "The bytes that ask for the palette after the screen, in hex, or none when the palette "
         "follows the screen in the same answer (default 41)."},
        {"sync", "HEX",
         "The bytes that precede every screen answer, in hex (2A5244592A) or as quoted text ('\"*RDY*\"'), or "
         "none (the default)."},
        {"rows", "ORDER", "The order rows are sent in: top-down (the default) or bottom-up."},
        {"baud", "N",
         baudHelp.empty() ? fillText("The line rate, any rate from %1 to %2 baud (default 3000000).",
                                     withThousandsSeparators(kMinBaudRate), withThousandsSeparators(kMaxBaudRate))
                          : baudHelp},
        {"line", "FORMAT", fillText("The character format: %1 (default 8N1).", lineFormatNames())},
        {"first-byte", "SECONDS",
         fillText("How long the first byte of an answer may take after its request, or a streamed frame's "
                  "first byte, %1 to %2 seconds (default %3).",
                  secondsText(kShortestFirstByteWait), secondsText(kLongestFirstByteWait),
                  secondsText(kDefaultFirstByteWait))},
        {"length", "FORM",
         fillText("With --format jpeg: the byte count each JPEG carries before it (after the sync bytes), "
                  "which its own end must agree with: %1 (default none).",
                  lengthPrefixNames())},
        {"max-bytes", "N",
         fillText("With --format jpeg: the most bytes one JPEG may hold, %1 to %2 (default %3).",
                  withThousandsSeparators(kMinMaxFrameBytes), withThousandsSeparators(kMaxMaxFrameBytes),
                  withThousandsSeparators(kDefaultMaxFrameBytes))},
    };
}

bool ProfileOptions::isOption(std::string_view name) const
{
    return std::any_of(options_.begin(), options_.end(), [&](const OptionText& o) { return o.name == name; });
}

const OptionText& ProfileOptions::baudOption() const
{
    for (const OptionText& o : options_)
        if (o.name == "baud")
            return o;
    // The constructor always lists baud, so the loop finds it; this return only gives the function
    // a value on its last path.
    return options_.front();
}

bool ProfileOptions::anySet(const GivenOptions& given) const
{
    // Walks the table rather than the given options, so an entry that belongs to the program's own
    // options does not count.
    return std::any_of(options_.begin(), options_.end(), [&](const OptionText& o) { return given.contains(o.name); });
}

std::optional<TargetProfile> ProfileOptions::profile(const GivenOptions& given, std::string* error,
                                                     std::string* notice) const
{
    const auto profileGiven = given.find(profileOption().name);
    // A copy, so the overrides below never reach the shared built-in target.
    TargetProfile p = vgaTarget();
    if (profileGiven != given.end()) {
        std::string why;
        const std::string& wanted = profileGiven->second;
        const auto found = findProfile(wanted, &why, notice);
        if (!found) {
            *error = fillText("--profile %1: %2", validUtf8(wanted), why);
            return std::nullopt;
        }
        p = *found;
    } else if (notice) {
        // No option is the built-in target, whatever vga.ini the user has.
        *notice = builtInTargetNotice();
    }
    // Noted before the key options run, because --format may change the answer. Naming a profile
    // counts as stating a size: --format jpeg alone ends with 0x0, while --profile lcd-320x240
    // --format jpeg keeps that profile's size.
    const bool sizeFromProfile = p.variableLength() || profileGiven != given.end();
    // The keys in the order the options are listed, whatever order they came in.
    for (auto k = options_.begin() + 1; k != options_.end(); ++k) {
        const auto value = given.find(k->name);
        if (value == given.end())
            continue;
        std::string allowed;
        // Each key is checked alone here; combinations wait for checkProfile(), since a key set
        // early may only fit once a later one is set. The first refusal ends the loop, so with two
        // bad values the option listed earlier is reported.
        if (!setProfileKey(p, k->name, value->second, &allowed)) {
            *error = refusal("--" + k->name, value->second, allowed);
            return std::nullopt;
        }
    }
    // --format jpeg on a target of fixed size: each frame's size, unless --size says one.
    if (p.variableLength() && !sizeFromProfile && !given.contains("size"))
        p.width = p.height = 0;
    // --length u16le (or u16be) alone: no frame can be longer than a 16-bit
    // length says, whatever larger max-bytes the profile had for its own
    // length. A --max-bytes given beside it is checked against it instead.
    if (const std::size_t most = lengthPrefixMost(p.length);
        given.contains("length") && !given.contains("max-bytes") && most && p.maxBytes > most)
        p.maxBytes = most;
    // Runs after the size and byte limit were adjusted, so it judges the profile exactly as it
    // would be returned.
    if (const auto problem = checkProfile(p)) {
        // Name the option when one was given for the key, else the profile.
        const bool byOption = problem->key != profileOption().name && given.contains(problem->key);
        // A bad size reads "--size" when that option was given or no profile was named; when it
        // came from --profile lcd, the message begins "--profile lcd: size".
        const std::string key = byOption || profileGiven == given.end()
                                    ? "--" + problem->key
                                    : fillText("--profile %1: %2", validUtf8(profileGiven->second), problem->key);
        *error = refusal(key, problem->value, problem->allowed);
        return std::nullopt;
    }
    return p;
}

}  // namespace tavrin
