#include "link/profile_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "link/file_bytes.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

// A profile file is a few hundred bytes; anything near this is no profile.
constexpr qint64 kMaxProfileFileBytes = 64 * 1024;
constexpr char kSection[] = "target";
constexpr char kSuffix[] = ".ini";

QString qs(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A whole number made of digits only, at most `max`.
bool parseNumber(std::string_view text, std::uint64_t max, std::uint64_t* value)
{
    if (text.empty() || text.size() > 12)
        return false;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > max)
        return false;
    *value = v;
    return true;
}

// Seconds as a decimal number ("6.5", "0.25", "10"), to the millisecond.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text)
{
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(v * 1000));
}

QString bytesAllowed()
{
    return QStringLiteral("hex bytes such as 35, 0x35 or 2A 52 44 59 2A (at most %1), or none").arg(kMaxRequestBytes);
}

// What each key allows, in the words a refusal uses.
QString allowedFor(std::string_view key)
{
    if (key == "name")
        return QStringLiteral("a name of 1 to %1 printable characters, no slash").arg(kMaxNameLength);
    if (key == "size")
        return QStringLiteral("WxH in pixels, each side from 1 to %1 (such as 320x240)").arg(kMaxFrameSide);
    if (key == "format")
        return QStringLiteral("one of ") + qs(pixelFormatNames());
    if (key == "palette-format")
        return QStringLiteral("one of ") + qs(paletteFormatNames());
    if (key == "screen-request" || key == "palette-request" || key == "sync")
        return bytesAllowed();
    if (key == "rows")
        return QStringLiteral("one of ") + qs(rowOrderNames());
    if (key == "baud")
        return QStringLiteral("a whole number of baud from %1 to %2")
            .arg(qs(withThousandsSeparators(kMinBaudRate)), qs(withThousandsSeparators(kMaxBaudRate)));
    if (key == "line")
        return QStringLiteral("one of ") + qs(lineFormatNames());
    if (key == "first-byte")
        return QStringLiteral("a number of seconds from %1 to %2")
            .arg(double(kShortestFirstByteWait.count()) / 1000)
            .arg(double(kLongestFirstByteWait.count()) / 1000);
    return {};
}

bool hexKey(std::vector<std::uint8_t>& bytes, std::string_view value, QString* allowed)
{
    std::string why;
    if (parseHexBytes(value, &bytes, &why))
        return true;
    *allowed = qs(why) + QStringLiteral("; allowed: ") + bytesAllowed();
    return false;
}

QString systemProfileLocation(const QString& folder)
{
    return QDir::cleanPath(folder + QStringLiteral("/tavrin/profiles"));
}

// The folder of the running program, as the kernel knows it.
QString programFolder()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// setOwnProfileFolders(): set once, read by whichever thread looks a profile up.
std::mutex g_ownFoldersMutex;
std::optional<QStringList> g_ownFolders;

QStringList ownProfileFolders()
{
    {
        const std::lock_guard<std::mutex> lock(g_ownFoldersMutex);
        if (g_ownFolders)
            return *g_ownFolders;
    }
    // Installed: bin/../share/tavrin/profiles. In the build folder the
    // programs sit at its top and the tests one below, with the profiles
    // copied to share/tavrin/profiles there.
    const QString program = programFolder();
    if (program.isEmpty())
        return {};
    return {QDir::cleanPath(program + QStringLiteral("/../share/tavrin/profiles")),
            QDir::cleanPath(program + QStringLiteral("/share/tavrin/profiles"))};
}

}  // namespace

const std::vector<std::string_view>& profileKeys()
{
    static const std::vector<std::string_view> keys = {
        "name", "size", "format", "palette-format", "screen-request", "palette-request",
        "sync", "rows", "baud",   "line",           "first-byte"};
    return keys;
}

