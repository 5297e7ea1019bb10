/*
 * Converts between UTF-8 text and file system paths, tidies paths, and derives the settings and
 * data folders from environment variables. The folder functions read variables through
 * environment, which makes unset and empty look alike, and pass what they keep through cleanPath.
 * The disk is not consulted, so a folder returned need not exist.
 */
#include "base/paths.h"

#include <cstdlib>

#ifdef _WIN32
#include <cwchar>
#endif

#include "base/utf8.h"

namespace tavrin {
namespace {

bool isSlash(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// An environment variable's value as UTF-8; empty when unset.
std::string environment(const char* name)
{
#ifdef _WIN32
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = ::_wgetenv(wide.c_str());
    return value ? utf8FromPath(std::filesystem::path(std::wstring(value))) : std::string();
#else
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
#endif
}

bool isAbsolute(std::string_view path)
{
#ifdef _WIN32
    // The slash after the drive is required: "C:name" is relative to that drive's current folder.
    return path.size() >= 3 && path[1] == ':' && isSlash(path[2]);
#else
    return !path.empty() && path.front() == '/';
#endif
}

}  // namespace

// Neither direction throws: ill-formed text (a Linux file name need not be
// UTF-8, a Windows one may hold a lone surrogate) is turned into U+FFFD on
// Windows and passed through as bytes on Linux, where names are bytes.
std::filesystem::path pathFromUtf8(std::string_view utf8)
{
#ifdef _WIN32
    return std::filesystem::path(wideFromUtf8(utf8));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

std::string utf8FromPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return utf8FromWide(path.generic_wstring());
#else
    return path.generic_string();
#endif
}

std::string cleanPath(std::string_view path)
{
    // Empty stays empty instead of becoming ".", so a missing folder is not taken for the current
    // one.
    if (path.empty())
        return {};
    std::string root;
#ifdef _WIN32
    // "C:/...": the drive stays in front of the root.
    if (path.size() >= 2 && path[1] == ':') {
        root = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
#endif
    const bool absolute = !path.empty() && isSlash(path.front());
    if (absolute)
        root += '/';
    // These are views into the caller's text, joined only at the end. "a/../../b" pushes and drops
    // "a", keeps the second ".." and ends as "../b"; "/../b" ends as "/b".
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && isSlash(path[i]))
            ++i;
        std::size_t end = i;
        while (end < path.size() && !isSlash(path[end]))
            ++end;
        const std::string_view part = path.substr(i, end - i);
        i = end;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." that was kept must not be cancelled by the next one, or "../.." would shrink
            // to nothing.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = root;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0)
            out += '/';
        out += parts[k];
    }
    // A relative path whose steps cancel out, such as "a/..", means the current folder.
    if (out.empty())
        return ".";
    return out;
}

std::string userConfigFolder()
{
#ifdef _WIN32
    return cleanPath(environment("APPDATA"));
#else
    const std::string config = environment("XDG_CONFIG_HOME");
    // A relative value is treated as if the variable were unset.
    if (isAbsolute(config))
        return cleanPath(config);
    const std::string home = environment("HOME");
    return cleanPath((home.empty() ? std::string("/") : home) + "/.config");
#endif
}

std::vector<std::string> dataFolders()
{
    std::vector<std::string> folders;
    // Folders are compared after cleaning, so "/usr/share/" and "/usr/share" count once, and the
    // earlier place in the search order is kept.
    const auto add = [&folders](const std::string& folder) {
        if (!isAbsolute(folder))
            return;
        const std::string clean = cleanPath(folder);
        for (const std::string& f : folders)
            if (f == clean)
                return;
        folders.push_back(clean);
    };
#ifdef _WIN32
    add(environment("LOCALAPPDATA"));
    add(environment("PROGRAMDATA"));
#else
    const std::string dataHome = environment("XDG_DATA_HOME");
    if (isAbsolute(dataHome)) {
        add(dataHome);
    } else {
        const std::string home = environment("HOME");
        add((home.empty() ? std::string("/") : home) + "/.local/share");
    }
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        // Empty entries, as from a doubled or trailing colon, are not absolute, so `add` drops
        // them.
        add(dirs.substr(start, end - start));
        // After the last entry this is one past the size, which ends the loop.
        start = end + 1;
    }
#endif
    return folders;
}

}  // namespace tavrin
