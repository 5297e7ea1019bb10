/*
 * Changes ASCII letter case, trims, splits, joins and replaces text, and parses numbers. Letters
 * and white space are told by fixed ASCII values, so the locale plays no part and the bytes of
 * longer UTF-8 characters pass through case changes untouched. The number parsers share one rule:
 * from_chars must succeed and consume the whole text, or they return nothing.
 */
#include "base/strings.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tavrin {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

std::string asciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = upper(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end)
{
    // The length is tested first; otherwise the unsigned subtraction would wrap round.
    return text.size() >= end.size() && equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

// The result points into the caller's characters and is good only as long as they are.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// There is one part more than there are separators: "a,,b" gives "a", "" and "b", or just "a" and
// "b" with `skipEmpty`. Empty text gives one empty part, or none with `skipEmpty`.
std::vector<std::string> splitText(std::string_view text, char separator, bool skipEmpty)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        const std::string_view part = text.substr(start, at == std::string_view::npos ? text.npos : at - start);
        if (!(skipEmpty && part.empty()))
            parts.emplace_back(part);
        if (at == std::string_view::npos)
            break;
        start = at + 1;
    }
    return parts;
}

std::vector<std::string> splitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        // White space at the end of the text leaves an empty run here, which is not a word.
        if (i > start)
            words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty `from` would be found at every position without moving `start`, and the loop would
    // not end.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(from, start);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(start, at - start));
        out.append(to);
        // The search goes on in the source text after the match, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "b" gives "ba".
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::optional<std::int64_t> parseInteger(std::string_view text, int base)
{
    std::int64_t value = 0;
    // from_chars accepts a minus but no plus, so the plus is taken off by hand. "+-5" must then be
    // refused here, or it would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The error code covers missing digits and values out of range; the end pointer catches
    // trailing characters, as in "12x".
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, int base)
{
    std::uint64_t value = 0;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Refuses "", a lone "+", "-1" and "+-1" alike.
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(std::string_view text)
{
    double value = 0;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars also reads "inf" and "nan" as numbers; the finite test turns them away.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace tavrin
