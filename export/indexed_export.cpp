/*
 * Turns a capture whose pixels are palette indices into the bytes of a PNG or BMP that keeps both
 * the indices and the colour table. Saving starts with encodeIndexedImage, which checks the path's
 * extension, then the pixel format, and then has indexedImage unpack the capture for the encoder.
 * A refusal at any step comes back as nullopt with a sentence in `error`, so saveFileBytes runs
 * only once the whole picture is encoded.
 */
#include "export/indexed_export.h"

#include <cstring>

#include "base/strings.h"
#include "base/text_format.h"
#include "capture/frame_decoder.h"
#include "export/image_export.h"
#include "export/indexed_texts.h"
#include "export/picture_encoders.h"
#include "export/png_encoder.h"
#include "export/texts.h"

namespace tavrin {

Frame indexedImage(const RawFrame& frame)
{
    const TargetProfile& p = frame.profile;
    if (!frame.complete() || !p.indexed())
        return {};
    Frame image(p.width, p.height);
    if (image.isNull())
        return image;
    image.palette = decodePalette(p, frame.palette.data());
    image.indices.resize(image.pixelCount());
    const std::size_t rowBytes = p.rowBytes();
    const auto width = std::size_t(p.width);
    for (int row = 0; row < p.height; ++row) {
        // Input rows lie rowBytes apart but output rows lie width apart, because indexed4 packs
        // two pixels into a byte.
        const std::uint8_t* in = frame.screen.data() + std::size_t(row) * rowBytes;
        // For a bottom-up target the first row sent is the lowest: with height 4, row 0 lands at y
        // 3.
        const int y = p.rows == RowOrder::TopDown ? row : p.height - 1 - row;
        std::uint8_t* out = image.indices.data() + std::size_t(y) * width;
        if (p.format == PixelFormat::Indexed8) {
            std::memcpy(out, in, width);
        } else {
            // Two indices a byte, the left one in the high nibble.
            for (std::size_t x = 0; x < width; ++x)
                out[x] = (x & 1) ? std::uint8_t(in[x >> 1] & 0x0F) : std::uint8_t(in[x >> 1] >> 4);
        }
        // The index picks its entry directly, so the palette needs one for each possible value: 16
        // for nibbles, 256 for bytes.
        std::uint8_t* colours = image.row(y);
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(colours + 3 * x, image.palette[out[x]].data(), 3);
    }
    return image;
}

bool savesIndexed(const std::string& path)
{
    return endsWithIgnoringCase(path, ".png") || endsWithIgnoringCase(path, ".bmp");
}

std::optional<std::vector<std::uint8_t>> encodeIndexedImage(const RawFrame& frame, const std::string& path,
                                                            std::string* error)
{
    auto fail = [&](std::string text) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = std::move(text);
        return std::nullopt;
    };
    if (!savesIndexed(path))
        return fail(fillText(text::kIndexedFormats, path));
    // Tested before indexedImage, which returns the same null frame for a wrong format as for an
    // incomplete capture; past this point null is reported as not whole.
    if (!frame.profile.indexed())
        return fail(fillText(text::kIndexedNoPalette, path, pixelFormatName(frame.profile.format)));
    const Frame image = indexedImage(frame);
    if (image.isNull())
        return fail(fillText(text::kIndexedNotWhole, path));
    std::string reason;
    std::vector<std::uint8_t> encoded =
        endsWithIgnoringCase(path, ".png") ? encodeIndexedPng(image, &reason) : encodeIndexedBmp(image, &reason);
    // An empty vector is how the encoders signal failure.
    if (encoded.empty())
        return fail(fillText(text::kCouldNotSave, path, reason));
    return encoded;
}

bool saveIndexedImage(const RawFrame& frame, const std::string& path, std::string* error, const CancelSignal* cancel)
{
    const std::optional<std::vector<std::uint8_t>> encoded = encodeIndexedImage(frame, path, error);
    return encoded && saveFileBytes(*encoded, path, error, cancel);
}

}  // namespace tavrin
