// The window's edge: a captured frame as a QImage to draw, and back, and
// the layers' UTF-8 texts as QStrings.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin {

// A copy of `frame` in QImage::Format_RGB888 (or Format_Indexed8 with its
// palette where the frame has indices); a null QImage for a null frame.
QImage toQImage(const Frame& frame);
// The colours of `image`, any format, as a frame; indices and palette kept
// where it is Format_Indexed8.
Frame toFrame(const QImage& image);

inline QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}
inline std::string ss(const QString& text)
{
    return text.toStdString();
}
QStringList qsList(const std::vector<std::string>& texts);

}  // namespace tavrin
