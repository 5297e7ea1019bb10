// The target's options, the same in every program: --profile NAME|FILE, and
// one option for each key of a profile, which overrides what the profile
// says (--size 320x240 --format rgb565le --baud 921600 ...).
//
//   ProfileOptions options;
//   options.addTo(parser);
//   ... parser.parse(...)
//   QString error;
//   std::optional<TargetProfile> profile = options.profile(parser, &error);
//   if (!profile) usage error (exit 2), before any port opens.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <optional>
#include <vector>

#include "link/target_profile.h"

namespace tavrin {

class ProfileOptions {
public:
    // `baudHelp`, when given, replaces the help text of --baud.
    explicit ProfileOptions(const QString& baudHelp = {});

    void addTo(QCommandLineParser& parser) const;
    // The profile the options name (the default target without --profile),
    // with every key option applied and the whole checked. nullopt with the
    // option, its value and what is allowed in `error`. `notice`, when
    // given, receives what the person should be told besides: that their
    // vga.ini is not used when the built-in target is (builtInTargetNotice()).
    std::optional<TargetProfile> profile(const QCommandLineParser& parser, QString* error,
                                         QString* notice = nullptr) const;
    // Whether any of the target options was given.
    bool anySet(const QCommandLineParser& parser) const;

    const QCommandLineOption& profileOption() const { return profile_; }
    const QCommandLineOption& baudOption() const;

private:
    struct KeyOption {
        const char* key;
        QCommandLineOption option;
    };
    QCommandLineOption profile_;
    std::vector<KeyOption> keys_;
};

}  // namespace tavrin
