/*
 * Turns numbers, times and patterns with numbered placeholders into text. The functions share no
 * state and can be called in any order; each builds its result in a local buffer or string and
 * returns it by value. Where a number conversion reports failure, the caller gets "?" rather than
 * an error. Conversions through to_chars ignore the locale, while significantDigits goes through
 * snprintf, which takes its decimal point from the C locale.
 */
#include "base/text_format.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

namespace tavrin {

// One pass over the pattern, so a "%2" inside an inserted value is not expanded again. A
// placeholder beyond count stays as written, and "%10" is placeholder 1 followed by a "0".
std::string fillTextWith(std::string_view pattern, const std::string* values, int count)
{
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const int n = pattern[i + 1] - '1';
            if (n < count) {
                out += values[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double.
std::string textOf(double v)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    if (result.ec != std::errc())
        return "?";
    return std::string(buffer, result.ptr);
}

std::string fixedPoint(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (value == 0)
        value = 0;  // no "-0.0"
    char buffer[384];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "?";
    // to_chars rounds a tie to even ("200.2" for 200.25); a tie goes away
    // from zero here ("200.3"), as it always has in our texts. A tie is
    // only where the exact value ends in a 5 just after the last digit kept.
    static constexpr int kExactDigits = 1100;  // more than any double has after the point
    if (decimals >= kExactDigits)
        return std::string(buffer, result.ptr);
    char exact[1536];
    const auto all = std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, kExactDigits);
    if (all.ec != std::errc())
        return std::string(buffer, result.ptr);
    const std::string_view digits(exact, std::size_t(all.ptr - exact));
    // For 200.25 with one decimal, point is 3 and next is 5, the index of the first digit dropped.
    const std::size_t point = digits.find('.');
    const std::size_t next = point + 1 + std::size_t(decimals);
    if (digits[next] != '5' || digits.find_first_not_of('0', next + 1) != std::string_view::npos)
        return std::string(buffer, result.ptr);
    // With no decimals the point goes too. The carry then runs from the right: "200.2" becomes
    // "200.3".
    std::string kept(digits.substr(0, decimals > 0 ? next : point));
    std::size_t i = kept.size();
    while (i > 0) {
        char& d = kept[--i];
        if (d == '.')
            continue;
        if (d == '-') {
            // Steps past the sign, so that the new leading 1 lands after it.
            ++i;
            break;
        }
        if (d != '9') {
            ++d;
            return kept;
        }
        d = '0';
    }
    kept.insert(kept.begin() + std::ptrdiff_t(i), '1');  // all nines: 99.5 -> 100, -9.5 -> -10
    return kept;
}

std::string significantDigits(double value, int digits)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*g", digits < 1 ? 1 : digits, value);
    // snprintf returns the full length even when it had to cut the text, hence the clamp.
    return n > 0 ? std::string(buffer, std::size_t(n) < sizeof buffer ? std::size_t(n) : sizeof buffer - 1) : "?";
}

// Lowercase; width is a minimum, so 255 at width 4 gives "00ff" and longer values are not cut.
std::string hexDigits(std::uint64_t value, int width)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string digits(buffer, result.ptr);
    if (int(digits.size()) < width)
        digits.insert(0, std::size_t(width) - digits.size(), '0');
    return digits;
}

std::string localTimestamp(std::chrono::system_clock::time_point at)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to localtime_r.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) == 0)
        return "00000000-000000";
    return text;
}

std::string usageHint(std::string_view program)
{
    return fillText("Usage: %1 [OPTION]... (%1 --help lists every option; man %1 tells more.)", program);
}

}  // namespace tavrin

