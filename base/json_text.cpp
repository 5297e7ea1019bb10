/*
 * Turns a JSON value into text by walking it recursively: appendValue opens a container, writes
 * its contents one level deeper and closes it, handing strings to appendString and floating-point
 * numbers to appendDouble. All of them append to one string, which documentText creates and ends
 * with a newline. The walk is a template, so both document types share it and members come out in
 * the order iteration yields them. What JSON cannot carry is replaced rather than refused: a
 * non-finite number becomes null, an ill-formed byte U+FFFD.
 */
#include "base/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tavrin {
namespace {

// Integral doubles up to 2^53 (every integer a double holds exactly) are
// written as integers: 300000, never 3e+05.
constexpr double kExactIntegers = 9007199254740992.0;

void appendDouble(std::string& out, double d)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Minus zero passes this test too and comes out as "0". The bound also keeps the cast to a
    // 64-bit integer in range.
    if (d == std::trunc(d) && std::fabs(d) <= kExactIntegers) {
        out += std::to_string(std::int64_t(d));
        return;
    }
    // The shortest digits that read back as `d`, then the shorter of the
    // fixed and the exponent form (the fixed one when both are as long).
    char buffer[64];
    // The scientific form has one digit before the point and a signed exponent, so it comes apart
    // easily: 0.00125 gives "1.25e-03", hence digits "125", exponent -3 and decpt -2.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buffer, std::size_t(end - buffer));
    const bool negative = sci.front() == '-';
    if (negative)
        sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    const int decpt = exponent + 1;  // digits before the point
    const int count = int(digits.size());

    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    // Both lengths leave out the sign, which either form would carry. For 0.00125 the exponent
    // form takes 3 + 1 + 2 + 2 = 8 characters and the fixed one 2 + 2 + 3 = 7, so the fixed form
    // is written.
    const int sciLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
    const int fixedLength = decpt <= 0 ? 2 - decpt + count : (count > decpt ? count + 1 : decpt);

    if (negative)
        out += '-';
    if (sciLength < fixedLength) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const std::string magnitude = std::to_string(std::abs(exponent));
        // At least two exponent digits, as exponentDigits counted them; otherwise the length
        // compared would not be the length written.
        if (magnitude.size() < 2)
            out += '0';
        out += magnitude;
    } else if (decpt <= 0) {
        out += "0.";
        out.append(std::size_t(-decpt), '0');
        out += digits;
    } else if (count > decpt) {
        out.append(digits, 0, std::size_t(decpt));
        out += '.';
        out.append(digits, std::size_t(decpt));
    } else {
        out += digits;
        out.append(std::size_t(decpt - count), '0');
    }
}

// The length of the UTF-8 sequence at `s`, or 0 when it is not a valid one.
std::size_t validSequence(std::string_view s)
{
    // The first byte is read at once, so `s` must not be empty.
    const auto b = [&](std::size_t i) { return std::uint8_t(s[i]); };
    const std::uint8_t lead = b(0);
    if (lead < 0x80)
        return 1;
    std::size_t n;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong two-byte forms. Leaving them out here is why the
    // overlong test below needs only the three- and four-byte cases.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    // The text ends inside the sequence; this must come before the loop reads the later bytes.
    if (s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b(i) & 0x3Fu);
    }
    // The lead byte alone does not rule these out: ED A0 80 decodes to the surrogate D800, and F4
    // 90 80 80 to 110000, just past the last code point.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Quotes, backslashes and control characters escaped; any other character
// as it is. A byte that is no valid UTF-8 becomes U+FFFD.
void appendString(std::string& out, std::string_view s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.front());
        if (c >= 0x80) {
            const std::size_t n = validSequence(s);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Only one byte is dropped, so a valid character right after a broken lead byte is
                // kept. A longer broken sequence can therefore give several U+FFFD.
                s.remove_prefix(1);
            } else {
                out.append(s.substr(0, n));
                s.remove_prefix(n);
            }
            continue;
        }
        s.remove_prefix(1);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// The caller has already written the indentation or the member name before the value, so `pad`
// serves only the closing bracket. The recursion goes as deep as the document is nested.
template <typename Json> void appendValue(std::string& out, const Json& v, int level)
{
    const std::string pad(std::size_t(level) * 4, ' ');
    switch (v.type()) {
    case nlohmann::json::value_t::object: {
        out += "{\n";
        const std::string inner(std::size_t(level + 1) * 4, ' ');
        bool first = true;
        for (auto i = v.begin(); i != v.end(); ++i) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            appendString(out, i.key());
            out += ": ";
            appendValue(out, i.value(), level + 1);
        }
        // An empty object already has its line break from the opening, so a second one would leave
        // a blank line.
        if (!first)
            out += '\n';
        out += pad;
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array: {
        out += "[\n";
        const std::string inner(std::size_t(level + 1) * 4, ' ');
        bool first = true;
        for (const auto& element : v) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            appendValue(out, element, level + 1);
        }
        if (!first)
            out += '\n';
        out += pad;
        out += ']';
        break;
    }
    case nlohmann::json::value_t::string: appendString(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    // Kept apart from the signed case so that values above the signed 64-bit maximum come out
    // unchanged.
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: appendDouble(out, v.template get<double>()); break;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    }
}

template <typename Json> std::string documentText(const Json& document)
{
    std::string out;
    appendValue(out, document, 0);
    out += '\n';
    return out;
}

}  // namespace

std::string jsonText(const nlohmann::json& document)
{
    return documentText(document);
}

std::string jsonText(const nlohmann::ordered_json& document)
{
    return documentText(document);
}

}  // namespace tavrin
