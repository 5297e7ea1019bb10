// libpng, libjpeg and libtiff linked into the program (Windows, where they
// are built in statically): the tables point straight at them.
#include "codecs/jpeg_functions.h"
#include "codecs/png_functions.h"
#include "codecs/tiff_functions.h"

namespace tavrin {
namespace {

#define TAVRIN_LINKED(name) t.name = &::name;

PngFunctions linkedPng()
{
    PngFunctions t;
    TAVRIN_PNG_FUNCTIONS(TAVRIN_LINKED)
    return t;
}

JpegFunctions linkedJpeg()
{
    JpegFunctions t;
    TAVRIN_JPEG_FUNCTIONS(TAVRIN_LINKED)
    return t;
}

TiffFunctions linkedTiff()
{
    TiffFunctions t;
    TAVRIN_TIFF_FUNCTIONS(TAVRIN_LINKED)
    return t;
}

}  // namespace

const PngFunctions* pngFunctions(std::string*)
{
    static const PngFunctions table = linkedPng();
    return &table;
}

const JpegFunctions* jpegFunctions(std::string*)
{
    static const JpegFunctions table = linkedJpeg();
    return &table;
}

const TiffFunctions* tiffFunctions(std::string*)
{
    static const TiffFunctions table = linkedTiff();
    return &table;
}

}  // namespace tavrin
