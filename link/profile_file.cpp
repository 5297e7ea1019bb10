#include "link/profile_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/paths.h"
#include "base/strings.h"
#include "base/text_format.h"
#include "base/utf8.h"
#include "link/file_bytes.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

// A profile file is a few hundred bytes; anything near this is no profile.
constexpr std::int64_t kMaxProfileFileBytes = 64 * 1024;
constexpr char kSection[] = "target";
constexpr char kSuffix[] = ".ini";

// Without spaces, tabs and CRs at either end; any other control character
// stays, to be refused.
std::string_view trimmedBlanks(std::string_view s)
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

std::string bytesAllowed()
{
    return fillText("hex bytes such as 35, 0x35, 2A 52 44 59 2A or 2A5244592A, quoted text such as \"*RDY*\" (with "
                    "\\r \\n \\t \\xNN), at most %1 bytes in all, or none",
                    kMaxRequestBytes);
}

// What each key allows, in the words a refusal uses.
std::string allowedFor(std::string_view key)
{
    if (key == "name")
        return fillText("a name of 1 to %1 printable characters, no slash", kMaxNameLength);
    if (key == "size")
        return fillText("WxH in pixels, each side from 1 to %1 (such as 320x240)", kMaxFrameSide);
    if (key == "format")
        return "one of " + pixelFormatNames();
    if (key == "palette-format")
        return "one of " + paletteFormatNames();
    if (key == "screen-request" || key == "palette-request" || key == "sync")
        return bytesAllowed();
    if (key == "rows")
        return "one of " + rowOrderNames();
    if (key == "baud")
        return fillText("a whole number of baud from %1 to %2", withThousandsSeparators(kMinBaudRate),
                        withThousandsSeparators(kMaxBaudRate));
    if (key == "line")
        return "one of " + lineFormatNames();
    if (key == "length")
        return "one of " + lengthPrefixNames();
    if (key == "max-bytes")
        return fillText("a whole number of bytes from %1 to %2", withThousandsSeparators(kMinMaxFrameBytes),
                        withThousandsSeparators(kMaxMaxFrameBytes));
    if (key == "first-byte")
        return fillText("a number of seconds from %1 to %2",
                        significantDigits(double(kShortestFirstByteWait.count()) / 1000),
                        significantDigits(double(kLongestFirstByteWait.count()) / 1000));
    return {};
}

bool hexKey(std::vector<std::uint8_t>& bytes, std::string_view value, std::string* allowed)
{
    std::string why;
    if (parseHexBytes(value, &bytes, &why))
        return true;
    *allowed = why + "; allowed: " + bytesAllowed();
    return false;
}

std::string systemProfileLocation(const std::string& folder)
{
    return cleanPath(folder + "/tavrin/profiles");
}

// The folder of the running program, as the system knows it; empty when it
// cannot be told.
std::string programFolder()
{
    std::error_code error;
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0)
            return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    const std::filesystem::path program = std::filesystem::canonical(std::filesystem::path(name), error);
#else
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
#endif
    if (error)
        return {};
    return utf8FromPath(program.parent_path());
}

// The file's canonical path (links followed, made absolute), or empty when
// it does not exist.
std::string canonicalFilePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(pathFromUtf8(path), error);
    return error ? std::string() : utf8FromPath(real);
}

// setOwnProfileFolders(): set once, read by whichever thread looks a profile up.
std::mutex g_ownFoldersMutex;
std::optional<std::vector<std::string>> g_ownFolders;

std::vector<std::string> ownProfileFolders()
{
    {
        const std::lock_guard<std::mutex> lock(g_ownFoldersMutex);
        if (g_ownFolders)
            return *g_ownFolders;
    }
    // Installed: bin/../share/tavrin/profiles. In the build folder the
    // programs sit at its top and the tests one below, with the profiles
    // copied to share/tavrin/profiles there.
    const std::string program = programFolder();
    if (program.empty())
        return {};
#ifdef _WIN32
    // The Windows download: profiles\ beside the program.
    return {cleanPath(program + "/profiles"), cleanPath(program + "/../share/tavrin/profiles")};
#else
    return {cleanPath(program + "/../share/tavrin/profiles"), cleanPath(program + "/share/tavrin/profiles")};
#endif
}

}  // namespace

