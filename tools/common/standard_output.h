// Writing a program's report (the check, the port list, help) to standard
// output, where a report that was lost is a failure: a full device, a closed
// pipe, or an output that was closed when the program started all say so.
#pragma once

#include <string>
#include <string_view>

#include "serial/standard_streams.h"

namespace tavrin {

// Writes `bytes` to standard output and flushes it. False with the reason
// in words (the system's, or that the output was closed at start).
bool writeStandardOutput(std::string_view bytes, const StandardStreams& streams, std::string* reason);

}  // namespace tavrin
