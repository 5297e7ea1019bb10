// Writing all of a piece of text to a standard stream, waiting while the
// stream is full: one file a system (whole_write_linux.cpp, _windows.cpp).
#pragma once

#include <cstddef>

namespace tavrin {

// Writes `size` bytes to descriptor `fd`, counting what went in `done`.
// False when the stream refused them (closed, a full device): nothing more
// will go.
bool writeWhole(int fd, const char* data, std::size_t size, std::size_t* done);

}  // namespace tavrin
