/*
 * Names the files that pictures and recordings go to, keeps the last save folder between starts,
 * and puts one pixel into words. Nothing here holds state: the folder lives in the SettingsStore
 * passed in, written by rememberSaveFolder and read back by lastSaveFolder. Paths travel as UTF-8
 * strings and become filesystem paths only where std::filesystem needs them.
 */
#include "dialog/screen_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "base/text_format.h"
#include "capture/frame_decoder.h"

namespace tavrin {
namespace {

std::string joined(const std::string& folder, const std::string& name)
{
    // Without this an empty folder would give "/name", a file at the root.
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

bool isFolder(const std::string& path)
{
    // With an error_code, is_directory answers false for a path it cannot look at instead of
    // throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(pathFromUtf8(path), ec);
}

}  // namespace

std::string quickSaveFileName(CaptureTime captured)
{
    return "tavrin-" + localTimestamp(captured) + ".png";
}

std::string recordingFileName(CaptureTime started)
{
    return "tavrin-" + localTimestamp(started) + ".mkv";
}

std::string quickSavePath(const std::string& folder, CaptureTime captured, int attempt)
{
    std::string name = quickSaveFileName(captured);
    // The 4 characters cut off are ".png", so attempt 2 gives "tavrin-YYYYMMDD-HHMMSS-2.png";
    // attempt 1 or lower keeps the plain name.
    if (attempt > 1)
        name = name.substr(0, name.size() - 4) + "-" + std::to_string(attempt) + ".png";
    return joined(folder, name);
}

std::string shownPath(const std::string& path)
{
#ifdef _WIN32
    std::string shown = path;
    for (char& c : shown)
        if (c == '/')
            c = '\\';
    return shown;
#else
    return path;
#endif
}

std::string lastSaveFolder(const SettingsStore& settings, const std::string& fallback)
{
    const std::string remembered = settings.value(kLastSaveFolderKey);
    return isFolder(remembered) ? remembered : fallback;
}

void rememberSaveFolder(SettingsStore& settings, const std::string& folder)
{
    // When no absolute path can be made, the folder is kept as it was given.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(pathFromUtf8(folder), ec);
    settings.setValue(kLastSaveFolderKey, cleanPath(ec ? folder : utf8FromPath(absolute)));
}

std::string folderOf(const std::string& path)
{
    const std::string parent = utf8FromPath(pathFromUtf8(path).parent_path());
    return parent.empty() ? "." : parent;
}

std::string describePixel(const RawFrame& frame, int x, int y)
{
    const TargetProfile& p = frame.profile;
    // These checks come before any pixel is read, because rawPixel and pixelColour get bare data
    // pointers and no sizes.
    if (!frame.complete() || p.variableLength() || x < 0 || y < 0 || x >= p.width || y >= p.height)
        return {};
    const std::uint32_t raw = rawPixel(p, frame.screen.data(), x, y);
    const Rgb c = pixelColour(p, frame.screen.data(), frame.palette.data(), x, y);
    // The longest value, "index " and ten digits, takes 17 bytes with its terminator.
    char colour[16], value[32];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c[0], c[1], c[2]);
    switch (p.format) {
    case PixelFormat::Indexed8:
    case PixelFormat::Indexed4: std::snprintf(value, sizeof value, "index %u", unsigned(raw)); break;
    case PixelFormat::Mono1: std::snprintf(value, sizeof value, "bit %u", unsigned(raw)); break;
    case PixelFormat::Gray8: std::snprintf(value, sizeof value, "grey %u", unsigned(raw)); break;
    case PixelFormat::Rgb332: std::snprintf(value, sizeof value, "0x%02X", unsigned(raw)); break;
    case PixelFormat::Rgb565le:
    case PixelFormat::Rgb565be: std::snprintf(value, sizeof value, "0x%04X", unsigned(raw)); break;
    case PixelFormat::Rgb888:
    case PixelFormat::Bgr888: std::snprintf(value, sizeof value, "0x%06X", unsigned(raw)); break;
    case PixelFormat::Jpeg: return {};
    }
    return fillText("x %1, y %2: %3, %4", x, y, value, colour);
}

}  // namespace tavrin