bool setProfileKey(TargetProfile& p, std::string_view key, std::string_view value, QString* allowed)
{
    value = trimmed(value);
    *allowed = allowedFor(key);
    if (key == "name") {
        const bool printable = std::all_of(value.begin(), value.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; });
        if (value.empty() || value.size() > kMaxNameLength || !printable || value.find('/') != value.npos)
            return false;
        p.name = std::string(value);
        return true;
    }
    if (key == "size") {
        const auto x = value.find_first_of("xX");
        std::uint64_t w = 0, h = 0;
        if (x == value.npos || !parseNumber(trimmed(value.substr(0, x)), kMaxFrameSide, &w) ||
            !parseNumber(trimmed(value.substr(x + 1)), kMaxFrameSide, &h) || w == 0 || h == 0)
            return false;
        p.width = int(w);
        p.height = int(h);
        return true;
    }
    if (key == "format")
        return parsePixelFormat(value, &p.format);
    if (key == "palette-format")
        return parsePaletteFormat(value, &p.paletteFormat);
    if (key == "screen-request")
        return hexKey(p.screenRequest, value, allowed);
    if (key == "palette-request")
        return hexKey(p.paletteRequest, value, allowed);
    if (key == "sync")
        return hexKey(p.sync, value, allowed);
    if (key == "rows")
        return parseRowOrder(value, &p.rows);
    if (key == "baud") {
        std::uint64_t baud = 0;
        if (!parseNumber(value, kMaxBaudRate, &baud) || baud < kMinBaudRate)
            return false;
        p.baudRate = std::uint32_t(baud);
        return true;
    }
    if (key == "line")
        return parseLineFormat(value, &p.line);
    if (key == "first-byte") {
        const auto wait = parseSeconds(value);
        if (!wait || *wait < kShortestFirstByteWait || *wait > kLongestFirstByteWait)
            return false;
        p.firstByteWait = *wait;
        return true;
    }
    QStringList keys;
    for (std::string_view k : profileKeys())
        keys << qs(k);
    *allowed = QStringLiteral("no such key; a profile's keys are ") + keys.join(QStringLiteral(", "));
    return false;
}

std::optional<ProfileProblem> checkProfile(const TargetProfile& p)
{
    if (p.streams() && p.sync.empty())
        return ProfileProblem{QStringLiteral("sync"), QStringLiteral("none"),
                              QStringLiteral("sync bytes: a target that streams frames unasked (screen-request none) "
                                             "needs them to mark where each frame begins")};
    if (p.streams() && p.asksForPalette())
        return ProfileProblem{QStringLiteral("palette-request"), qs(hexBytesText(p.paletteRequest)),
                              QStringLiteral("none: a target that streams frames unasked (screen-request none) sends "
                                             "its palette after each screen")};
    if (p.width < 1 || p.height < 1 || p.width > kMaxFrameSide || p.height > kMaxFrameSide)
        return ProfileProblem{QStringLiteral("size"), QStringLiteral("%1x%2").arg(p.width).arg(p.height),
                              allowedFor("size")};
    if (p.baudRate < kMinBaudRate || p.baudRate > kMaxBaudRate)
        return ProfileProblem{QStringLiteral("baud"), QString::number(p.baudRate), allowedFor("baud")};
    return std::nullopt;
}

// A value from a file or the command line as a message shows it: clipped
// when long, so a line stays a line.
QString shownValue(const QString& value)
{
    constexpr qsizetype kLongest = 80;
    return value.size() <= kLongest ? value : value.left(kLongest) + QStringLiteral("...");
}

QString refusal(const QString& key, const QString& value, const QString& allowed)
{
    return QStringLiteral("%1 \"%2\" is not allowed: %3").arg(shownValue(key), shownValue(value), allowed);
}

