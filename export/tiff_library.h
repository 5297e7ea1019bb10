// The few libtiff functions the TIFF reader calls, reached through one
// table. On Linux libtiff is loaded the first time a TIFF is read: with its
// codecs (WebP, zstd, LZMA, LERC, JBIG, deflate) it is seven shared
// libraries, and every start of the command and every `import tavrin`
// would otherwise load them for the rare comparison with a TIFF. On
// Windows it is linked in, and the table points at it.
#pragma once

#include <tiffio.h>

#include <string>

namespace tavrin {

struct TiffLibrary {
    decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc;
    decltype(&TIFFOpenOptionsFree) openOptionsFree;
    decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler;
    decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler;
    decltype(&TIFFClientOpenExt) clientOpen;
    decltype(&TIFFClose) close;
    decltype(&TIFFGetField) getField;
    decltype(&TIFFRGBAImageOK) rgbaImageOk;
    decltype(&TIFFReadRGBAImageOriented) readRgbaImageOriented;
};

// The table, or nullptr with the reason in words in `reason` ("libtiff.so.6
// could not be loaded: ...") when the library is missing. Loaded once;
// safe to call from any thread.
const TiffLibrary* tiffLibrary(std::string* reason);

}  // namespace tavrin
