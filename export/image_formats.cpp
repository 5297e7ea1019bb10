/*
 * Chooses a picture encoder by the extension of a file name. The name is cut to its last part,
 * then to what follows the last dot, and looked up in one table without regard to case. The error
 * sentence and the list of extensions draw on that same table, so a new row is accepted and listed
 * at once.
 */
#include "export/image_formats.h"

#include "base/strings.h"
#include "base/text_format.h"
#include "export/jpeg_encoder.h"
#include "export/picture_encoders.h"
#include "export/png_encoder.h"
#include "export/texts.h"

namespace tavrin {
namespace {

// Suffixes must be lower case, as the lookup lowers only the file name's side. Two spellings of a
// format need a row each, and the row order is the order shown to the user.
constexpr PictureFormat kFormats[] = {
    {"png", "png", true, &encodeRgbPng},  {"bmp", "bmp", true, &encodeBmp},    {"ppm", "ppm", true, &encodePpm},
    {"tif", "tiff", true, &encodeTiff},   {"tiff", "tiff", true, &encodeTiff}, {"jpg", "jpeg", false, &encodeJpeg},
    {"jpeg", "jpeg", false, &encodeJpeg},
};

// The last part of a path: after the last slash (or, on Windows, backslash).
std::string_view fileNameOf(std::string_view path)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What follows the file name's last dot ("png" of "shot.1.png", "bmp" of
// ".bmp"); empty without a dot.
std::string_view suffixOf(std::string_view path)
{
    // The directories go first, so a dot in "shots.d/one" is not taken for an extension.
    const std::string_view name = fileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

// The pointer leads into the constant table, so it stays valid and must not be freed.
const PictureFormat* pictureFormatFor(const std::string& fileName)
{
    const std::string suffix = asciiLower(suffixOf(fileName));
    for (const PictureFormat& f : kFormats)
        if (suffix == f.suffix)
            return &f;
    return nullptr;
}

std::string pictureFormatProblem(const std::string& fileName)
{
    const std::string_view suffix = suffixOf(fileName);
    // Both "shot" and "shot." end up here.
    if (suffix.empty())
        return fillText(text::kNoExtension, fileNameOf(fileName));
    if (!pictureFormatFor(fileName))
        return fillText(text::kNotAPictureFormat, suffix, pictureFormatList());
    return {};
}

std::string pictureFormatList()
{
    std::vector<std::string> exact, inexact;
    for (const PictureFormat& f : kFormats)
        (f.exact ? exact : inexact).push_back(std::string(".") + f.suffix);
    return fillText(text::kPictureFormats, joinTexts(exact, ", "), joinTexts(inexact, ", "));
}

}  // namespace tavrin
