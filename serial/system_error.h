// The system's own words for an error number: strerror() on Linux, where
// osError is an errno value; FormatMessageW() on Windows, where it is a
// GetLastError() code. One short phrase, no full stop.
#pragma once

#include <string>

namespace tavrin {

std::string systemErrorText(int osError);

}  // namespace tavrin