std::optional<TargetProfile> parseProfileText(const QByteArray& text, const QString& fileName, QString* error)
{
    TargetProfile p = vgaTarget();
    p.name = QFileInfo(fileName).completeBaseName().toStdString();
    if (p.name.empty())
        p.name = "profile";
    bool inTarget = false, sawTarget = false;
    std::map<std::string, int> seen;
    // Plain UTF-8 text; a byte order mark that some editors write first is
    // passed over.
    QByteArrayView body(text);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    if (!body.isValidUtf8()) {
        *error = fileName + QStringLiteral(": not UTF-8 text (a profile is a plain text file in UTF-8)");
        return std::nullopt;
    }
    const std::string_view all(body.constData(), std::size_t(body.size()));
    std::size_t lineStart = 0;
    for (int lineNumber = 1; lineStart <= all.size(); ++lineNumber) {
        std::size_t lineEnd = all.find('\n', lineStart);
        if (lineEnd == all.npos)
            lineEnd = all.size();
        const std::string_view line = trimmed(all.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        const QString where = QStringLiteral("%1, line %2").arg(fileName).arg(lineNumber);
        auto fail = [&](const QString& what) -> std::optional<TargetProfile> {
            *error = where + QStringLiteral(": ") + what;
            return std::nullopt;
        };
        // Escape sequences, NULs (a UTF-16 file is full of them) and the
        // like have no place in a profile, and never reach a terminal.
        if (const auto control = std::find_if(
                line.begin(), line.end(), [](char ch) { return (ch >= 0 && ch < 0x20 && ch != '\t') || ch == 0x7F; });
            control != line.end())
            return fail(QStringLiteral("a control character (0x%1) is in the line; a profile is plain text")
                            .arg(QString::asprintf("%02X", unsigned(quint8(*control)))));
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return fail(QStringLiteral("a section is written [target]"));
            const std::string_view section = trimmed(line.substr(1, line.size() - 2));
            if (section != kSection)
                return fail(QStringLiteral("section [%1] is not known; a profile has one section, [target]")
                                .arg(shownValue(qs(section))));
            inTarget = sawTarget = true;
            continue;
        }
        const auto equals = line.find('=');
        if (equals == line.npos)
            return fail(QStringLiteral("\"%1\" is neither a section, a key = value line nor a comment")
                            .arg(shownValue(qs(line))));
        if (!inTarget)
            return fail(QStringLiteral("keys belong in the [target] section, which must come first"));
        const std::string key(trimmed(line.substr(0, equals)));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (const auto earlier = seen.find(key); earlier != seen.end())
            return fail(
                QStringLiteral("%1 is given twice (also on line %2)").arg(shownValue(qs(key))).arg(earlier->second));
        seen[key] = lineNumber;
        QString allowed;
        if (!setProfileKey(p, key, value, &allowed))
            return fail(refusal(qs(key), qs(value), allowed));
    }
    if (!sawTarget) {
        *error = fileName + QStringLiteral(": no [target] section, so it is no profile");
        return std::nullopt;
    }
    if (const auto problem = checkProfile(p)) {
        *error = fileName + QStringLiteral(": ") + refusal(problem->key, problem->value, problem->allowed);
        return std::nullopt;
    }
    return p;
}

namespace {

// A profile file as written, its name not yet judged.
std::optional<TargetProfile> readProfileText(const QString& path, QString* error)
{
    const FileRead file = readProfileBytes(path, kMaxProfileFileBytes);
    switch (file.problem) {
    case FileProblem::None: break;
    case FileProblem::CannotOpen:
    case FileProblem::ReadFailed:
        *error = QStringLiteral("cannot read the profile %1: %2").arg(path, file.reason);
        return std::nullopt;
    case FileProblem::NotAFile:
        *error = QStringLiteral("the profile %1 is %2, not a file").arg(path, file.reason);
        return std::nullopt;
    case FileProblem::TooLarge:
        *error = QStringLiteral("the profile %1 holds more than %2 bytes, so it is no profile")
                     .arg(path, qs(withThousandsSeparators(kMaxProfileFileBytes)));
        return std::nullopt;
    }
    return parseProfileText(file.bytes, path, error);
}

QString builtInName()
{
    return QString::fromLatin1(kVgaTargetName);
}

// A named profile: the file NAME.ini, whose name key, if it has one, must say NAME.
std::optional<TargetProfile> readNamedProfile(const QString& path, const QString& name, QString* error)
{
    std::optional<TargetProfile> p = readProfileText(path, error);
    if (p && QString::fromStdString(p->name) != name) {
        const QString key = shownValue(QString::fromStdString(p->name));
        // No file may be called "vga": that name is the built-in target's.
        const QString rename =
            key == builtInName() ? QString() : QStringLiteral("rename the file to %1.ini, or ").arg(key);
        *error = QStringLiteral("%1: its name key says \"%2\", but a named profile is called by its file's name, "
                                "\"%3\"; %4make the key name = %3 (or leave it out)")
                     .arg(path, key, name, rename);
        return std::nullopt;
    }
    return p;
}

}  // namespace

std::optional<TargetProfile> readProfileFile(const QString& path, QString* error)
{
    std::optional<TargetProfile> p = readProfileText(path, error);
    // One name, one target: "vga" is the built-in one's.
    if (p && p->name == kVgaTargetName && *p != vgaTarget()) {
        *error = QStringLiteral("%1: the name \"%2\" is the built-in VGA target's, and this file describes another "
                                "target; give it a name of its own (a name key, or another file name)")
                     .arg(path, builtInName());
        return std::nullopt;
    }
    return p;
}

