// The target check as people read it and as scripts read it.
//
//   std::fputs(checkText(check, port).toLocal8Bit(), stdout);
//   std::fputs(checkJson(check, port).constData(), stdout);
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "capture/target_check.h"

namespace tavrin {

// One line a check under a heading for each answer, the line and the frame,
// the cause indented under a warning or a fault, and the verdict last.
QString checkText(const TargetCheck& check, const QString& port);

// One JSON document (indented, ending in a newline):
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
// `more` (what the caller judged besides) are added at the top level.
QByteArray checkJson(const TargetCheck& check, const QString& port, const QJsonObject& more = {});

// ("end" is "not-opened" when the port could not be opened; the items then
// say why.)
// "complete", "short", "line-error", "hung-up", "read-failed",
// "request-not-sent", "too-long", "interrupted", "deadline-passed", "no-sync".
QString exchangeEndWord(ExchangeEnd end);

}  // namespace tavrin
