#include "export/compare_refusals.h"

#include "capture/picture_compare.h"
#include "export/safe_file.h"

namespace tavrin {

KeptFile KeptFiles::replacedBy(const QString& name) const
{
    if (!expected.isEmpty() && sameFile(name, expected))
        return KeptFile::Expected;
    if (!mask.isEmpty() && sameFile(name, mask))
        return KeptFile::Mask;
    return KeptFile::None;
}

bool maskComparesAny(const QImage& mask)
{
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] >= kMaskedBelow)
                return true;
    }
    return false;
}

}  // namespace tavrin
