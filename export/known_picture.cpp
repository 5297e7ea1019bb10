#include "export/known_picture.h"

#include <limits>

namespace tavrin {

const char* knownPictureFormat(const QByteArray& b)
{
    if (b.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return "png";
    if (b.startsWith("BM"))
        return "bmp";
    if (b.size() >= 2 && b[0] == 'P' && (b[1] == '2' || b[1] == '5'))
        return "pgm";
    if (b.size() >= 2 && b[0] == 'P' && (b[1] == '3' || b[1] == '6'))
        return "ppm";
    if (b.startsWith(QByteArrayView("II*\0", 4)) || b.startsWith(QByteArrayView("MM\0*", 4)))
        return "tiff";
    if (b.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)))
        return "jpeg";
    return nullptr;
}

bool turnTopDownBmp(QByteArray& b)
{
    if (b.size() < 26 || !b.startsWith("BM"))
        return false;
    const quint32 headerSize = quint32(quint8(b[14])) | quint32(quint8(b[15])) << 8 | quint32(quint8(b[16])) << 16 |
                               quint32(quint8(b[17])) << 24;
    if (headerSize < 40)  // the old core header has no sign
        return false;
    qint32 height = qint32(quint32(quint8(b[22])) | quint32(quint8(b[23])) << 8 | quint32(quint8(b[24])) << 16 |
                           quint32(quint8(b[25])) << 24);
    if (height >= 0 || height == std::numeric_limits<qint32>::min())
        return false;
    height = -height;
    for (int i = 0; i < 4; ++i)
        b[22 + i] = char(quint32(height) >> (8 * i) & 0xFF);
    return true;
}

}  // namespace tavrin
