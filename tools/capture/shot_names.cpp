/*
 * Turns the text given for the output into file names, one for each capture. fromOutput settles
 * the form once: an existing folder is kept as it is, anything else is split around its single
 * counter. After that name only joins the parts, and a non-empty folder_ is what tells the two
 * forms apart. No file is created or claimed here.
 */
#include "tools/capture/shot_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "base/text_format.h"
#include "tools/capture/texts.h"

namespace tavrin {
namespace {

constexpr int kWidestCounter = 9;
constexpr char kFolderStem[] = "tavrin-";
constexpr char kFolderExtension[] = ".png";

void fail(std::string* error, const char* text, const std::string& output)
{
    if (error)
        *error = fillText(text, output);
}

bool isFolder(const std::string& path)
{
    // With an error_code nothing is thrown: a path that cannot be examined counts as no folder and
    // is then read as a pattern.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(pathFromUtf8(path), ec);
}

// `folder` and `file` joined by one slash: a folder given as "shots/" or
// "shots" gives "shots/NAME".
std::string inFolderNamed(std::string folder, const std::string& file)
{
    // The root keeps its slash: "/" gives "/NAME".
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || folder.back() == '/')
        return folder + file;
    return folder + '/' + file;
}

// YYYYMMDD-HHMMSS in local time.
std::string timestamp(ShotNames::Time at)
{
    return localTimestamp(at);
}

}  // namespace

std::optional<ShotNames> ShotNames::fromOutput(const std::string& output, std::string* error)
{
    ShotNames names;
    // Tried before the pattern, so a '%' in an existing folder's name is not read as a counter.
    if (isFolder(output)) {
        names.folder_ = output;
        return names;
    }
    // One conversion: '%', flags '0' and '-', a width, 'd'. "%%" is a '%'.
    int counters = 0;
    std::string* part = &names.prefix_;
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c != '%') {
            part->push_back(c);
            continue;
        }
        if (i + 1 < output.size() && output[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool zero = false, left = false;
        for (; j < output.size() && (output[j] == '0' || output[j] == '-'); ++j)
            (output[j] == '0' ? zero : left) = true;
        // Held at 10 once past 9: "%12d" goes 1, 10 and is refused, however many digits follow.
        int width = 0;
        for (; j < output.size() && output[j] >= '0' && output[j] <= '9'; ++j)
            width = std::min(width * 10 + (output[j] - '0'), kWidestCounter + 1);  // never overflows
        if (j >= output.size() || output[j] != 'd' || width > kWidestCounter) {
            fail(error, text::kBadCounter, output);
            return std::nullopt;
        }
        if (++counters > 1) {
            fail(error, text::kTwoCounters, output);
            return std::nullopt;
        }
        names.zeroPadded_ = zero && !left;  // as printf: '-' wins over '0'
        names.leftAligned_ = left;
        names.width_ = width;
        // What follows belongs after the counter; i stops on the 'd', which the loop then steps
        // over.
        part = &names.suffix_;
        i = j;
    }
    if (counters == 0) {
        fail(error, text::kNoCounter, output);
        return std::nullopt;
    }
    return names;
}

std::string ShotNames::name(int number, Time startedAt, int attempt) const
{
    if (!inFolder()) {
        std::string digits = std::to_string(number);
        // The width is a minimum: with "%03d", 7 becomes "007" and 1234 stays "1234".
        if (int(digits.size()) < width_) {
            const std::string pad(std::size_t(width_) - digits.size(), zeroPadded_ ? '0' : ' ');
            digits = leftAligned_ ? digits + pad : pad + digits;
        }
        return prefix_ + digits + suffix_;
    }
    // `number` plays no part here: captures begun within the same second share this stem and
    // differ only by attempt.
    const std::string stem = kFolderStem + timestamp(startedAt);
    return inFolderNamed(folder_, attempt <= 1 ? stem + kFolderExtension
                                               : stem + '-' + std::to_string(attempt) + kFolderExtension);
}

std::string ShotNames::formatName() const
{
    // The counter's digits are left out: "shot-%03d.png" gives "shot-.png", its ending intact.
    return inFolder() ? std::string(kFolderExtension) : prefix_ + suffix_;
}

}  // namespace tavrin
