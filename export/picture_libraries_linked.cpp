// libpng, libjpeg and libtiff linked into the program (Windows, where they
// are built in statically): the tables point straight at them.
#include "export/jpeg_functions.h"
#include "export/png_functions.h"
#include "export/tiff_functions.h"

namespace tavrin {
namespace {

#define TAVRIN_LINKED(name) table.name = &::name;

template <typename Table, typename Fill> Table linked(Fill fill)
{
    Table table;
    fill(table);
    return table;
}

}  // namespace

const PngFunctions* pngFunctions(std::string*)
{
    static const PngFunctions table =
        linked<PngFunctions>([](PngFunctions& table) { TAVRIN_PNG_FUNCTIONS(TAVRIN_LINKED) });
    return &table;
}

const JpegFunctions* jpegFunctions(std::string*)
{
    static const JpegFunctions table =
        linked<JpegFunctions>([](JpegFunctions& table) { TAVRIN_JPEG_FUNCTIONS(TAVRIN_LINKED) });
    return &table;
}

const TiffFunctions* tiffFunctions(std::string*)
{
    static const TiffFunctions table =
        linked<TiffFunctions>([](TiffFunctions& table) { TAVRIN_TIFF_FUNCTIONS(TAVRIN_LINKED) });
    return &table;
}

}  // namespace tavrin
