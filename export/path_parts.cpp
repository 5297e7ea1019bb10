#include "export/path_parts.h"

#include <vector>

namespace tavrin {
namespace {

// Where each character of UTF-8 text begins, and how many UTF-16 units it
// takes (two above U+FFFF, which take four bytes). A stray byte counts as
// a character of its own.
struct Character {
    std::size_t at;
    int units;
};

std::vector<Character> charactersOf(std::string_view text)
{
    std::vector<Character> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x06 ? 2
                             : (lead >> 4) == 0x0E ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 1;
        if (i + length > text.size())
            length = 1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                length = 1;
        out.push_back({i, length == 4 ? 2 : 1});
        i += length;
    }
    return out;
}

}  // namespace

std::string shownPath(std::string_view path)
{
    constexpr int kLongest = 120;
    const std::vector<Character> chars = charactersOf(path);
    int units = 0;
    for (const Character& c : chars)
        units += c.units;
    if (units <= kLongest)
        return std::string(path);
    // The first characters within 60 units, and the last.
    std::size_t headEnd = 0;
    for (int taken = 0; headEnd < chars.size() && taken + chars[headEnd].units <= kLongest / 2; ++headEnd)
        taken += chars[headEnd].units;
    std::size_t tailStart = chars.size();
    for (int taken = 0; tailStart > 0 && taken + chars[tailStart - 1].units <= kLongest / 2; --tailStart)
        taken += chars[tailStart - 1].units;
    const std::size_t headBytes = headEnd < chars.size() ? chars[headEnd].at : path.size();
    const std::size_t tailBytes = tailStart < chars.size() ? chars[tailStart].at : path.size();
    return std::string(path.substr(0, headBytes)) + "..." + std::string(path.substr(tailBytes));
}

PathParts splitPath(std::string_view path)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    if (slash == std::string_view::npos)
        return {".", std::string(path)};
    std::string folder(path.substr(0, slash == 0 ? 1 : slash));
#ifdef _WIN32
    if (folder.size() == 2 && folder[1] == ':')  // "C:" alone would be C's current folder
        folder += path[slash];
#endif
    return {std::move(folder), std::string(path.substr(slash + 1))};
}

}  // namespace tavrin
