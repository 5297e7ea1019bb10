// libtiff linked into the program (Windows, where it is built in
// statically): the table points straight at it.
#include "export/tiff_library.h"

namespace tavrin {

const TiffLibrary* tiffLibrary(std::string*)
{
    static const TiffLibrary linked{TIFFOpenOptionsAlloc,
                                    TIFFOpenOptionsFree,
                                    TIFFOpenOptionsSetErrorHandlerExtR,
                                    TIFFOpenOptionsSetWarningHandlerExtR,
                                    TIFFClientOpenExt,
                                    TIFFClose,
                                    TIFFGetField,
                                    TIFFRGBAImageOK,
                                    TIFFReadRGBAImageOriented};
    return &linked;
}

}  // namespace tavrin
