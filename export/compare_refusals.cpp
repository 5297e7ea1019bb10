#include "export/compare_refusals.h"

#include "capture/picture_compare.h"
#include "export/safe_file.h"

namespace tavrin {

KeptFile KeptFiles::replacedBy(const std::string& name) const
{
    if (!expected.empty() && sameFile(name, expected))
        return KeptFile::Expected;
    if (!mask.empty() && sameFile(name, mask))
        return KeptFile::Mask;
    return KeptFile::None;
}

bool maskComparesAny(const Frame& mask)
{
    // The comparison itself says which pixels the mask leaves in: compared
    // with itself through itself, it counts them.
    const std::optional<PictureComparison> c = comparePictures(mask, mask, {0, &mask}, nullptr);
    return c && c->compared > 0;
}

}  // namespace tavrin
