// The file names of a series of captures, from the --output the user gave:
//   a name with one printf-style counter  "shot-%03d.png"  -> shot-001.png, shot-002.png, ...
//   a folder that exists                  "shots/"          -> shots/tavrin-20250314-093005.png,
//                                                              and -2, -3, ... where a name is taken
// The counter is the capture's number in the series, from 1, so a capture
// that failed leaves its number out. "%%" stands for a percent sign.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavrin {

class ShotNames {
public:
    using Time = std::chrono::system_clock::time_point;

    // nullopt with the reason in `error` when `output` is neither a folder
    // that exists nor a name with exactly one counter (%d, %3d, %03d, %-3d;
    // a width of at most 9).
    static std::optional<ShotNames> fromOutput(const std::string& output, std::string* error);

    // The name for capture `number`, which began at `startedAt` (local
    // time). With a counter, that name, replaced when it exists. In a
    // folder, candidate `attempt` of tavrin-YYYYMMDD-HHMMSS.png,
    // ...-2.png, ...: the picture takes the first that names nothing yet,
    // claimed atomically (saveNewFileBytes), so two series in one folder
    // never share a name.
    std::string name(int number, Time startedAt, int attempt = 1) const;

    bool inFolder() const { return !folder_.empty(); }
    // The name the format is chosen by: the pattern, or a name in the folder.
    std::string formatName() const;

private:
    ShotNames() = default;

    std::string folder_;
    std::string prefix_, suffix_;  // around the counter
    int width_ = 0;
    bool zeroPadded_ = false;
    bool leftAligned_ = false;
};

}  // namespace tavrin
