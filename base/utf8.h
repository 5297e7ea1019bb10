// UTF-8 checked, made safe to show, and turned into and out of the
// system's wide characters (UTF-16 on Windows, where file names and
// registry values are wide).
//
//   if (!isValidUtf8(bytes)) refuse(...);
//   std::string shown = validUtf8(usbText);             // bad bytes become U+FFFD
//   std::wstring name = wideFromUtf8(path);             // for CreateFileW and the like
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// The length of the well-formed UTF-8 character that starts at `text[at]`,
// or 0 where none does (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a character cut short).
std::size_t utf8CharacterLength(std::string_view text, std::size_t at);
bool isValidUtf8(std::string_view text);
// `text` with each byte that starts no well-formed character replaced by
// U+FFFD, so it can be shown and written as JSON.
std::string validUtf8(std::string_view text);

// Ill-formed input is replaced by U+FFFD.
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
// `c` in UTF-8, one to four bytes, appended to `out`. A surrogate's code
// point is written as three bytes, which no valid UTF-8 holds.
void appendUtf8(std::string& out, char32_t c);

}  // namespace tavrin
