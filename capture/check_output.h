// The target check as people read it and as scripts read it.
//
//   std::fputs(checkText(check, port).c_str(), stdout);
//   std::fputs(checkJson(check, port).c_str(), stdout);
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "capture/target_check.h"

namespace tavrin {

// One line a check under a heading for each answer, the line and the frame,
// the cause indented under a warning or a fault, and the verdict last.
// UTF-8, as every text.
std::string checkText(const TargetCheck& check, const std::string& port);

// One JSON document (UTF-8, indented by four spaces, members of every
// object in the order of their names, ending in a newline: written by
// jsonText() of base/json_text.h):
//   { "port", "baud", "lineBytesPerSecond", "end",
//     "screen": {figures}, "palette": {figures},
//     "lineErrors": {"frame", "parity", "overrun", "break"} or null,
//     "frame": {"entriesUsed", "nonZeroFourthBytes", "blackEntriesUsed": [...]},
//     "checks": [{"id", "verdict", "finding", "cause"?}, ...],
//     "verdict", "faults", "warnings",
//     "profile": {"name", "size", "format", "paletteFormat", "screenRequest",
//                 "paletteRequest", "sync", "rows", "line"} (any target but the default) }
// Figures: "asked", "due", "arrived", "firstByteMs", "bytesPerSecond",
// "longestGapMs", "longestGapBefore" (null where not measured), "extraBytes",
// "lateBytes", "pauses": [{"ms", "before", "gaveUp"}, ...] (every gap of
// the interval time-out or longer; on the screen also "row", "column"); for
// the screen also "longestGapRow" and "longestGapColumn". The members of
// `more` (an object: what the caller judged besides; null for nothing)
// are added at the top level.
std::string checkJson(const TargetCheck& check, const std::string& port);
std::string checkJson(const TargetCheck& check, const std::string& port, const nlohmann::json& more);

// ("end" is "not-opened" when the port could not be opened; the items then
// say why.)
// "complete", "short", "line-error", "hung-up", "read-failed",
// "request-not-sent", "too-long", "interrupted", "deadline-passed", "no-sync".
std::string exchangeEndWord(ExchangeEnd end);

}  // namespace tavrin
