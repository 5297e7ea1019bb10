// The libpng functions Tavrin calls, reached through one table
// (filled by codecs/picture_libraries_loaded.cpp on Linux,
// codecs/picture_libraries_linked.cpp on Windows).
#pragma once

#include <png.h>

#include <csetjmp>

#include <string>

namespace tavrin {

// Each name stands here once, and X is a one-argument macro the user passes in, applied to each
// name in turn. To make another libpng function available, add a line here. It must be a real
// function that png.h declares, since the struct below takes its address type: a macro such as
// png_jmpbuf cannot be listed. Each line but the last needs its backslash, or the list ends early.
#define TAVRIN_PNG_FUNCTIONS(X)                                                                                        \
    X(png_create_read_struct)                                                                                          \
    X(png_create_write_struct)                                                                                         \
    X(png_create_info_struct)                                                                                          \
    X(png_destroy_read_struct)                                                                                         \
    X(png_destroy_write_struct)                                                                                        \
    X(png_set_longjmp_fn)                                                                                              \
    X(png_longjmp)                                                                                                     \
    X(png_error)                                                                                                       \
    X(png_get_error_ptr)                                                                                               \
    X(png_get_io_ptr)                                                                                                  \
    X(png_set_read_fn)                                                                                                 \
    X(png_set_write_fn)                                                                                                \
    X(png_read_info)                                                                                                   \
    X(png_read_update_info)                                                                                            \
    X(png_read_image)                                                                                                  \
    X(png_read_end)                                                                                                    \
    X(png_get_image_width)                                                                                             \
    X(png_get_image_height)                                                                                            \
    X(png_get_rowbytes)                                                                                                \
    X(png_set_expand)                                                                                                  \
    X(png_set_scale_16)                                                                                                \
    X(png_set_strip_alpha)                                                                                             \
    X(png_set_gray_to_rgb)                                                                                             \
    X(png_set_interlace_handling)                                                                                      \
    X(png_set_IHDR)                                                                                                    \
    X(png_set_PLTE)                                                                                                    \
    X(png_set_filter)                                                                                                  \
    X(png_set_compression_level)                                                                                       \
    X(png_set_compression_strategy)                                                                                    \
    X(png_write_info)                                                                                                  \
    X(png_write_row)                                                                                                   \
    X(png_write_end)

// Takes the pointer type from libpng's own declaration, so no signature is written by hand.
// X(png_get_io_ptr) becomes a member png_get_io_ptr of type decltype(&::png_get_io_ptr). The
// leading :: makes the lookup find the global function and not the member being declared. Nothing
// inside decltype is evaluated, so this alone needs no libpng symbol at link time.
#define TAVRIN_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
// Members bear the functions' own names, so a call reads like plain libpng with the table in
// front: f.png_read_info(...). All start out null and may be called only once the table has been
// filled.
struct PngFunctions {
    // No semicolon follows, as each expanded member brings its own. The helper macro is undefined
    // right after, which lets tiff_functions.h define the same name.
    TAVRIN_PNG_FUNCTIONS(TAVRIN_FUNCTION_POINTER)
};
#undef TAVRIN_FUNCTION_POINTER

// The table, or nullptr with the reason in words in `reason`.
const PngFunctions* pngFunctions(std::string* reason);

// libpng's jump buffer for `png` (what the png_jmpbuf macro gives, through
// the table).
inline std::jmp_buf& pngJumpBuffer(const PngFunctions& f, png_structp png)
{
    // Registers longjmp as the function libpng leaves through on an error and returns the buffer
    // it will jump to. The size lets libpng check that both sides agree on jmp_buf. The caller
    // must run setjmp on the result itself, in a function still active when an error strikes; a
    // setjmp in here would be dead on return. The buffer belongs to `png`, so the reference ends
    // when that struct is destroyed.
    return *f.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

}  // namespace tavrin
