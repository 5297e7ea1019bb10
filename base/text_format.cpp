#include "base/text_format.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace tavrin {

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
    char buffer[384];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "?";
    return std::string(buffer, result.ptr);
}

std::string significantDigits(double value, int digits)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*g", digits < 1 ? 1 : digits, value);
    return n > 0 ? std::string(buffer, std::size_t(n) < sizeof buffer ? std::size_t(n) : sizeof buffer - 1) : "?";
}

std::string hexDigits(std::uint64_t value, int width)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string digits(buffer, result.ptr);
    if (int(digits.size()) < width)
        digits.insert(0, std::size_t(width) - digits.size(), '0');
    return digits;
}

}  // namespace tavrin
