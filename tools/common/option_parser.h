// A program's command line, read with getopt_long, and its help: the
// options' names, values and texts in one table.
//
//   const std::vector<OptionSpec> options = {{'p', "port", "PORT", "The serial port."}, {0, "check", "", "..."}};
//   const ParsedOptions given = parseOptions(argc, argv, options);
//   if (!given.error.empty()) usage error;
//   if (given.isSet("check")) ...  given.value("port") ...
//
// The rules people know from the tools: "--name value", "--name=value",
// "-p value", "-pvalue", short flags run together ("-hv"), "--" ends the
// options, and options may follow other arguments. A long name is taken
// only whole: "--out" is no --output. Errors read as before:
//   Unknown option 'x'.  /  Unknown options: x, y.
//   Missing value after '--port'.  /  Unexpected value after '--check'.
// The last of the latter two wins over unknown names.
//
// Help lists the options in the table's order, "  -p, --port <PORT>  text",
// the texts wrapped to 79 columns beside a column as wide as the longest
// name (at most 50).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct OptionSpec {
    char shortName = 0;     // 'p', or 0 for none
    std::string longName;   // "port"; every option has one
    std::string valueName;  // "PORT"; empty: a flag, which takes no value
    std::string help;       // one paragraph; '\n' breaks a line
};

struct ParsedOptions {
    // By long name: the value given last ("" for a flag).
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> positional;  // the other arguments, in order
    std::string error;                    // why the command line is refused; empty when it is not

    bool isSet(std::string_view longName) const { return values.find(longName) != values.end(); }
    // The value given last; empty when none was.
    std::string value(std::string_view longName) const
    {
        const auto it = values.find(longName);
        return it == values.end() ? std::string() : it->second;
    }
};

ParsedOptions parseOptions(int argc, char** argv, const std::vector<OptionSpec>& options);

// "Usage: PROGRAM [options]", the description, and every option.
std::string helpText(std::string_view program, std::string_view description, const std::vector<OptionSpec>& options);

}  // namespace tavrin
