// --expect: a captured picture judged against a known-good one, for test
// benches. The known-good picture and the mask are read once, before the
// port opens, so a missing or wrongly sized file is bad usage and no capture
// is spent on it.
//
//   std::optional<Expectation> e = Expectation::load({.expected = "golden.png"}, profile, &error);
//   ExpectResult r = e->judge(picture, diffName, &cancel);   // words, figures, the difference picture saved
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/frame.h"
#include "capture/picture_compare.h"
#include "serial/cancel_signal.h"

namespace tavrin {

struct TargetProfile;

struct ExpectFiles {
    std::string expected;
    std::string mask;  // empty: every pixel is compared
    int tolerance = 0;
};

enum class ExpectVerdict { Matches, Differs, Failed };

struct ExpectResult {
    ExpectVerdict verdict = ExpectVerdict::Failed;
    std::optional<PictureComparison> comparison;
    std::string words;        // one line for the terminal
    std::string diffSaved;    // the difference picture's name, when one was written
    bool diffFailed = false;  // one was asked for and could not be saved
    nlohmann::json json;      // the figures, for --json
};

class Expectation {
public:
    // nullopt with the reason in `error` when a file cannot be read as a
    // picture or is not the size of the profile's frame.
    // `machineFault`, when given, is set when the failure is this machine's
    // (a picture library that cannot be loaded), not the files'.
    static std::optional<Expectation> load(const ExpectFiles& files, const TargetProfile& profile, std::string* error,
                                           bool* machineFault = nullptr);

    // Compares `picture` with the expected one. When they differ and
    // `diffName` is given, the difference picture is saved there (replacing
    // what the name held only once it is complete), unless that is the
    // expected picture, the mask or `keep` (the capture's own picture).
    ExpectResult judge(const Frame& picture, const std::string& diffName, const CancelSignal* cancel,
                       const std::string& keep = {}) const;

    // Whether writing `name` would replace the expected picture or the mask.
    bool isKeptFile(const std::string& name) const;

    const ExpectFiles& files() const { return files_; }

private:
    Expectation() = default;

    ExpectFiles files_;
    Frame expected_;
    Frame mask_;  // null: every pixel is compared
};

// The largest file read as a known-good picture or a mask.
inline constexpr std::int64_t kLargestExpectedFile = 256ll << 20;

}  // namespace tavrin