const std::vector<std::string_view>& profileKeys()
{
    static const std::vector<std::string_view> keys = {
        "name", "size", "format", "palette-format", "screen-request", "palette-request",
        "sync", "rows", "baud",   "line",           "first-byte",      "length",
        "max-bytes"};
    return keys;
}

bool setProfileKey(TargetProfile& p, std::string_view key, std::string_view value, std::string* allowed)
{
    value = trimmedBlanks(value);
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
        if (x == value.npos || !parseNumber(trimmedBlanks(value.substr(0, x)), kMaxFrameSide, &w) ||
            !parseNumber(trimmedBlanks(value.substr(x + 1)), kMaxFrameSide, &h) || w == 0 || h == 0)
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
    if (key == "length")
        return parseLengthPrefix(value, &p.length);
    if (key == "max-bytes") {
        std::uint64_t bytes = 0;
        if (!parseNumber(value, kMaxMaxFrameBytes, &bytes) || bytes < kMinMaxFrameBytes)
            return false;
        p.maxBytes = std::size_t(bytes);
        return true;
    }
    std::vector<std::string> keys;
    for (std::string_view k : profileKeys())
        keys.emplace_back(k);
    *allowed = "no such key; a profile's keys are " + joinTexts(keys, ", ");
    return false;
}

namespace {

// A JPEG target: it may stream with no marker (each frame found by its SOI),
// unless a length comes first; its size, when given, is each frame's.
std::optional<ProfileProblem> checkJpegProfile(const TargetProfile& p)
{
    if (p.streams() && p.sync.empty() && p.length != LengthPrefix::None)
        return ProfileProblem{"sync", "none",
                              "sync bytes: a target that streams JPEGs with a length before each needs them to "
                              "mark where each frame begins (without a length, each JPEG's own start is enough)"};
    if (p.rows != RowOrder::TopDown)
        return ProfileProblem{"rows", std::string(rowOrderName(p.rows)), "top-down: a JPEG has its own row order"};
    const bool noSize = p.width == 0 && p.height == 0;
    if (!noSize && (p.width < 1 || p.height < 1 || p.width > kMaxFrameSide || p.height > kMaxFrameSide))
        return ProfileProblem{"size", fillText("%1x%2", p.width, p.height), allowedFor("size")};
    if (p.maxBytes < kMinMaxFrameBytes || p.maxBytes > kMaxMaxFrameBytes)
        return ProfileProblem{"max-bytes", std::to_string(p.maxBytes), allowedFor("max-bytes")};
    const std::size_t prefixLimit = lengthPrefixMost(p.length);
    if (prefixLimit && p.maxBytes > prefixLimit)
        return ProfileProblem{"max-bytes", std::to_string(p.maxBytes),
                              fillText("at most %1 bytes: a %2 length counts no more (with length %2, set "
                                       "max-bytes to %3 or less, or take a 32-bit length)",
                                       withThousandsSeparators(std::uint64_t(prefixLimit)), lengthPrefixName(p.length),
                                       prefixLimit)};
    if (p.baudRate < kMinBaudRate || p.baudRate > kMaxBaudRate)
        return ProfileProblem{"baud", std::to_string(p.baudRate), allowedFor("baud")};
    return std::nullopt;
}

}  // namespace

std::optional<ProfileProblem> checkProfile(const TargetProfile& p)
{
    if (p.streams() && p.sync.empty() && !p.variableLength())
        return ProfileProblem{"sync", "none",
                              "sync bytes: a target that streams frames unasked (screen-request none) "
                              "needs them to mark where each frame begins"};
    if (p.streams() && p.asksForPalette())
        return ProfileProblem{"palette-request", hexBytesText(p.paletteRequest),
                              "none: a target that streams frames unasked (screen-request none) sends "
                              "its palette after each screen"};
    if (p.variableLength())
        return checkJpegProfile(p);
    if (p.length != LengthPrefix::None)
        return ProfileProblem{"length", std::string(lengthPrefixName(p.length)),
                              "none: a frame of fixed size carries no length (format jpeg does)"};
    if (p.maxBytes != kDefaultMaxFrameBytes)
        return ProfileProblem{"max-bytes", std::to_string(p.maxBytes),
                              "the default: a frame of fixed size is as long as its size says (format jpeg has "
                              "a maximum)"};
    if (p.width < 1 || p.height < 1 || p.width > kMaxFrameSide || p.height > kMaxFrameSide)
        return ProfileProblem{"size", fillText("%1x%2", p.width, p.height), allowedFor("size")};
    if (p.baudRate < kMinBaudRate || p.baudRate > kMaxBaudRate)
        return ProfileProblem{"baud", std::to_string(p.baudRate), allowedFor("baud")};
    return std::nullopt;
}

