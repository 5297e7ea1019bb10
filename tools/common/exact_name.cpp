/*
 * Compares a name with the raw arguments byte for byte, and words the refusal of one that is not
 * UTF-8.
 */
#include "tools/common/exact_name.h"

#include <cstring>

#include "base/utf8.h"

namespace tavrin {

bool carriedExactly(std::string_view value, int argc, char** argv)
{
    if (!isValidUtf8(value))
        return false;
    for (int i = 1; i < argc; ++i) {
        // The first '=' splits the argument, so "--output=a=b" carries "a=b".
        const char* arg = argv[i];
        // "--output=NAME" as well as "--output NAME".
        if (const char* eq = std::strchr(arg, '='); eq && arg[0] == '-' && value == std::string_view(eq + 1))
            return true;
        if (value == std::string_view(arg))
            return true;
    }
    return false;
}

std::string notUtf8Refusal(std::string_view name)
{
    return "the name \"" + validUtf8(name) +
           "\" is not valid UTF-8, so it cannot be used exactly as given; rename it or give it another way";
}

}  // namespace tavrin
