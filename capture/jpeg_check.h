// The check of a JPEG target: frame after frame over the port, each one's
// bytes, its size and its time of arrival, and the frame rate against the
// one the line allows for frames of that length.
//
//   std::vector<JpegFrameFigures> frames;
//   TargetCheck check = checkJpegTarget(port, feedback, options, 5, &frames);
//   print checkText(check, port) or checkJson(check, port, jpegFramesJson(frames))
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/screen_capture.h"
#include "capture/target_check.h"

namespace tavrin {

struct JpegFrameFigures {
    ExchangeEnd end = ExchangeEnd::Complete;
    std::size_t bytes = 0;  // the JPEG's, or what had arrived of a broken one
    int width = 0, height = 0;
    double arrivedS = 0;  // from the check's start to the frame's last byte
    std::string why;      // a frame that failed: the status line's words
};

// The frames per second the line carries for frames of `bytes` each (their
// sync marker, length prefix and request included).
double lineFramesPerSecond(const TargetProfile& profile, double bytes);

// Takes `frames` frames (the stream continued from one to the next, for a
// target that streams), each judged: whole, its bytes and size; broken,
// why. Then the frame rate. Stops early at a failure that is not on the
// line (the port gone, a stop). `last` receives the last whole frame's
// picture (none: left as it was).
TargetCheck checkJpegTarget(CapturePort& port, const CaptureFeedback& feedback, CaptureOptions options, int frames,
                            std::vector<JpegFrameFigures>* figures, Frame* last);

// The frames as the JSON report's "frames" member, with the rates.
nlohmann::json jpegFramesJson(const TargetProfile& profile, const std::vector<JpegFrameFigures>& frames);

}  // namespace tavrin