namespace {

// A file's name without its folder and its last suffix: "lcd.v2.ini" is "lcd.v2".
std::string completeBaseName(std::string_view path)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    const std::size_t dot = path.rfind('.');
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

}  // namespace

std::string profileNameOf(std::string_view path)
{
    return completeBaseName(path);
}

namespace {

}  // namespace

// A value from a file or the command line as a message shows it: clipped
// when long, so a line stays a line. The length counts characters as a
// UTF-16 text does (one beyond U+FFFF counts two; a byte that is not
// UTF-8 one), and no character is cut in two. Bytes that are no UTF-8 (a
// command line's, say) are shown as U+FFFD.
std::string shownValue(std::string_view value)
{
    constexpr std::size_t kLongest = 80;
    std::size_t units = 0, i = 0;
    while (i < value.size()) {
        const std::size_t length = std::max<std::size_t>(utf8CharacterLength(value, i), 1);
        const std::size_t take = length == 4 ? 2 : 1;
        if (units + take > kLongest)
            break;
        units += take;
        i += length;
    }
    if (i >= value.size())
        return validUtf8(value);
    return validUtf8(value.substr(0, i)) + "...";
}

std::string refusal(std::string_view key, std::string_view value, std::string_view allowed)
{
    return fillText("%1 \"%2\" is not allowed: %3", shownValue(key), shownValue(value), allowed);
}

std::optional<TargetProfile> parseProfileText(std::span<const std::uint8_t> bytes, const std::string& fileName,
                                              std::string* error)
{
    return parseProfileText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), fileName,
                            error);
}

namespace {

// A value without the comment that may follow it, as in INI files: a ';' or
// '#' after a blank, outside quoted text ("*RDY*" ; the camera's marker).
std::string_view withoutComment(std::string_view value)
{
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && quoted)
            ++i;  // an escaped character, a quote among them
        else if (c == '"')
            quoted = !quoted;
        else if ((c == ';' || c == '#') && !quoted && i > 0 && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return trimmedBlanks(value.substr(0, i));
    }
    return value;
}

}  // namespace

