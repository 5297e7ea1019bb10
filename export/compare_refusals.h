// What a comparison with a known-good picture refuses before it runs, alike
// in tavrin-capture --expect and in the Python module's Frame.compare(): an
// output that would replace the known-good picture or the mask, and a mask
// that leaves every pixel out (any picture would "match" it).
//
//   const KeptFiles kept{"golden.png", "mask.png"};
//   if (kept.replacedBy(diffName) != KeptFile::None) refuse;
//   if (!maskComparesAny(mask)) refuse;   // "... is black (or darker than mid-grey) everywhere, ..."
#pragma once

#include <string>

#include "base/frame.h"

namespace tavrin {

enum class KeptFile { None, Expected, Mask };

// The files a comparison only reads, and which nothing may write.
struct KeptFiles {
    std::string expected;  // empty: none (the picture did not come from a file)
    std::string mask;      // empty: none

    // Which of them writing `name` would replace: by the same name, by
    // another spelling of it, or through a symbolic or hard link.
    KeptFile replacedBy(const std::string& name) const;
};

// Whether any pixel of `mask` is compared: one at least as light as
// mid-grey (kMaskedBelow), judged as the comparison judges it.
bool maskComparesAny(const Frame& mask);

namespace text {
// After the mask's name.
inline constexpr char kMaskComparesNothing[] =
    "is black (or darker than mid-grey) everywhere, so no pixel would be compared";
}  // namespace text

}  // namespace tavrin
