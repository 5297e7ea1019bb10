#include "export/image_export.h"

#include <string_view>

#include "base/text_format.h"
#include "export/image_formats.h"
#include "export/texts.h"

namespace tavrin {

std::optional<std::vector<std::uint8_t>> encodeScreenImage(const Frame& image, const std::string& path,
                                                           std::string* error)
{
    auto fail = [&](std::string text) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = std::move(text);
        return std::nullopt;
    };
    if (image.isNull())
        return fail(text::kNothingToSave);
    if (std::string problem = pictureFormatProblem(path); !problem.empty())
        return fail(std::move(problem));
    // Encoded in memory: the file is written by saveFileBytes, which says
    // "No space left on device" when that is why it failed.
    // A JPEG target's frame, saved as JPEG: the JPEG as it came, byte for byte.
    const PictureFormat* format = pictureFormatFor(path);
    if (image.sentJpeg && std::string_view(format->name) == "jpeg")
        return *image.sentJpeg;
    std::string reason;
    std::vector<std::uint8_t> encoded = format->encode(image, &reason);
    if (encoded.empty())
        return fail(fillText(text::kCouldNotSave, path, reason));
    return encoded;
}

bool saveScreenImage(const Frame& image, const std::string& path, std::string* error, const CancelSignal* cancel)
{
    const std::optional<std::vector<std::uint8_t>> encoded = encodeScreenImage(image, path, error);
    return encoded && saveFileBytes(*encoded, path, error, cancel);
}

}  // namespace tavrin
