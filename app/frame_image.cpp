/*
 * Copies pictures between Frame and QImage in both directions, and turns lists of UTF-8 strings
 * into Qt ones. Pixels go row by row because QImage pads its scan lines to 4 bytes while a frame's
 * indices are packed: at width 6, row 2 starts at index 12 in the frame but at byte 16 in the
 * image.
 */
#include "app/frame_image.h"

#include <cstring>

namespace tavrin {

QImage toQImage(const Frame& frame)
{
    if (frame.isNull())
        return {};
    if (frame.indexed()) {
        QImage image(frame.width, frame.height, QImage::Format_Indexed8);
        QList<QRgb> colours;
        colours.reserve(qsizetype(frame.palette.size()));
        for (const Rgb& c : frame.palette)
            colours.push_back(qRgb(c[0], c[1], c[2]));
        // The indices are copied unchanged, so the table must keep the palette's order.
        image.setColorTable(colours);
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(image.scanLine(y), frame.indices.data() + std::size_t(y) * std::size_t(frame.width),
                        std::size_t(frame.width));
        return image;
    }
    QImage image(frame.width, frame.height, QImage::Format_RGB888);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), frame.row(y), frame.rowBytes());
    return image;
}

Frame toFrame(const QImage& image)
{
    if (image.isNull())
        return {};
    // An indexed image is converted too: its frame holds RGB rows as well as indices and palette.
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    Frame frame(rgb.width(), rgb.height());
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.row(y), rgb.constScanLine(y), frame.rowBytes());
    // Read from `image`, not `rgb`: the conversion to RGB888 has no colour table or indices left.
    if (image.format() == QImage::Format_Indexed8) {
        for (QRgb c : image.colorTable())
            frame.palette.push_back({std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
        frame.indices.resize(frame.pixelCount());
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(frame.indices.data() + std::size_t(y) * std::size_t(frame.width), image.constScanLine(y),
                        std::size_t(frame.width));
    }
    return frame;
}

QStringList qsList(const std::vector<std::string>& texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const std::string& t : texts)
        list.push_back(QString::fromStdString(t));
    return list;
}

}  // namespace tavrin
