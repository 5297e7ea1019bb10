// The picture formats a capture is saved in: those that keep every pixel of
// the frame exactly (BMP, PNG, PPM, TIFF), and JPEG, smaller but not exact,
// for those who ask for it. Formats that would change the picture without
// a word (an icon shrinks it to 256 x 256, PBM makes it black and white,
// GIF and XPM cut it to a palette) are refused.
//
// Deciding costs no plug-in loading: the image writers' plug-ins are only
// loaded for a format that lives in one (TIFF), when it is asked for.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tavrin {

struct PictureFormat {
    const char* suffix;  // lower case, as the file name ends: "png"
    const char* writer;  // Qt's image writer's name for it
    bool exact;          // every pixel kept
    bool builtIn;        // no plug-in needed
    // Encodes a picture in this format here; nullptr: Qt's image writer does.
    QByteArray (*encode)(const QImage&);
};

// The format a file name's extension names (any letter case), or nullptr
// when Tavrin does not save in it or no writer for it is installed.
const PictureFormat* pictureFormatFor(const QString& fileName);

// Why a file name cannot become a picture, in a sentence for the user:
// no extension, or one Tavrin does not save in. Empty when it can.
QString pictureFormatProblem(const QString& fileName);

// The extensions Tavrin saves in, for help texts: ".png, .bmp, ...".
QString pictureFormatList();

}  // namespace tavrin
