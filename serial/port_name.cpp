/*
 * Recognises COM names in steps and builds the platform's device path from the number. Text that
 * fails a step is returned from the untouched `name`, so a prefix already stripped from `rest` is
 * not lost.
 */
#include "serial/port_name.h"

#include <cctype>

namespace tavrin {
namespace {

// Only `text` is upper-cased, so `prefix` must be given in capitals.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

}  // namespace

std::string devicePathForPortName(std::string_view name)
{
    std::string_view rest = name;
    if (rest.starts_with("\\\\.\\"))
        rest.remove_prefix(4);
    if (!startsWithNoCase(rest, "COM"))
        return std::string(name);
    rest.remove_prefix(3);
    // One to three digits without a leading zero keep the number within 1 to 999, so it cannot
    // overflow and number - 1 cannot wrap.
    if (rest.empty() || rest.size() > 3 || rest.front() == '0')
        return std::string(name);
    unsigned number = 0;
    for (char c : rest) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::string(name);
        number = number * 10 + unsigned(c - '0');
    }
#ifdef _WIN32
    return "\\\\.\\COM" + std::to_string(number);
#else
    return "/dev/ttyS" + std::to_string(number - 1);
#endif
}

}  // namespace tavrin
