// A path's parts as the safe file functions need them, on either system.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// A UTF-8 name as the user reads it in a message: one longer than 120
// characters (counted as UTF-16 counts them) keeps its first and last 60,
// "..." between them, cut only between characters.
std::string shownPath(std::string_view path);

struct PathParts {
    std::string folder;  // "." for a bare name, "/" for one in the root
    std::string name;    // the last part; empty for a path ending in a separator
};

// Splits at the last separator: '/', and on Windows '\' as well.
PathParts splitPath(std::string_view path);

}  // namespace tavrin