std::optional<TargetProfile> parseProfileText(std::string_view text, const std::string& fileName, std::string* error)
{
    TargetProfile p = vgaTarget();
    p.name = completeBaseName(fileName);
    if (p.name.empty())
        p.name = "profile";
    bool inTarget = false, sawTarget = false;
    std::map<std::string, int> seen;
    // Plain UTF-8 text; a byte order mark that some editors write first is
    // passed over.
    std::string_view all = text;
    if (all.starts_with("\xEF\xBB\xBF"))
        all.remove_prefix(3);
    if (!isValidUtf8(all)) {
        *error = fileName + ": not UTF-8 text (a profile is a plain text file in UTF-8)";
        return std::nullopt;
    }
    std::size_t lineStart = 0;
    for (int lineNumber = 1; lineStart <= all.size(); ++lineNumber) {
        std::size_t lineEnd = all.find('\n', lineStart);
        if (lineEnd == all.npos)
            lineEnd = all.size();
        const std::string_view line = trimmedBlanks(all.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        const std::string where = fillText("%1, line %2", fileName, lineNumber);
        auto fail = [&](const std::string& what) -> std::optional<TargetProfile> {
            *error = where + ": " + what;
            return std::nullopt;
        };
        // Escape sequences, NULs (a UTF-16 file is full of them) and the
        // like have no place in a profile, and never reach a terminal.
        if (const auto control = std::find_if(
                line.begin(), line.end(), [](char ch) { return (ch >= 0 && ch < 0x20 && ch != '\t') || ch == 0x7F; });
            control != line.end())
            return fail(fillText("a control character (0x%1) is in the line; a profile is plain text",
                                 asciiUpper(hexDigits(static_cast<unsigned char>(*control), 2))));
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return fail("a section is written [target]");
            const std::string_view section = trimmedBlanks(line.substr(1, line.size() - 2));
            if (section != kSection)
                return fail(
                    fillText("section [%1] is not known; a profile has one section, [target]", shownValue(section)));
            inTarget = sawTarget = true;
            continue;
        }
        const auto equals = line.find('=');
        if (equals == line.npos)
            return fail(fillText("\"%1\" is neither a section, a key = value line nor a comment", shownValue(line)));
        if (!inTarget)
            return fail("keys belong in the [target] section, which must come first");
        const std::string key(trimmedBlanks(line.substr(0, equals)));
        const std::string_view value = withoutComment(trimmedBlanks(line.substr(equals + 1)));
        if (const auto earlier = seen.find(key); earlier != seen.end())
            return fail(fillText("%1 is given twice (also on line %2)", shownValue(key), earlier->second));
        seen[key] = lineNumber;
        std::string allowed;
        if (!setProfileKey(p, key, value, &allowed))
            return fail(refusal(key, value, allowed));
    }
    if (!sawTarget) {
        *error = fileName + ": no [target] section, so it is no profile";
        return std::nullopt;
    }
    // A JPEG target without a size takes each frame's.
    if (p.variableLength() && !seen.contains("size"))
        p.width = p.height = 0;
    if (const auto problem = checkProfile(p)) {
        *error = fileName + ": " + refusal(problem->key, problem->value, problem->allowed);
        return std::nullopt;
    }
    return p;
}

namespace {

// A profile file as written, its name not yet judged.
std::optional<TargetProfile> readProfileText(const std::string& path, std::string* error)
{
    const FileRead file = readProfileBytes(path, kMaxProfileFileBytes);
    // The path as messages show it, and as the name comes from it.
    const std::string shown = validUtf8(path);
    switch (file.problem) {
    case FileProblem::None: break;
    case FileProblem::CannotOpen:
    case FileProblem::ReadFailed:
        *error = fillText("cannot read the profile %1: %2", shown, file.reason);
        return std::nullopt;
    case FileProblem::NotAFile:
        *error = fillText("the profile %1 is %2, not a file", shown, file.reason);
        return std::nullopt;
    case FileProblem::TooLarge:
        *error = fillText("the profile %1 holds more than %2 bytes, so it is no profile", shown,
                          withThousandsSeparators(std::uint64_t(kMaxProfileFileBytes)));
        return std::nullopt;
    }
    return parseProfileText(file.bytes, shown, error);
}

std::string builtInName()
{
    return kVgaTargetName;
}

// A named profile: the file NAME.ini, whose name key, if it has one, must say NAME.
std::optional<TargetProfile> readNamedProfile(const std::string& path, const std::string& name, std::string* error)
{
    std::optional<TargetProfile> p = readProfileText(path, error);
    if (p && p->name != name) {
        const std::string key = shownValue(p->name);
        // No file may be called "vga": that name is the built-in target's.
        const std::string rename =
            key == builtInName() ? std::string() : fillText("rename the file to %1.ini, or ", key);
        *error = fillText("%1: its name key says \"%2\", but a named profile is called by its file's name, "
                          "\"%3\"; %4make the key name = %3 (or leave it out)",
                          validUtf8(path), key, name, rename);
        return std::nullopt;
    }
    return p;
}

}  // namespace

std::optional<TargetProfile> readProfileFile(const std::string& path, std::string* error)
{
    std::optional<TargetProfile> p = readProfileText(path, error);
    // One name, one target: "vga" is the built-in one's.
    if (p && p->name == kVgaTargetName && *p != vgaTarget()) {
        *error = fillText("%1: the name \"%2\" is the built-in VGA target's, and this file describes another "
                          "target; give it a name of its own (a name key, or another file name)",
                          validUtf8(path), builtInName());
        return std::nullopt;
    }
    return p;
}

