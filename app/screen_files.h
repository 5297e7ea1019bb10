// The window's picture as files and text: quick-save names, the folder
// saved to last, the indexed picture of the received bytes, and what the
// pixel inspector says about a pixel.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include "capture/raw_frame.h"

namespace tavrin {

// "tavrin-YYYYMMDD-HHMMSS.png", from the time of the capture.
QString quickSaveFileName(const QDateTime& captured);
// Candidate `attempt` of the quick-save names for `captured` in `folder`:
// the plain name first, then "-2", "-3"... before the extension. A quick
// save takes the first that names nothing yet, claimed atomically.
QString quickSavePath(const QString& folder, const QDateTime& captured, int attempt);

// The folder the latest save went to (remembered in the settings); before
// the first save, the pictures folder, or the home folder when there is none.
QString lastSaveFolder();
void rememberSaveFolder(const QString& folder);

// What the target sent for the pixel at (x, y) of the picture, and the
// colour shown: "x 12, y 34: index 5, #1A2B3C" (indexed formats), "grey 128"
// (gray8), "bit 1" (mono1), the raw value in hex ("0xF81F" for rgb565le
// and rgb565be, "0xE3" for rgb332, "0x1A2B3C" for rgb888 and bgr888, the
// bytes in the order sent). Empty outside the frame or when it is incomplete.
QString describePixel(const RawFrame& frame, int x, int y);

}  // namespace tavrin
