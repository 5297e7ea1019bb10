// Where a stream's bytes go: a file, a named pipe or standard output,
// opened once and asked what it is. One file a system
// (stream_output_linux.cpp, stream_output_windows.cpp).
//
//   auto out = StreamOutput::open("frames.mkv", &why);   // "-": standard output
//   out->write(bytes, giveUp, &why);                       // on the writing thread
//   out->close(&why);                                      // the last step, checked
//
// Linux: a name is opened with O_NOFOLLOW, so a symbolic link is never
// followed by the open that may create a file; a link that leads to a
// regular file is then opened through once more, and what was opened is
// checked with fstat either way. A named pipe is waited on until a program
// opens it to read; a folder, device or socket is refused without being
// opened. Standard output may be anything but a terminal.
//
// A regular file is claimed when it is new (O_CREAT | O_EXCL; on Windows
// CREATE_NEW), else opened as it is, and nothing in it changes until the
// first write, which empties it first (ftruncate; SetEndOfFile). A file
// this run made that is still empty at close() is removed again, once it
// is known to be the same file at the same name. A named pipe and standard
// output are never emptied nor removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "stream/left_behind.h"

namespace tavrin {

class StreamOutput {
public:
    // nullptr with a sentence in `error` (naming the file) that says why.
    // `waitForReader` false: a named pipe no program reads yet is refused.
    static std::unique_ptr<StreamOutput> open(const std::string& path, std::string* error, bool waitForReader = true);
    virtual ~StreamOutput() = default;

    // Writes every byte, waiting while the reader is slow. Gives up when
    // `giveUp` becomes true (looked at at least every 100 ms while the
    // reader takes nothing; on Windows, between pieces of a megabyte).
    // False with the reason in `reason`, as a phrase that follows "could
    // not be written: ". A reader that went away is said in words, never
    // a SIGPIPE.
    virtual bool write(std::span<const std::uint8_t> bytes, const std::atomic<bool>& giveUp, std::string* reason) = 0;
    // A regular file's bytes made to last (fsync), and the descriptor closed
    // (standard output stays open: it is the process's); a file this run
    // made that took nothing is removed. False with the reason, as write()
    // gives it. Without close(), the destructor closes and removes the same
    // way, unchecked.
    virtual bool close(std::string* reason) = 0;
    // What close() left at the name; for EmptyFile, why the file could not
    // be removed goes to `reason`, in the system's words.
    virtual LeftBehind leftBehind(std::string* reason) const = 0;
    // What the stream goes to, as messages name it: the path, or "standard output".
    virtual const std::string& shownName() const = 0;
};

// Called first on the thread that writes: on Linux a closed pipe must not
// raise SIGPIPE in it (the write fails with EPIPE, said in words).
void prepareWritingThread();

}  // namespace tavrin
