// libtiff loaded when the first TIFF is read, by the name the build linked
// against (TAVRIN_TIFF_SONAME, such as "libtiff.so.6"), so the functions
// found are the ones tiffio.h declared.
#include <dlfcn.h>

#include <optional>

#include "base/text_format.h"
#include "export/tiff_library.h"

namespace tavrin {
namespace {

struct Loaded {
    std::optional<TiffLibrary> table;
    std::string reason;
};

template <typename Function> bool find(void* library, const char* name, Function& into, std::string& reason)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        reason = fillText("%1 has no %2", TAVRIN_TIFF_SONAME, name);
        return false;
    }
    into = reinterpret_cast<Function>(symbol);
    return true;
}

Loaded load()
{
    Loaded out;
    // Never closed: the process keeps it, as it would a linked library.
    void* library = dlopen(TAVRIN_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        out.reason =
            fillText("%1 could not be loaded (%2); install libtiff", TAVRIN_TIFF_SONAME, why ? why : "no reason given");
        return out;
    }
    TiffLibrary t{};
    if (find(library, "TIFFOpenOptionsAlloc", t.openOptionsAlloc, out.reason) &&
        find(library, "TIFFOpenOptionsFree", t.openOptionsFree, out.reason) &&
        find(library, "TIFFOpenOptionsSetErrorHandlerExtR", t.setErrorHandler, out.reason) &&
        find(library, "TIFFOpenOptionsSetWarningHandlerExtR", t.setWarningHandler, out.reason) &&
        find(library, "TIFFClientOpenExt", t.clientOpen, out.reason) &&
        find(library, "TIFFClose", t.close, out.reason) && find(library, "TIFFGetField", t.getField, out.reason) &&
        find(library, "TIFFRGBAImageOK", t.rgbaImageOk, out.reason) &&
        find(library, "TIFFReadRGBAImageOriented", t.readRgbaImageOriented, out.reason))
        out.table = t;
    return out;
}

}  // namespace

const TiffLibrary* tiffLibrary(std::string* reason)
{
    static const Loaded loaded = load();
    if (!loaded.table && reason)
        *reason = loaded.reason;
    return loaded.table ? &*loaded.table : nullptr;
}

}  // namespace tavrin
