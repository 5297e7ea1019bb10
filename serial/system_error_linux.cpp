#include "serial/system_error.h"

#include <cstring>

namespace tavrin {

std::string systemErrorText(int osError)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may not be in `buffer`.
    return ::strerror_r(osError, buffer, sizeof buffer);
}

}  // namespace tavrin
