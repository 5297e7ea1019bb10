#include "export/raw_file.h"

#include <cstring>

#include "base/text_format.h"
#include "capture/jpeg_framing.h"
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
    // The file is one JPEG, as a capture keeps it: it ends where its own
    // structure ends, and has the profile's size where the profile gives one.
    JpegFraming framing(profile.maxBytes);
    framing.feed(bytes->data(), bytes->size());
    std::string problem;
    if (framing.state() == JpegFraming::State::Broken)
        problem = framing.why();
    else if (framing.state() == JpegFraming::State::NeedMore)
        problem = fillText("the JPEG ends after %1 bytes, before its EOI (FF D9)", withThousandsSeparators(bytes->size()));
    else if (framing.bytes() != bytes->size())
        problem = fillText("the JPEG ends after %1 bytes, and %2 more follow it",
                           withThousandsSeparators(framing.bytes()), withThousandsSeparators(bytes->size() - framing.bytes()));
    else if (profile.sizeFixed() && (framing.width() != profile.width || framing.height() != profile.height))
        problem = fillText("the JPEG is %1 x %2 pixels, and the profile's size is %3 x %4", framing.width(),
                           framing.height(), profile.width, profile.height);
    if (!problem.empty()) {
        failWith(error, fillText(text::kRawNoWholeJpeg, path, problem));
        return std::nullopt;
    }
    RawFrame frame(profile);
    frame.screen = FrameBytes(bytes->begin(), bytes->end());
    frame.screenArrived = frame.screen.size();
    frame.profile.width = framing.width();
    frame.profile.height = framing.height();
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
