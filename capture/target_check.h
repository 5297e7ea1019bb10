// The target check: judges one exchange, observed through a TimedPort, the
// way the person building the target needs it judged. For each answer: the
// bytes against those due, the time from request to first byte, the rate
// against the line's, every pause between bytes and where it fell, bytes
// after the answer. For the line: its errors. For the frame:
// the palette entries in use, the fourth bytes, the used entries that are
// black. Each check gets a verdict, and a warning or a fault the likely cause.
//
//   TargetCheck check = checkTarget({timed.answers(), frame, report, timed.lineErrors()});
//   if (check.verdict() != Verdict::Ok) ...
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "capture/palette_use.h"
#include "capture/raw_frame.h"
#include "capture/screen_capture.h"
#include "capture/timed_port.h"
#include "link/com_connection.h"

namespace tavrin {

enum class Verdict {
    Ok,
    Warning,  // works, but close to failing, or suspicious
    Fault,    // a capture fails, or the picture is wrong
    Skipped,  // could not be judged: what it needs did not arrive, or cannot be seen
};

struct CheckItem {
    std::string id;  // "screen.gap": stable, for scripts
    Verdict verdict;
    std::string finding;  // what was measured, in words
    std::string cause;    // for a warning or a fault: the likely cause, what to check
};

// What was measured of one answer.
struct AnswerFigures {
    bool asked = false;  // the request went out
    std::size_t due = 0;
    std::size_t arrived = 0;
    std::optional<double> firstByteMs;     // from the request having left
    std::optional<double> bytesPerSecond;  // once it had begun
    double spanMs = 0;                     // from the first bytes to the last
    std::optional<double> brokeOffMs;      // from the request to the read that broke off
    // Between bytes, or from the last one to giving up; the wait for the
    // first byte is firstByteMs instead.
    std::optional<double> longestGapMs;
    std::size_t longestGapBefore = 0;  // offset of the byte that ended that gap, or was due
    // Every gap at least as long as the interval time-out, in order.
    struct Pause {
        double ms;
        std::size_t before;
        bool gaveUp;  // the capture gave up on the silence: the byte never came
    };
    std::vector<Pause> pauses;
    std::size_t extraBytes = 0;  // after the answer was whole
    std::size_t lateBytes = 0;   // after the answer had broken off
};

// What the check compares with: the line's time-outs (a gap as long as the
// interval time-out counts as a pause), and the silence and time limits the
// capture ran under.
struct CheckLimits {
    CommTimeouts timeouts = kLineTimeouts;
    std::optional<std::chrono::milliseconds> timeLimit;  // none unless asked for
    std::chrono::milliseconds silence = kDefaultSilenceLimit;
};

struct CheckInput {
    const std::vector<AnswerTiming>& answers;
    const RawFrame& frame;
    const CaptureReport& report;
    std::optional<LineErrorCounts> lineErrors;
    CheckLimits limits = {};
};

struct TargetCheck {
    TargetProfile profile = vgaTarget();  // what the target was taken to be
    bool portOpened = true;               // false: nothing was asked, items say why
    AnswerFigures screen, palette;
    std::optional<LineErrorCounts> lineErrors;
    PaletteUse paletteUse;
    ExchangeEnd end = ExchangeEnd::Complete;
    std::vector<CheckItem> items;  // screen.*, palette.*, line.errors, frame.*

    // The worst verdict among the items; skipped ones count as ok.
    Verdict verdict() const;
    int count(Verdict v) const;
};

TargetCheck checkTarget(const CheckInput& input);

// "ok", "warning", "fault", "skipped".
std::string verdictWord(Verdict v);

// Where byte `offset` of the screen or the palette is: "row 156, column 160",
// "entry 150, byte 2". Rows (as sent), columns (the pixel the byte begins
// or is part of) and entries count from 0.
std::string screenPlace(const TargetProfile& profile, std::size_t offset);
std::string palettePlace(const TargetProfile& profile, std::size_t offset);
struct ScreenPlace {
    std::size_t row, column;
};
ScreenPlace screenPlaceOf(const TargetProfile& profile, std::size_t offset);

}  // namespace tavrin
