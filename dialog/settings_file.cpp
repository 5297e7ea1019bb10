#include "dialog/settings_file.h"

#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "export/safe_file.h"

namespace tavrin {
namespace {

// Larger than any settings file a window writes.
constexpr std::int64_t kMaxSettingsBytes = 1 << 20;

struct Key {
    std::string section;
    std::string name;
};

Key splitKey(const std::string& key)
{
    const std::size_t slash = key.find('/');
    if (slash == std::string::npos)
        return {"General", key};
    return {key.substr(0, slash), key.substr(slash + 1)};
}

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The file's lines; `*tooLarge` when it is larger than a settings file
// ever is (it is then not written over with what was read of it).
std::vector<std::string> linesOf(const std::string& path, bool* tooLarge = nullptr)
{
    std::string reason;
    const std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(path, kMaxSettingsBytes, &reason);
    std::vector<std::string> lines;
    if (!bytes)
        return lines;  // no file yet (or none that can be read): nothing remembered
    if (tooLarge)
        *tooLarge = std::int64_t(bytes->size()) > kMaxSettingsBytes;
    std::string line;
    // A byte order mark, as some editors write first, is passed over.
    const std::size_t start = bytes->size() >= 3 && (*bytes)[0] == 0xEF && (*bytes)[1] == 0xBB && (*bytes)[2] == 0xBF ? 3 : 0;
    for (std::uint8_t b : std::span(*bytes).subspan(start)) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (b != '\r') {
            line.push_back(char(b));
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The section a line opens ("[ports]" opens "ports"), if it opens one.
std::optional<std::string> sectionOf(const std::string& line)
{
    const std::string t = trimmed(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return t.substr(1, t.size() - 2);
    return std::nullopt;
}

// Where `key` is in `lines`: the index of its line, or npos; `*sectionEnd`
// is where a new line for the key goes (npos: the section is missing).
std::size_t findKey(const std::vector<std::string>& lines, const Key& key, std::size_t* sectionEnd)
{
    std::optional<std::string> section;
    std::size_t end = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto opened = sectionOf(lines[i])) {
            section = opened;
            continue;
        }
        if (section != key.section)
            continue;
        if (!trimmed(lines[i]).empty())
            end = i + 1;
        else if (end == std::string::npos)
            end = i;
        const std::size_t equals = lines[i].find('=');
        if (equals != std::string::npos && trimmed(std::string_view(lines[i]).substr(0, equals)) == key.name)
            return i;
    }
    if (sectionEnd) {
        *sectionEnd = end;
        // A section with no line yet: right after its heading.
        if (end == std::string::npos)
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (sectionOf(lines[i]) == key.section)
                    *sectionEnd = i + 1;
    }
    return std::string::npos;
}

// A value as the file holds it: kept whole on one line.
bool fitsOneLine(const std::string& text)
{
    return text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}

}  // namespace

std::string SettingsFile::value(const std::string& key) const
{
    const std::vector<std::string> lines = linesOf(path_);
    const std::size_t at = findKey(lines, splitKey(key), nullptr);
    if (at == std::string::npos)
        return {};
    return trimmed(std::string_view(lines[at]).substr(lines[at].find('=') + 1));
}

bool SettingsFile::contains(const std::string& key) const
{
    return findKey(linesOf(path_), splitKey(key), nullptr) != std::string::npos;
}

bool SettingsFile::setValue(const std::string& key, const std::string& text, std::string* error)
{
    const Key k = splitKey(key);
    if (k.name.empty() || !fitsOneLine(text) || !fitsOneLine(key) || k.name.find('=') != std::string::npos) {
        if (error)
            *error = "A setting must be one line of text.";
        return false;
    }
    bool tooLarge = false;
    std::vector<std::string> lines = linesOf(path_, &tooLarge);
    if (tooLarge) {
        if (error)
            *error = path_ + " is larger than a settings file is; it was left as it is.";
        return false;
    }
    std::size_t sectionEnd = std::string::npos;
    const std::size_t at = findKey(lines, k, &sectionEnd);
    const std::string line = k.name + "=" + text;
    if (at != std::string::npos) {
        lines[at] = line;
    } else if (sectionEnd != std::string::npos) {
        lines.insert(lines.begin() + std::ptrdiff_t(sectionEnd), line);
    } else {
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + k.section + "]");
        lines.push_back(line);
    }
    std::string bytes;
    for (const std::string& l : lines)
#ifdef _WIN32
        bytes += l + "\r\n";
#else
        bytes += l + "\n";
#endif
    std::error_code ec;
    const std::filesystem::path folder = pathFromUtf8(path_).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    return saveFileBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), path_, error);
}

std::string windowSettingsFilePath()
{
    const std::string folder = userConfigFolder();
    return folder.empty() ? std::string() : folder + "/tavrin/tavrin.conf";
}

}  // namespace tavrin
