// Small operations on UTF-8 text held in std::string: what the layers below
// the window need of a string class. Letter case is ASCII only: profile
// keys, format names and file extensions are ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool endsWithIgnoringCase(std::string_view text, std::string_view end);

// Without white space (space, tab, CR, LF, FF, VT) at either end.
std::string_view trimmed(std::string_view text);
// The parts between each `separator`; empty parts kept unless `skipEmpty`.
std::vector<std::string> splitText(std::string_view text, char separator, bool skipEmpty = false);
// The parts between runs of white space, none of them empty.
std::vector<std::string> splitWords(std::string_view text);
std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator);
// Every `from` in `text` (which must not be empty) replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The whole text as a number in the given base, or nothing: no sign
// unless the type has one, no white space, no trailing characters, nothing
// out of range.
std::optional<std::int64_t> parseInteger(std::string_view text, int base = 10);
std::optional<std::uint64_t> parseUnsigned(std::string_view text, int base = 10);
// The whole text as a decimal number ("0.5", "6", "1e-3"), or nothing.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace tavrin
