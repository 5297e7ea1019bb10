#include "tools/common/option_parser.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>

namespace tavrin {
namespace {

// getopt_long's code for long option i.
constexpr int kLongCode = 0x100;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The name part of "--name" or "--name=value".
std::string_view longNameIn(std::string_view element)
{
    element.remove_prefix(std::min<std::size_t>(2, element.size()));
    return element.substr(0, element.find('='));
}

std::string padded(std::string_view text, std::size_t width)
{
    std::string s(text);
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

// One option in the help: its names in a column `nameWidth` wide (longer
// names run on in pieces of that width), its text beside them, wrapped.
std::string helpEntry(std::string_view names, std::size_t nameWidth, std::string_view text)
{
    const std::string indent = "  ";
    std::size_t nameAt = 0;
    auto nextNames = [&] {
        const std::string_view piece = names.substr(std::min(nameAt, names.size()), nameWidth);
        nameAt += piece.size();
        return piece;
    };
    std::string out;
    const std::size_t most = 79 - (indent.size() + nameWidth + 1);
    const std::size_t len = text.size();
    std::size_t lineStart = 0;
    std::size_t column = 0;
    bool breakable = false;
    std::size_t lastBreakable = 0;
    for (std::size_t i = 0; i < len; ++i) {
        ++column;
        const char c = text[i];
        if (isSpace(c)) {
            breakable = true;
            lastBreakable = i;
        }
        std::size_t breakAt = 0, nextStart = 0;
        bool doBreak = false;
        if (column > most && breakable) {
            // A line full: break at the last space.
            breakAt = lastBreakable;
            nextStart = lastBreakable + 1;
            doBreak = true;
        } else if ((column > most - 1 && !breakable) || i == len - 1) {
            // Full with no space to break at (broken here), or the end.
            breakAt = i + 1;
            nextStart = breakAt;
            doBreak = true;
        } else if (c == '\n') {
            breakAt = i;
            nextStart = i + 1;
            doBreak = true;
        }
        if (doBreak) {
            out += indent + padded(nextNames(), nameWidth) + ' ';
            out += text.substr(lineStart, breakAt - lineStart);
            out += '\n';
            column = 0;
            breakable = false;
            lineStart = nextStart;
            if (lineStart < len && isSpace(text[lineStart]))
                ++lineStart;  // no line starts with a space
            i = lineStart;
        }
    }
    while (nameAt < names.size())
        out += indent + std::string(nextNames()) + '\n';
    return out;
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv, const std::vector<OptionSpec>& options)
{
    ParsedOptions parsed;
    std::vector<option> longOptions;
    std::vector<std::string> shortAsLong;  // "--p" is -p, as "--port" is: names for the table below
    shortAsLong.reserve(options.size());
    // '-': other arguments come back in order, as code 1; ':': a missing
    // value is told apart from an unknown option.
    std::string shortOptions = "-:";
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& o = options[i];
        const bool takesValue = !o.valueName.empty();
        longOptions.push_back(
            {o.longName.c_str(), takesValue ? required_argument : no_argument, nullptr, kLongCode + int(i)});
        if (o.shortName) {
            shortOptions += o.shortName;
            if (takesValue)
                shortOptions += ':';
            shortAsLong.emplace_back(1, o.shortName);
            longOptions.push_back({shortAsLong.back().c_str(), takesValue ? required_argument : no_argument, nullptr,
                                   kLongCode + int(i)});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Whether `element` names `spec` whole, by its long name or, after two
    // dashes too, by its short one.
    auto namesWhole = [](const char* element, const OptionSpec& spec) {
        const std::string_view name = longNameIn(element);
        return name == spec.longName || (spec.shortName && name == std::string_view(&spec.shortName, 1));
    };
    auto byShort = [&](int c) -> const OptionSpec* {
        for (const OptionSpec& o : options)
            if (o.shortName && o.shortName == c)
                return &o;
        return nullptr;
    };
    std::vector<std::string> unknown;
    std::string error;
    opterr = 0;
    optind = 0;  // from the start, also when called before
    for (;;) {
        const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1)
            break;
        if (code == 1) {
            parsed.positional.emplace_back(optarg);
            continue;
        }
        // The argument the option was in: the one before its value when the
        // value was the next argument.
        const bool valueApart = optarg && optind >= 2 && optarg == argv[optind - 1];
        const char* element = optind >= 1 && optind <= argc ? argv[optind - (valueApart ? 2 : 1)] : "";
        if (code == '?' || code == ':') {
            // optopt tells what went wrong where: 0 for a long name that is
            // none of ours, a long option's code, or a short option's letter
            // (which may stand inside a group such as "-xh", where the
            // argument before is not the one at fault).
            const int which = optopt;
            const bool shortOne = which > 0 && which < kLongCode;
            if (!shortOne && (which == 0 || !namesWhole(element, options[which - kLongCode]))) {
                // Not a name we know, or only the start of one.
                unknown.emplace_back(longNameIn(element));
            } else if (code == ':') {
                error = "Missing value after '" + std::string(element) + "'.";
            } else if (!shortOne) {
                error = "Unexpected value after '--" + std::string(longNameIn(element)) + "'.";
            } else {
                unknown.emplace_back(1, char(which));
            }
            continue;
        }
        const OptionSpec* spec = code >= kLongCode ? &options[code - kLongCode] : byShort(code);
        if (!spec)
            continue;
        if (code >= kLongCode && !namesWhole(element, *spec)) {
            // "--out" is no --output: an unknown name, and a value taken
            // from the next argument goes back to being an argument.
            unknown.emplace_back(longNameIn(element));
            if (valueApart)
                --optind;
            continue;
        }
        parsed.values[spec->longName] = optarg ? optarg : "";
    }
    for (int i = optind; i < argc; ++i)
        parsed.positional.emplace_back(argv[i]);

    if (!error.empty()) {
        parsed.error = error;
    } else if (unknown.size() == 1) {
        parsed.error = "Unknown option '" + unknown.front() + "'.";
    } else if (!unknown.empty()) {
        std::string names;
        for (const std::string& name : unknown)
            names += (names.empty() ? "" : ", ") + name;
        parsed.error = "Unknown options: " + names + ".";
    }
    return parsed;
}

std::string helpText(std::string_view program, std::string_view description, const std::vector<OptionSpec>& options)
{
    std::string text = "Usage: " + std::string(program);
    if (!options.empty())
        text += " [options]";
    text += '\n';
    if (!description.empty())
        text += std::string(description) + '\n';
    text += '\n';
    if (!options.empty())
        text += "Options:\n";
    std::vector<std::string> names;
    std::size_t longest = 0;
    for (const OptionSpec& o : options) {
        std::string n;
        if (o.shortName)
            n = std::string("-") + o.shortName + ", ";
        n += "--" + o.longName;
        if (!o.valueName.empty())
            n += " <" + o.valueName + ">";
        longest = std::max(longest, n.size());
        names.push_back(std::move(n));
    }
    const std::size_t nameWidth = std::min<std::size_t>(50, longest + 1);
    for (std::size_t i = 0; i < options.size(); ++i)
        text += helpEntry(names[i], nameWidth, options[i].help);
    return text;
}

}  // namespace tavrin
