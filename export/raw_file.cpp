#include "export/raw_file.h"

#include <cstring>

#include "base/text_format.h"
#include "export/raw_texts.h"
#include "export/safe_file.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

}  // namespace

bool saveRawFrame(const RawFrame& frame, const std::string& path, std::string* error, const CancelSignal* cancel)
{
    if (frame.screenArrived == 0)
        return failWith(error, fillText(text::kRawNothingArrived, path));
    std::vector<std::uint8_t> bytes(frame.screen.begin(), frame.screen.begin() + std::ptrdiff_t(frame.screenArrived));
    if (frame.screenArrived == frame.screen.size())
        bytes.insert(bytes.end(), frame.palette.begin(), frame.palette.begin() + std::ptrdiff_t(frame.paletteArrived));
    return saveFileBytes(bytes, path, error, cancel);
}

namespace {

// A JPEG target's: any length up to the profile's largest frame.
std::optional<RawFrame> loadRawJpeg(const std::string& path, const TargetProfile& profile, std::string* error)
{
    std::string reason;
    const std::optional<std::vector<std::uint8_t>> bytes =
        readRegularFile(path, std::int64_t(profile.maxBytes) + 1, &reason);
    if (!bytes) {
        failWith(error, fillText(text::kRawCannotRead, path, reason));
        return std::nullopt;
    }
    if (bytes->size() > profile.maxBytes || bytes->empty()) {
        failWith(error, bytes->empty() ? fillText(text::kRawJpegEmpty, path)
                                       : fillText(text::kRawJpegTooLarge, path, "", withThousandsSeparators(profile.maxBytes),
                                                  profile.name));
        return std::nullopt;
    }
    RawFrame frame(profile);
    frame.screen = FrameBytes(bytes->begin(), bytes->end());
    frame.screenArrived = frame.screen.size();
    return frame;
}

}  // namespace

std::optional<RawFrame> loadRawFrame(const std::string& path, const TargetProfile& profile, std::string* error)
{
    if (profile.variableLength())
        return loadRawJpeg(path, profile, error);
    const std::size_t whole = rawFileBytes(profile);
    // Opened once, by descriptor, without waiting: a FIFO or a device
    // (even one swapped in for the name a moment ago) is refused by what
    // the open descriptor is. One byte more than a capture holds is enough
    // to tell a file too long.
    std::string reason;
    const std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(path, std::int64_t(whole), &reason);
    if (!bytes) {
        failWith(error, fillText(text::kRawCannotRead, path, reason));
        return std::nullopt;
    }
    if (bytes->size() != whole) {
        const std::string holds = profile.paletteBytes()
                                      ? fillText(text::kRawHolds, withThousandsSeparators(profile.screenBytes()),
                                                 withThousandsSeparators(profile.paletteBytes()))
                                      : fillText(text::kRawHoldsScreen, withThousandsSeparators(profile.screenBytes()));
        failWith(error, fillText(text::kRawWrongSize, path,
                                 bytes->size() > whole ? "more than " + withThousandsSeparators(whole)
                                                       : withThousandsSeparators(bytes->size()),
                                 withThousandsSeparators(whole), holds, profile.name));
        return std::nullopt;
    }
    RawFrame frame(profile);
    std::memcpy(frame.screen.data(), bytes->data(), frame.screen.size());
    if (!frame.palette.empty())  // a format without a palette has none to copy
        std::memcpy(frame.palette.data(), bytes->data() + frame.screen.size(), frame.palette.size());
    frame.screenArrived = frame.screen.size();
    frame.paletteArrived = frame.palette.size();
    return frame;
}

}  // namespace tavrin
