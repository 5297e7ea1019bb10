// Reading a small file whole, safely: opened once, by descriptor, without
// waiting (a FIFO or a device must not hang the program), checked to be a
// regular file with fstat on that descriptor, and read to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

enum class FileProblem {
    None,
    CannotOpen,  // see `reason`
    NotAFile,    // a folder, a FIFO, a device, a socket: see `reason`
    TooLarge,    // more than the bytes allowed
    ReadFailed,  // see `reason`
};

struct FileRead {
    std::vector<std::uint8_t> bytes;
    FileProblem problem = FileProblem::None;
    std::string reason;     // the system's words, or what the node is ("a folder")
    std::int64_t size = 0;  // the file's size as fstat saw it
};

// Reads the regular file at `path` if it holds at most `maxBytes`.
// `path` is UTF-8 text.
FileRead readProfileBytes(const std::string& path, std::int64_t maxBytes);

}  // namespace tavrin
