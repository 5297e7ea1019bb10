// The target's options, the same in every program: --profile NAME|FILE, and
// one option for each key of a profile, which overrides what the profile
// says (--size 320x240 --format rgb565le --baud 921600 ...).
//
//   ProfileOptions options;
//   for (const OptionText& o : options.options()) ... describe o for the parser and its help
//   ... parse; for each target option given: given[name] = value (the last one counts)
//   std::string error;
//   std::optional<TargetProfile> profile = options.profile(given, &error);
//   if (!profile) usage error (exit 2), before any port opens.
//
// The options are described, not parsed, here: each program's own parser
// (getopt_long, or the window's) takes them alongside its other options.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

// One option as a parser and its help show it: "--name VALUE  help".
struct OptionText {
    std::string name;       // without the dashes: "profile", "size"
    std::string valueName;  // "NAME|FILE", "WxH"; every target option takes a value
    std::string help;       // one paragraph, unwrapped
};

// The target options given on a command line: each option's name (without
// the dashes) and its value, the last one where it was given more than once.
using GivenOptions = std::map<std::string, std::string, std::less<>>;

class ProfileOptions {
public:
    // `baudHelp`, when given, replaces the help text of --baud.
    explicit ProfileOptions(const std::string& baudHelp = {});

    // Every target option, --profile first, in the order help lists them.
    const std::vector<OptionText>& options() const { return options_; }
    // Whether `name` (without the dashes) is one of them.
    bool isOption(std::string_view name) const;

    // The profile the options name (the default target without --profile),
    // with every key option applied and the whole checked. nullopt with the
    // option, its value and what is allowed in `error`. `notice`, when
    // given, receives what the person should be told besides: that their
    // vga.ini is not used when the built-in target is (builtInTargetNotice()).
    // Entries of `given` that are no target option are ignored.
    std::optional<TargetProfile> profile(const GivenOptions& given, std::string* error,
                                         std::string* notice = nullptr) const;
    // Whether any of the target options was given.
    bool anySet(const GivenOptions& given) const;

    const OptionText& profileOption() const { return options_.front(); }
    const OptionText& baudOption() const;

private:
    std::vector<OptionText> options_;  // --profile, then one a key
};

}  // namespace tavrin
