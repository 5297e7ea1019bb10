#include "link/profile_options.h"

#include <algorithm>

#include "link/profile_file.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

ProfileOptions::ProfileOptions(const QString& baudHelp)
    : profile_(QStringLiteral("profile"),
               QStringLiteral("The target: a named profile, called by its file's name (tavrin-capture --profiles "
                              "lists them), or a profile file (an INI file with a [target] section). Default: %1, "
                              "the built-in VGA target, which no profile file replaces.")
                   .arg(QLatin1String(kVgaTargetName)),
               QStringLiteral("NAME|FILE"))
{
    const QString maxSide = QString::number(kMaxFrameSide);
    keys_ = {
        {"size",
         {QStringLiteral("size"),
          QStringLiteral("The frame's size in pixels, each side 1 to %1 (default 640x480).").arg(maxSide),
          QStringLiteral("WxH")}},
        {"format",
         {QStringLiteral("format"),
          QStringLiteral("How the screen's pixels are sent: %1 (default indexed8).").arg(qs(pixelFormatNames())),
          QStringLiteral("FORMAT")}},
        {"palette-format",
         {QStringLiteral("palette-format"),
          QStringLiteral("How an indexed format's palette entries are sent: %1 (default bgrx).")
              .arg(qs(paletteFormatNames())),
          QStringLiteral("FORMAT")}},
        {"screen-request",
         {QStringLiteral("screen-request"),
          QStringLiteral("The bytes that ask for the screen, in hex (35, 0x35, \"2A 52\"), or none for a target "
                         "that streams frames unasked (default 35)."),
          QStringLiteral("HEX")}},
        {"palette-request",
         {QStringLiteral("palette-request"),
          QStringLiteral("The bytes that ask for the palette after the screen, in hex, or none when the palette "
                         "follows the screen in the same answer (default 41)."),
          QStringLiteral("HEX")}},
        {"sync",
         {QStringLiteral("sync"),
          QStringLiteral("The bytes that precede every screen answer, in hex, or none (the default)."),
          QStringLiteral("HEX")}},
        {"rows",
         {QStringLiteral("rows"), QStringLiteral("The order rows are sent in: top-down (the default) or bottom-up."),
          QStringLiteral("ORDER")}},
        {"baud",
         {QStringLiteral("baud"),
          baudHelp.isEmpty()
              ? QStringLiteral("The line rate, any rate from %1 to %2 baud (default 3000000).")
                    .arg(qs(withThousandsSeparators(kMinBaudRate)), qs(withThousandsSeparators(kMaxBaudRate)))
              : baudHelp,
          QStringLiteral("N")}},
        {"line",
         {QStringLiteral("line"), QStringLiteral("The character format: %1 (default 8N1).").arg(qs(lineFormatNames())),
          QStringLiteral("FORMAT")}},
        {"first-byte",
         {QStringLiteral("first-byte"),
          QStringLiteral("How long the first byte of an answer may take after its request, or a streamed frame's "
                         "first byte, %1 to %2 seconds (default %3).")
              .arg(qs(secondsText(kShortestFirstByteWait)), qs(secondsText(kLongestFirstByteWait)),
                   qs(secondsText(kDefaultFirstByteWait))),
          QStringLiteral("SECONDS")}},
    };
}

void ProfileOptions::addTo(QCommandLineParser& parser) const
{
    parser.addOption(profile_);
    for (const KeyOption& k : keys_)
        parser.addOption(k.option);
}

const QCommandLineOption& ProfileOptions::baudOption() const
{
    for (const KeyOption& k : keys_)
        if (std::string_view(k.key) == "baud")
            return k.option;
    return keys_.front().option;
}

bool ProfileOptions::anySet(const QCommandLineParser& parser) const
{
    if (parser.isSet(profile_))
        return true;
    for (const KeyOption& k : keys_)
        if (parser.isSet(k.option))
            return true;
    return false;
}

std::optional<TargetProfile> ProfileOptions::profile(const QCommandLineParser& parser, QString* error,
                                                     QString* notice) const
{
    TargetProfile p = vgaTarget();
    if (parser.isSet(profile_)) {
        QString why;
        const QString wanted = parser.value(profile_);
        const auto found = findProfile(wanted, &why, notice);
        if (!found) {
            *error = QStringLiteral("--profile %1: %2").arg(wanted, why);
            return std::nullopt;
        }
        p = *found;
    } else if (notice) {
        // No option is the built-in target, whatever vga.ini the user has.
        *notice = builtInTargetNotice();
    }
    for (const KeyOption& k : keys_) {
        if (!parser.isSet(k.option))
            continue;
        const QString value = parser.value(k.option);
        QString allowed;
        if (!setProfileKey(p, k.key, value.toStdString(), &allowed)) {
            *error = refusal(QStringLiteral("--") + QLatin1String(k.key), value, allowed);
            return std::nullopt;
        }
    }
    if (const auto problem = checkProfile(p)) {
        // Name the option when one was given for the key, else the profile.
        const bool byOption = std::any_of(keys_.begin(), keys_.end(), [&](const KeyOption& k) {
            return QLatin1String(k.key) == problem->key && parser.isSet(k.option);
        });
        const QString key = byOption || !parser.isSet(profile_)
                                ? QStringLiteral("--") + problem->key
                                : QStringLiteral("--profile %1: %2").arg(parser.value(profile_), problem->key);
        *error = refusal(key, problem->value, problem->allowed);
        return std::nullopt;
    }
    return p;
}

}  // namespace tavrin
