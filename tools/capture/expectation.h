// --expect: a captured picture judged against a known-good one, for test
// benches. The known-good picture and the mask are read once, before the
// port opens, so a missing or wrongly sized file is bad usage and no capture
// is spent on it.
//
//   std::optional<Expectation> e = Expectation::load({.expected = "golden.png"}, profile, &error);
//   ExpectResult r = e->judge(picture, diffName, &cancel);   // words, figures, the difference picture saved
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "capture/picture_compare.h"
#include "serial/cancel_signal.h"

namespace tavrin {

struct TargetProfile;

struct ExpectFiles {
    QString expected;
    QString mask;  // empty: every pixel is compared
    int tolerance = 0;
};

enum class ExpectVerdict { Matches, Differs, Failed };

struct ExpectResult {
    ExpectVerdict verdict = ExpectVerdict::Failed;
    std::optional<PictureComparison> comparison;
    QString words;            // one line for the terminal
    QString diffSaved;        // the difference picture's name, when one was written
    bool diffFailed = false;  // one was asked for and could not be saved
    QJsonObject json;         // the figures, for --json
};

class Expectation {
public:
    // nullopt with the reason in `error` when a file cannot be read as a
    // picture or is not the size of the profile's frame.
    static std::optional<Expectation> load(const ExpectFiles& files, const TargetProfile& profile, QString* error);

    // Compares `picture` with the expected one. When they differ and
    // `diffName` is given, the difference picture is saved there (replacing
    // what the name held only once it is complete).
    ExpectResult judge(const QImage& picture, const QString& diffName, const CancelSignal* cancel) const;

    const ExpectFiles& files() const { return files_; }

private:
    Expectation() = default;

    ExpectFiles files_;
    QImage expected_;
    QImage mask_;
};

// The largest file read as a known-good picture or a mask.
inline constexpr qint64 kLargestExpectedFile = 256ll << 20;

}  // namespace tavrin
