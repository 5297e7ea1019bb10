// A series of captures over one open port: each saved under its own name,
// one starting every interval (or back to back), until the count is reached
// or the cancel signal comes.
//
//   SeriesPlan plan{*names, 10, std::chrono::seconds(5)};
//   SeriesResult r = runSeries(connection, feedback, plan, &guard.cancel());
//
// A capture that fails is reported and the series goes on, unless
// stopOnError; a port that hung up or failed ends it (nothing more can come).
// The cancel signal ends it at once: the capture or the save under way is
// dropped (nothing partial is written) and the files saved before stay.
//
// With a stream, every frame captured also goes into it as it arrives (its
// time in the stream: when it arrived, after the first frame). A frame the
// stream refuses (another size) fails that capture; a stream that failed
// (its reader gone, a write refused, a reader too far behind) ends the
// series, with why in SeriesResult::streamFailure.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "capture/screen_capture.h"
#include "serial/cancel_signal.h"
#include "stream/frame_stream.h"
#include "tools/capture/expectation.h"
#include "tools/capture/shot_names.h"

namespace tavrin {

struct SeriesPlan {
    const ShotNames* names;                 // nullptr: the pictures are only compared, not saved
    int count = 1;                          // 0: until cancelled
    std::chrono::milliseconds interval{0};  // from one start to the next; 0: back to back
    bool stopOnError = false;
    bool indexed = false;  // save with the target's palette as the colour table
    CaptureOptions capture = {};
    // Each picture compared with the known-good one; with diffNames, the
    // differences of one that differs are drawn under its number.
    const Expectation* expect = nullptr;
    const ShotNames* diffNames = nullptr;
    // More tries of a capture that failed on the line.
    int retries = 0;
    // Every frame captured, also into this stream: its pixels, or with
    // streamJpeg a JPEG target's JPEG as it came. nullptr: none.
    FrameStream* stream = nullptr;
    bool streamJpeg = false;
};

// One capture of a series, as it ended.
struct SeriesCapture {
    int number = 0;
    ExchangeEnd end = ExchangeEnd::Complete;  // how its exchange with the target ended
    // Why it failed (not captured, not saved, not compared), in the words
    // the series printed; empty when it did not fail.
    std::string failure;
    std::optional<std::size_t> comparison;  // its place in SeriesResult::comparisons
};

struct SeriesResult {
    int captures = 0;  // begun, less one cut short by the cancel signal
    int saved = 0;
    std::vector<int> failed;                // numbers of the captures not saved (or, only compared, not captured)
    std::vector<int> differed;              // numbers of the pictures unlike the expected one
    std::vector<ExpectResult> comparisons;  // with an expectation: one for each picture compared
    // In order: each capture counted in `captures`, and any other compared.
    std::vector<SeriesCapture> each;
    bool cancelled = false;
    bool portGone = false;
    bool saving = true;  // false: the pictures were only compared or streamed
    bool streaming = false;
    int streamed = 0;           // frames the stream took
    std::string streamFailure;  // the stream failed, and the series ended there: why

    bool allSaved() const { return failed.empty() && captures > 0 && streamFailure.empty(); }
};

SeriesResult runSeries(CapturePort& port, const CaptureFeedback& feedback, const SeriesPlan& plan,
                       const CancelSignal* cancel);

// With an expectation, for --json: an entry for each capture of `each`, in
// order. A compared one has its comparison's members, a failed one its
// reason as "error" (the words printed), and every one "capture" and
// "end" (how its exchange ended: exchangeEndWord).
nlohmann::json seriesCapturesJson(const SeriesResult& result, const ExpectFiles& files);

// The series' last line: how many were begun, saved and failed, and which;
// with an expectation, how many differed.
std::string seriesSummary(const SeriesResult& result);

}  // namespace tavrin
