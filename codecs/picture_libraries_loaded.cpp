// libpng, libjpeg and libtiff, loaded the first time a picture of their kind
// is written or read, not when the program starts. A capture to a BMP,
// `--version` and `import tavrin` then load none of them: libtiff alone
// brings six codec libraries, and every shared library costs each start its
// mapping and relocation.
//
// Each is opened by the name the build linked against (its SONAME, given
// by CMake), so the functions found are the ones its header declared and
// the tables' types check. A library that cannot be loaded fails only the
// picture that needed it, in words.
#include <dlfcn.h>

#include <optional>

#include "base/text_format.h"
#include "codecs/jpeg_functions.h"
#include "codecs/png_functions.h"
#include "codecs/tiff_functions.h"

namespace tavrin {
namespace {

template <typename Table> struct Loaded {
    std::optional<Table> table;
    std::string reason;
};

// Opens `soname` (never closed: the process keeps it, as it would a linked
// library); nullptr with the reason set.
void* openLibrary(const char* soname, const char* package, std::string& reason)
{
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        reason = fillText("%1 could not be loaded (%2); install %3", soname, why ? why : "no reason given", package);
    }
    return library;
}

template <typename Function>
bool find(void* library, const char* soname, const char* name, Function& into, std::string& reason)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        reason = fillText("%1 has no %2", soname, name);
        return false;
    }
    into = reinterpret_cast<Function>(symbol);
    return true;
}

#define TAVRIN_FIND(name) ok = ok && find(library, soname, #name, table.name, out.reason);

template <typename Table, typename Fill> Loaded<Table> load(const char* soname, const char* package, Fill fill)
{
    Loaded<Table> out;
    void* library = openLibrary(soname, package, out.reason);
    if (!library)
        return out;
    Table table;
    if (fill(library, soname, table, out))
        out.table = table;
    return out;
}

template <typename Table> const Table* tableOf(const Loaded<Table>& loaded, std::string* reason)
{
    if (!loaded.table && reason)
        *reason = loaded.reason;
    return loaded.table ? &*loaded.table : nullptr;
}

}  // namespace

const PngFunctions* pngFunctions(std::string* reason)
{
    static const Loaded<PngFunctions> loaded = load<PngFunctions>(
        TAVRIN_PNG_SONAME, "libpng", [](void* library, const char* soname, PngFunctions& table, auto& out) {
            bool ok = true;
            TAVRIN_PNG_FUNCTIONS(TAVRIN_FIND)
            return ok;
        });
    return tableOf(loaded, reason);
}

const JpegFunctions* jpegFunctions(std::string* reason)
{
    static const Loaded<JpegFunctions> loaded = load<JpegFunctions>(
        TAVRIN_JPEG_SONAME, "libjpeg", [](void* library, const char* soname, JpegFunctions& table, auto& out) {
            bool ok = true;
            TAVRIN_JPEG_FUNCTIONS(TAVRIN_FIND)
            return ok;
        });
    return tableOf(loaded, reason);
}

const TiffFunctions* tiffFunctions(std::string* reason)
{
    static const Loaded<TiffFunctions> loaded = load<TiffFunctions>(
        TAVRIN_TIFF_SONAME, "libtiff", [](void* library, const char* soname, TiffFunctions& table, auto& out) {
            bool ok = true;
            TAVRIN_TIFF_FUNCTIONS(TAVRIN_FIND)
            return ok;
        });
    return tableOf(loaded, reason);
}

}  // namespace tavrin
