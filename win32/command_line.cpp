/*
 * Turns the program's arguments into a WindowCommandLine, which says whether to open the window or
 * which text to show instead. One option table serves both the parser and the help text, so the
 * two agree. Errors are looked at first, then help, then version, and only after those the port
 * and the target options.
 */
#include "win32/command_line.h"

#include <vector>

#include "base/text_format.h"
#include "dialog/texts.h"
#include "link/profile_options.h"
#include "tools/common/option_parser.h"

namespace tavrin::win32 {
namespace {

constexpr char kDescription[] =
    "tavrin [options] [PORT]\n"
    "Opens the Tavrin window, which captures the screen of a target on a serial line.\n"
    "The target is chosen in the window; --profile and the target options choose it at\n"
    "start instead of the one chosen last. PORT preselects a port (COM4, \\\\.\\COM12)\n"
    "instead of the one opened last.";

// One shared instance, built at first use; the option table and the lookups in readCommandLine()
// take their names from it, so they match.
const ProfileOptions& targetOptions()
{
    static const ProfileOptions options;
    return options;
}

std::vector<OptionSpec> optionTable()
{
    // Target options get 0 as their short letter; help and version have real ones.
    std::vector<OptionSpec> table;
    for (const OptionText& o : targetOptions().options())
        table.push_back({0, o.name, o.valueName, o.help});
    table.push_back({'h', "help", "", "Show this text."});
    table.push_back({'v', "version", "", "Show the version."});
    return table;
}

}  // namespace

WindowCommandLine readCommandLine(int argc, char** argv)
{
    const std::vector<OptionSpec> table = optionTable();
    WindowCommandLine line;
    const ParsedOptions parsed = parseOptions(argc, argv, table);
    // A second port is bad usage too; where there is also a parse error, the parser's message is
    // the one shown.
    if (!parsed.error.empty() || parsed.positional.size() > 1) {
        line.action = WindowCommandLine::Action::Usage;
        // The error and where to look, as the command says it.
        line.text = (parsed.error.empty() ? std::string("Unexpected arguments.") : parsed.error) + "\n\n" +
                    usageHint("tavrin");
        return line;
    }
    if (parsed.isSet("help")) {
        line.action = WindowCommandLine::Action::Help;
        line.text = helpText("tavrin", kDescription, table);
        return line;
    }
    if (parsed.isSet("version")) {
        line.action = WindowCommandLine::Action::Version;
        line.text = "tavrin " TAVRIN_VERSION;
        return line;
    }
    if (!parsed.positional.empty())
        line.port = parsed.positional.front();

    // Holds just the options that were given, so that its size tells a lone profile name from one
    // with further options.
    GivenOptions given;
    for (const OptionText& o : targetOptions().options())
        if (parsed.isSet(o.name))
            given[o.name] = parsed.value(o.name);
    if (targetOptions().anySet(given)) {
        std::string error;
        const std::optional<TargetProfile> profile = targetOptions().profile(given, &error);
        if (!profile) {
            line.action = WindowCommandLine::Action::Usage;
            line.text = error + "\n\n" + usageHint("tavrin");
            return line;
        }
        TargetChoice choice{*profile, {}, profile->name};
        // A profile named alone is found again by that name; options make a
        // target of their own, shown as the command line's.
        const std::string& profileName = targetOptions().profileOption().name;
        // `--profile X` alone gives one entry, so the source becomes X and the label stays the
        // profile's name. `--profile X --size 640x480` gives two, so the label is wrapped in the
        // command line's text instead.
        if (given.size() == 1 && given.count(profileName))
            choice.source = given.at(profileName);
        else
            choice.label = fillText(text::kCommandLineTarget, choice.label);
        line.target = choice;
    }
    return line;
}

}  // namespace tavrin::win32
