#include "capture/size_hints.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text_format.h"

namespace tavrin {
namespace {

// Display and camera sizes, each also turned on its side below.
constexpr std::array<std::array<int, 2>, 40> kUsualSizes{{
    {84, 48},    {96, 64},    {128, 32},   {128, 64},   {128, 128},  {160, 80},   {160, 120},  {160, 128},
    {176, 144},  {220, 176},  {240, 135},  {240, 160},  {240, 240},  {256, 192},  {256, 240},  {280, 240},
    {296, 128},  {320, 170},  {320, 200},  {320, 240},  {352, 288},  {400, 240},  {400, 300},  {480, 272},
    {480, 320},  {480, 480},  {640, 200},  {640, 350},  {640, 400},  {640, 480},  {720, 480},  {720, 576},
    {800, 480},  {800, 600},  {854, 480},  {1024, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080},
}};

// One format a pixel size, named as people look for it; the profile's own
// format stands for its size.
struct FormatFamily {
    int bits;
    const char* name;
};
constexpr FormatFamily kFamilies[] = {
    {16, "rgb565le"}, {8, "gray8"}, {24, "rgb888"}, {4, "indexed4"}, {1, "mono1"},
};



struct Candidate {
    int width, height;
    int bits;
    std::string format;
    int rank;  // lower first
    bool usual;  // one of the usual sizes (else the profile's width)
};

std::size_t frameBytes(int w, int h, int bits)
{
    return (std::size_t(w) * std::size_t(bits) + 7) / 8 * std::size_t(h);
}

}  // namespace

std::string sizeHint(std::size_t bytes, const TargetProfile& profile)
{
    if (bytes == 0 || bytes == profile.screenBytes() || profile.variableLength())
        return {};
    const int ownBits = profile.bitsPerPixel();
    const std::string ownFormat(pixelFormatName(profile.format));
    std::vector<Candidate> found;
    // One usual size a pixel size (the first that fits, as it stands before
    // turned on its side), and the profile's own width besides.
    auto consider = [&](int w, int h, int bits, const std::string& format, int rank, bool usual) {
        if (w <= 0 || h <= 0 || frameBytes(w, h, bits) != bytes)
            return;
        for (const Candidate& c : found)
            if (c.bits == bits && ((c.width == w && c.height == h) || (usual && c.usual)))
                return;
        found.push_back({w, h, bits, format, rank, usual});
    };
    std::vector<std::pair<int, std::string>> formats{{ownBits, ownFormat}};
    for (const FormatFamily& f : kFamilies)
        if (f.bits != ownBits)
            formats.emplace_back(f.bits, f.name);
    for (std::size_t fi = 0; fi < formats.size(); ++fi) {
        const auto& [bits, name] = formats[fi];
        const int formatRank = fi == 0 ? 0 : 10;
        // The usual sizes first, then (the height wrong) the profile's own
        // width and format with fewer or more rows, where that makes a frame
        // of a shape displays have.
        for (const auto& [w, h] : kUsualSizes)
            consider(w, h, bits, name, formatRank, true);
        for (const auto& [w, h] : kUsualSizes)
            consider(h, w, bits, name, formatRank + 1, true);
        const std::size_t row = profile.rowBytes();
        if (fi == 0 && row && bytes % row == 0 && bytes / row <= std::size_t(kMaxFrameSide)) {
            const int rows = int(bytes / row);
            if (std::max(rows, profile.width) <= 4 * std::min(rows, profile.width))
                consider(profile.width, rows, bits, name, formatRank + 2, false);
        }
    }
    // A width nobody uses (a frame of 1 x N) says nothing.
    std::erase_if(found, [](const Candidate& c) { return c.width < 8 || c.height < 8; });
    if (found.empty())
        return {};
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    if (found.size() > 3)
        found.resize(3);
    std::string text = withThousandsSeparators(std::uint64_t(bytes)) + " bytes is ";
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0)
            text += i + 1 == found.size() ? " or " : ", ";
        text += fillText("%1 x %2 in %3", found[i].width, found[i].height, found[i].format);
    }
    return text + ".";
}

}  // namespace tavrin
