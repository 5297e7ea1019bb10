// The libtiff functions the TIFF reader calls, reached through one table
// (filled by codecs/picture_libraries_loaded.cpp on Linux,
// codecs/picture_libraries_linked.cpp on Windows).
#pragma once

#include <tiffio.h>

#include <string>

namespace tavrin {

#define TAVRIN_TIFF_FUNCTIONS(X)                                                                                       \
    X(TIFFOpenOptionsAlloc)                                                                                            \
    X(TIFFOpenOptionsFree)                                                                                             \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                              \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                            \
    X(TIFFClientOpenExt)                                                                                               \
    X(TIFFClose)                                                                                                       \
    X(TIFFGetField)                                                                                                    \
    X(TIFFRGBAImageOK)                                                                                                 \
    X(TIFFReadRGBAImageOriented)

#define TAVRIN_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
struct TiffFunctions {
    TAVRIN_TIFF_FUNCTIONS(TAVRIN_FUNCTION_POINTER)
};
#undef TAVRIN_FUNCTION_POINTER

// The table, or nullptr with the reason in words in `reason`.
const TiffFunctions* tiffFunctions(std::string* reason);

}  // namespace tavrin
