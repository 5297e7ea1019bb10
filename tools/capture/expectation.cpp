/*
 * Loads a known-good picture and an optional mask, then judges captured pictures against them.
 * Loading goes through readPicture for each file and ends at the first one that can't be used, so
 * an Expectation exists only once its named files have been decoded and their sizes accepted.
 * Judging changes nothing in the object, so one Expectation can serve a whole series; it fills a
 * verdict, a line of words and a JSON object side by side, and may save a difference picture.
 */
#include "tools/capture/expectation.h"

#include "base/text_format.h"
#include "export/compare_refusals.h"
#include "export/image_export.h"
#include "export/known_picture.h"
#include "export/safe_file.h"
#include "link/target_profile.h"

namespace tavrin {
namespace {

// Reads `path` by descriptor as a picture in one of the known formats,
// which must be `width` x `height`: the size is read from the header first,
// so a huge picture is called what it is, not unreadable.
std::optional<Frame> readPicture(const std::string& path, const char* option, int width, int height, std::string* error,
                                 bool* machineFault)
{
    // Returns nullopt so that a refusal is a single return statement. It leaves machineFault
    // alone, which marks the failure as the file's own.
    auto fail = [&](const std::string& reason) -> std::optional<Frame> {
        *error = fillText("%1 \"%2\" cannot be used: %3", option, path, reason);
        return std::nullopt;
    };
    std::string reason;
    std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(path, kLargestExpectedFile, &reason);
    if (!bytes)
        return fail(reason);
    // A file of exactly the limit passes. Shifting the limit back by 20 bits gives the number in
    // the message: 256ll << 20 bytes reads as 256 MiB.
    if (std::int64_t(bytes->size()) > kLargestExpectedFile)
        return fail(fillText("it is larger than %1 MiB", kLargestExpectedFile >> 20));
    if (!knownPictureFormat(*bytes))
        return fail(kNotAKnownPicture);
    // Nothing wrong with the file: this machine lacks the library to read it.
    if (const std::string missing = pictureLibraryProblem(*bytes); !missing.empty()) {
        *machineFault = true;
        *error = fillText("%1 \"%2\" cannot be read here: %3", option, path, missing);
        return std::nullopt;
    }
    const std::optional<PictureSize> size = knownPictureSize(*bytes, &reason);
    if (!size)
        return fail(reason);
    // A JPEG target whose frames carry their own size: compared with each frame's.
    const bool anySize = width == 0 && height == 0;
    // For a 640 x 480 profile, a 640 x 400 picture is refused here, before its pixels are decoded.
    // Only a profile with both sides 0 skips the test; the mask goes through the same one.
    if (!anySize && (size->width != width || size->height != height)) {
        *error = fillText("%1 \"%2\" is %3 x %4; the target's frame is %5 x %6", option, path, size->width,
                          size->height, width, height);
        return std::nullopt;
    }
    std::optional<Frame> picture = readKnownPicture(*bytes, &reason);
    if (!picture)
        return fail(reason);
    return picture;
}

}  // namespace

std::optional<Expectation> Expectation::load(const ExpectFiles& files, const TargetProfile& profile, std::string* error,
                                             bool* machineFault)
{
    // Stands in when the caller passes no pointer, so readPicture can write through machineFault
    // without testing it.
    bool ignored = false;
    if (!machineFault)
        machineFault = &ignored;
    *machineFault = false;
    Expectation e;
    e.files_ = files;
    // The picture members are references into `e`, so assigning to them below fills its frames
    // directly. An empty path is skipped, and a mask_ left null that way means every pixel is
    // compared.
    const struct {
        const std::string& path;
        const char* option;
        Frame& picture;
    } pictures[] = {{files.expected, "--expect", e.expected_}, {files.mask, "--mask", e.mask_}};
    for (const auto& p : pictures) {
        if (p.path.empty())
            continue;
        std::optional<Frame> picture =
            readPicture(p.path, p.option, profile.width, profile.height, error, machineFault);
        if (!picture)
            return std::nullopt;
        p.picture = std::move(*picture);
    }
    // A mask that hides every pixel would make any picture "match".
    if (!e.mask_.isNull() && !maskComparesAny(e.mask_)) {
        *error = fillText("--mask \"%1\" %2", files.mask, text::kMaskComparesNothing);
        return std::nullopt;
    }
    return e;
}

bool Expectation::isKeptFile(const std::string& name) const
{
    return KeptFiles{files_.expected, files_.mask}.replacedBy(name) != KeptFile::None;
}

ExpectResult Expectation::judge(const Frame& picture, const std::string& diffName, const CancelSignal* cancel,
                                const std::string& keep) const
{
    ExpectResult r;
    // A null mask pointer, not an empty frame, tells the comparison that there is no mask.
    const CompareOptions options{files_.tolerance, mask_.isNull() ? nullptr : &mask_};
    std::string error;
    r.comparison = comparePictures(picture, expected_, options, &error);
    r.json = nlohmann::json{{"expected", files_.expected},
                            {"mask", files_.mask.empty() ? nlohmann::json() : nlohmann::json(files_.mask)},
                            {"tolerance", files_.tolerance}};
    // The verdict keeps its initial Failed. "matches" becomes null rather than false, so a script
    // can tell a comparison that never happened from a picture that differs.
    if (!r.comparison) {
        r.words = fillText("could not be compared with %1: %2", files_.expected, error);
        r.json["matches"] = nullptr;
        r.json["error"] = error;
        return r;
    }
    const PictureComparison& c = *r.comparison;
    r.verdict = c.matches() ? ExpectVerdict::Matches : ExpectVerdict::Differs;
    r.words = fillText("compared with %1: %2", files_.expected, comparisonText(c, files_.tolerance));
    r.json["matches"] = c.matches();
    r.json["compared"] = std::int64_t(c.compared);
    r.json["differing"] = std::int64_t(c.differing);
    r.json["largestDifference"] = c.largestDifference;
    r.json["bounds"] =
        c.bounds.empty()
            ? nlohmann::json()
            : nlohmann::json{
                  {"x", c.bounds.x}, {"y", c.bounds.y}, {"width", c.bounds.width}, {"height", c.bounds.height}};
    // Set before the early return, so the key is there even when no difference picture is wanted.
    r.json["diff"] = nullptr;
    if (c.matches() || diffName.empty())
        return r;
    // The difference picture is not the verdict: a failure to save it is
    // said (and fails the run), and the picture still differs.
    const Frame diff = differencePicture(picture, expected_, options, c);
    const bool forbidden = isKeptFile(diffName) || (!keep.empty() && sameFile(diffName, keep));
    if (forbidden)
        error = fillText("%1 holds the known-good picture, the mask or this capture's picture", diffName);
    // A forbidden name never reaches the save, and `error` then holds the reason set just above.
    // On either failure the verdict stays Differs, but diffFailed makes comparisonStatus give 1
    // instead of 3.
    if (!forbidden && saveScreenImage(diff, diffName, &error, cancel)) {
        r.diffSaved = diffName;
        r.json["diff"] = diffName;
        r.words += "; the differences are drawn in " + diffName;
    } else {
        r.diffFailed = true;
        r.json["diffError"] = error;
        r.words += "; the difference picture was not saved: " + error;
    }
    return r;
}

}  // namespace tavrin
