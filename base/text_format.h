// Fills the numbered places of a text: "%1 of %2 bytes" with its values.
//
//   std::string s = fillText("%1 of %2 %3 bytes", 130, 307200, "screen");
//
// %1 to %9 each take the value of their number, as often as they occur; a
// place whose number has no value, and a % followed by anything else, stay
// as they are. Values are put in as they are: a value that itself holds
// "%2" is never filled again. Numbers are written the C locale's way, with
// no separators ("307200"); use withThousandsSeparators() or fixedPoint()
// for other forms.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrin {

std::string fillTextWith(std::string_view pattern, const std::string* values, int count);

// A value as it goes into a text.
inline std::string textOf(std::string_view v) { return std::string(v); }
inline std::string textOf(const std::string& v) { return v; }
inline std::string textOf(const char* v) { return v ? std::string(v) : std::string(); }
inline std::string textOf(char v) { return std::string(1, v); }
inline std::string textOf(bool v) { return v ? "true" : "false"; }
template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
std::string textOf(T v)
{
    return std::to_string(v);
}
// The shortest form that reads back as the same double ("0.5", "1e-07", "3").
std::string textOf(double v);
inline std::string textOf(float v) { return textOf(double(v)); }

template <typename... Values> std::string fillText(std::string_view pattern, const Values&... values)
{
    static_assert(sizeof...(Values) <= 9, "at most nine places: %1 to %9");
    if constexpr (sizeof...(Values) == 0) {
        return fillTextWith(pattern, nullptr, 0);
    } else {
        const std::string texts[] = {textOf(values)...};
        return fillTextWith(pattern, texts, int(sizeof...(Values)));
    }
}

// `value` with `decimals` digits after the point, rounded to the nearest
// ("2.35" for 2.346 with 2), as QString::number(value, 'f', decimals) did.
std::string fixedPoint(double value, int decimals);
// `value` in at most `digits` significant digits, the C library's %g
// ("0.3", "6.5", "1e+07"), as QString::number(value) did with its 6.
std::string significantDigits(double value, int digits = 6);
// `value` in lower-case hexadecimal, at least `width` digits, zero-padded: hexDigits(10, 2) == "0a".
std::string hexDigits(std::uint64_t value, int width = 1);

// `at` in local time as YYYYMMDD-HHMMSS ("20260102-030405"), as picture
// names carry it.
std::string localTimestamp(std::chrono::system_clock::time_point at);

// The line a program prints after a usage error, instead of its whole
// help: where to look. "Usage: tavrin-capture [OPTION]... (tavrin-capture
// --help lists every option; man tavrin-capture tells more.)"
std::string usageHint(std::string_view program);

}  // namespace tavrin