QByteArray profileText(const TargetProfile& p)
{
    QByteArray t = "[target]\n";
    auto key = [&t](const char* k, const std::string& v) {
        t += QByteArray(k) + " = " + QByteArray::fromStdString(v) + '\n';
    };
    key("name", p.name);
    key("size", std::to_string(p.width) + "x" + std::to_string(p.height));
    key("format", std::string(pixelFormatName(p.format)));
    key("palette-format", std::string(paletteFormatName(p.paletteFormat)));
    key("screen-request", hexBytesText(p.screenRequest));
    key("palette-request", hexBytesText(p.paletteRequest));
    key("sync", hexBytesText(p.sync));
    key("rows", std::string(rowOrderName(p.rows)));
    key("baud", std::to_string(p.baudRate));
    key("line", std::string(lineFormatName(p.line)));
    key("first-byte", secondsText(p.firstByteWait));
    return t;
}

bool namesProfileFile(const QString& nameOrFile)
{
    return nameOrFile.contains(u'/') || nameOrFile.endsWith(QLatin1String(kSuffix), Qt::CaseInsensitive);
}

QString userProfileFolder()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return systemProfileLocation(config);
}

QStringList shippedProfileFolders()
{
    // Beside the program (or the module), then the system's data folders.
    QStringList folders = ownProfileFolders();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << systemProfileLocation(data);
    QStringList unique;
    QStringList seen;
    for (const QString& f : folders) {
        const QString real = QFileInfo(f).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen << real;
        unique << f;
    }
    return unique;
}

void setOwnProfileFolders(const QStringList& folders)
{
    const std::lock_guard<std::mutex> lock(g_ownFoldersMutex);
    g_ownFolders = folders;
}

QString builtInTargetNotice()
{
    const QString file = QDir(userProfileFolder()).filePath(builtInName() + QLatin1String(kSuffix));
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return {};
    return QStringLiteral("%1 is not used: \"%2\" is always the built-in VGA target, which no profile file can hide "
                          "or replace; to use the file, give it a name of its own (the file's name and its name key)")
        .arg(file, builtInName());
}

std::vector<ProfileEntry> listProfiles()
{
    std::vector<ProfileEntry> entries;
    // The default target first: built in, never read from a file.
    ProfileEntry builtIn;
    builtIn.name = builtInName();
    builtIn.builtIn = true;
    builtIn.profile = vgaTarget();
    builtIn.notice = builtInTargetNotice();
    entries.push_back(std::move(builtIn));
    QStringList folders{userProfileFolder()};
    folders << shippedProfileFolders();
    for (int i = 0; i < folders.size(); ++i) {
        const QDir dir(folders[i]);
        // Everything named *.ini: a folder, a FIFO, a dangling link or an
        // unreadable file in the user's folder is listed with what is wrong
        // with it, and never leaves a shipped profile of that name to stand
        // in for it silently.
        const QStringList files =
            dir.entryList({QStringLiteral("*") + QLatin1String(kSuffix)},
                          QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& file : files) {
            const QString name = file.left(file.size() - int(std::strlen(kSuffix)));
            // The built-in target's name is taken: a vga.ini of the user's
            // is named in the built-in entry's notice, a shipped one only
            // describes the built-in target.
            if (name == builtInName())
                continue;
            if (std::any_of(entries.begin(), entries.end(), [&](const ProfileEntry& e) { return e.name == name; }))
                continue;
            ProfileEntry e;
            e.name = name;
            e.path = dir.filePath(file);
            e.user = i == 0;
            e.profile = readNamedProfile(e.path, e.name, &e.error);
            entries.push_back(std::move(e));
        }
    }
    // The default first (it is there already), then by name.
    std::sort(entries.begin() + 1, entries.end(),
              [](const ProfileEntry& a, const ProfileEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<TargetProfile> findProfile(const QString& nameOrFile, QString* error, QString* notice)
{
    if (namesProfileFile(nameOrFile))
        return readProfileFile(nameOrFile, error);
    // The default needs no file, and no file stands in for it.
    if (nameOrFile == builtInName()) {
        if (notice)
            *notice = builtInTargetNotice();
        return vgaTarget();
    }
    QStringList names;
    for (const ProfileEntry& e : listProfiles()) {
        if (e.name == nameOrFile) {
            if (!e.profile)
                *error = e.error;
            return e.profile;
        }
        names << e.name;
    }
    *error = QStringLiteral("there is no profile named \"%1\"; the profiles are %2 (tavrin-capture --profiles "
                            "lists them), or give a profile file's path")
                 .arg(nameOrFile, names.join(QStringLiteral(", ")));
    return std::nullopt;
}

}  // namespace tavrin
