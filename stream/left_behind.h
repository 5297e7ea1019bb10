// What a finished stream left at its name, for the words that say so when
// no frame reached it. A regular file is emptied only just before the
// stream's first bytes, so a run that never wrote any leaves an earlier
// file as it was, and takes away again a file that it made itself.
#pragma once

#include <cstdint>

namespace tavrin {

enum class LeftBehind : std::uint8_t {
    // Whatever the stream wrote: a file that took bytes (or whose emptying
    // was tried), a named pipe, standard output, or a file made by this
    // run that is no longer its own to remove.
    Stream,
    // A file that was there before and took nothing: not a byte changed.
    FileAsItWas,
    // A file this run made that took nothing: removed again.
    NoFile,
    // The same, but removing it failed: the reason says why.
    EmptyFile,
};

}  // namespace tavrin
