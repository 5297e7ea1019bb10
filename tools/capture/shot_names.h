// The file names of a series of captures, from the --output the user gave:
//   a name with one printf-style counter  "shot-%03d.png"  -> shot-001.png, shot-002.png, ...
//   a folder that exists                  "shots/"          -> shots/tavrin-20250314-093005.png,
//                                                              and -2, -3, ... where a name is taken
// The counter is the capture's number in the series, from 1, so a capture
// that failed leaves its number out. "%%" stands for a percent sign.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrin {

class ShotNames {
public:
    // nullopt with the reason in `error` when `output` is neither a folder
    // that exists nor a name with exactly one counter (%d, %3d, %03d, %-3d;
    // a width of at most 9).
    static std::optional<ShotNames> fromOutput(const QString& output, QString* error);

    // The name for capture `number`, which began at `startedAt`. With a
    // counter, that name, replaced when it exists. In a folder, candidate
    // `attempt` of tavrin-YYYYMMDD-HHMMSS.png, ...-2.png, ...: the picture
    // takes the first that names nothing yet, claimed atomically
    // (saveNewFileBytes), so two series in one folder never share a name.
    QString name(int number, const QDateTime& startedAt, int attempt = 1) const;

    bool inFolder() const { return !folder_.isEmpty(); }
    // The name the format is chosen by: the pattern, or a name in the folder.
    QString formatName() const;

private:
    ShotNames() = default;

    QString folder_;
    QString prefix_, suffix_;  // around the counter
    int width_ = 0;
    bool zeroPadded_ = false;
    bool leftAligned_ = false;
};

}  // namespace tavrin