std::string profileText(const TargetProfile& p)
{
    std::string t = "[target]\n";
    auto key = [&t](const char* k, const std::string& v) { t += std::string(k) + " = " + v + '\n'; };
    key("name", p.name);
    if (p.sizeFixed())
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
    if (p.variableLength()) {
        key("length", std::string(lengthPrefixName(p.length)));
        key("max-bytes", std::to_string(p.maxBytes));
    }
    return t;
}

bool namesProfileFile(std::string_view nameOrFile)
{
    return nameOrFile.find('/') != std::string_view::npos || endsWithIgnoringCase(nameOrFile, kSuffix);
}

std::string userProfileFolder()
{
    std::string config = userConfigFolder();
    if (config.empty())
        config = "/.config";
    return systemProfileLocation(config);
}

std::vector<std::string> shippedProfileFolders()
{
    // Beside the program (or the module), then the system's data folders.
    std::vector<std::string> folders = ownProfileFolders();
    for (const std::string& data : dataFolders())
        folders.push_back(systemProfileLocation(data));
    std::vector<std::string> unique;
    std::vector<std::string> seen;
    for (const std::string& f : folders) {
        const std::string real = canonicalFilePath(f);
        if (real.empty() || std::find(seen.begin(), seen.end(), real) != seen.end())
            continue;
        seen.push_back(real);
        unique.push_back(f);
    }
    return unique;
}

void setOwnProfileFolders(const std::vector<std::string>& folders)
{
    const std::lock_guard<std::mutex> lock(g_ownFoldersMutex);
    g_ownFolders = folders;
}

std::string builtInTargetNotice()
{
    const std::string file = userProfileFolder() + "/" + builtInName() + kSuffix;
    // There, even as a link that leads nowhere.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(pathFromUtf8(file), error);
    if (error || !std::filesystem::exists(status))
        return {};
    return fillText("%1 is not used: \"%2\" is always the built-in VGA target, which no profile file can hide "
                    "or replace; to use the file, give it a name of its own (the file's name and its name key)",
                    validUtf8(file), builtInName());
}

namespace {

// The names in `folder` that end in .ini, in any case, whatever they name
// (dot files too), in byte order; none when the folder cannot be read.
std::vector<std::string> iniNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(pathFromUtf8(folder), error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        std::string name = utf8FromPath(it->path().filename());
        if (endsWithIgnoringCase(name, kSuffix))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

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
    std::vector<std::string> folders{userProfileFolder()};
    for (std::string& f : shippedProfileFolders())
        folders.push_back(std::move(f));
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Everything named *.ini: a folder, a FIFO, a dangling link or an
        // unreadable file in the user's folder is listed with what is wrong
        // with it, and never leaves a shipped profile of that name to stand
        // in for it silently.
        for (const std::string& file : iniNamesIn(folders[i])) {
            // Named as a message shows it; read by the file's own name.
            const std::string name = validUtf8(file.substr(0, file.size() - std::strlen(kSuffix)));
            // The built-in target's name is taken: a vga.ini of the user's
            // is named in the built-in entry's notice, a shipped one only
            // describes the built-in target.
            if (name == builtInName())
                continue;
            if (std::any_of(entries.begin(), entries.end(), [&](const ProfileEntry& e) { return e.name == name; }))
                continue;
            ProfileEntry e;
            e.name = name;
            e.path = folders[i] + "/" + file;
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

std::optional<TargetProfile> findProfile(const std::string& nameOrFile, std::string* error, std::string* notice)
{
    if (namesProfileFile(nameOrFile))
        return readProfileFile(nameOrFile, error);
    // The default needs no file, and no file stands in for it.
    if (nameOrFile == builtInName()) {
        if (notice)
            *notice = builtInTargetNotice();
        return vgaTarget();
    }
    std::vector<std::string> names;
    for (const ProfileEntry& e : listProfiles()) {
        if (e.name == nameOrFile) {
            if (!e.profile)
                *error = e.error;
            return e.profile;
        }
        names.push_back(e.name);
    }
    *error = fillText("there is no profile named \"%1\"; the profiles are %2 (tavrin-capture --profiles "
                      "lists them), or give a profile file's path",
                      validUtf8(nameOrFile), joinTexts(names, ", "));
    return std::nullopt;
}

}  // namespace tavrin
