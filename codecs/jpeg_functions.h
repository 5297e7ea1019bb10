// The libjpeg functions Tavrin calls, reached through one table
// (filled by codecs/picture_libraries_loaded.cpp on Linux,
// codecs/picture_libraries_linked.cpp on Windows).
#pragma once

// jpeglib.h wants size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <string>

namespace tavrin {

// Adding a name here gives the table a field and makes both files that fill it set that field,
// since each expands this list with a macro of its own. An entry must be a real function whose
// address can be taken: jpeg_create_compress is a macro in jpeglib.h, so the function beneath it,
// jpeg_CreateCompress, is listed instead.
#define TAVRIN_JPEG_FUNCTIONS(X)                                                                                       \
    X(jpeg_std_error)                                                                                                  \
    X(jpeg_CreateCompress)                                                                                             \
    X(jpeg_CreateDecompress)                                                                                           \
    X(jpeg_destroy_compress)                                                                                           \
    X(jpeg_destroy_decompress)                                                                                         \
    X(jpeg_set_defaults)                                                                                               \
    X(jpeg_set_quality)                                                                                                \
    X(jpeg_start_compress)                                                                                             \
    X(jpeg_write_scanlines)                                                                                            \
    X(jpeg_finish_compress)                                                                                            \
    X(jpeg_mem_src)                                                                                                    \
    X(jpeg_read_header)                                                                                                \
    X(jpeg_start_decompress)                                                                                           \
    X(jpeg_read_scanlines)                                                                                             \
    X(jpeg_finish_decompress)

// The type comes from jpeglib.h's own declaration, so jpeg_mem_src becomes a field jpeg_mem_src of
// type decltype(&::jpeg_mem_src). decltype does not evaluate its operand, so this alone needs no
// libjpeg at link time.
#define TAVRIN_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
// Fields start null, but jpegFunctions hands out a table only once every one is set: when loading,
// a single missing symbol yields nullptr instead. Callers need to check only the table pointer.
struct JpegFunctions {
    // No semicolon follows, because each expanded field brings its own.
    TAVRIN_JPEG_FUNCTIONS(TAVRIN_FUNCTION_POINTER)
};
#undef TAVRIN_FUNCTION_POINTER

// The table, or nullptr with the reason in words in `reason`.
const JpegFunctions* jpegFunctions(std::string* reason);

}  // namespace tavrin
