// Files written and read so that nothing is harmed and nothing hangs.
//
// Writing: the bytes go to a temporary file in the target's folder, which
// then takes the name in one step (rename, or link for a name that must be
// new), so an existing file survives any failure and no one ever sees half
// a file. Every name is looked at through a descriptor of its folder, and
// every file opened is checked with fstat, so a FIFO, device or link
// swapped in between two steps is refused, never written through or waited
// on. Where the file cannot be replaced without changing who owns it or
// breaking its hard links, it is written in place instead, its old bytes
// kept to put back if that fails.
//
// Reading: by descriptor, never blocking, regular files only.
//
// Paths are UTF-8 (on Windows turned into UTF-16 for the system).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/cancel_signal.h"

namespace tavrin {

// Writes `bytes` to `path`, replacing what is there.
//  - A symbolic link to a regular file is followed and stays a link; a
//    FIFO, a device, a socket or a folder, directly or through a link, is
//    refused and left alone.
//  - An existing file keeps its permission bits, its owner and group (where
//    the file cannot be given them back, as when another user's file is
//    replaced by someone other than root, or where it has other hard links,
//    it is written in place), and its bytes whenever the save fails.
//  - When `cancel` is triggered before the file takes its name, nothing
//    changes.
// On failure returns false with a sentence in `error` that says why, with
// the system's reason ("No space left on device").
bool saveFileBytes(std::span<const std::uint8_t> bytes, const std::string& path, std::string* error,
                   const CancelSignal* cancel = nullptr);

// A file written and not yet under its name: stageFileBytes() writes it,
// commit() gives it the name as saveFileBytes would (replacing, keeping the
// old file's permissions, owner and links), and a staged file dropped
// without commit() leaves nothing behind. Lets a caller write while it
// still waits to know whether the bytes count, and make them count at once.
// (On Windows the bytes are kept and written by commit().)
class StagedFile {
public:
    struct State;
    StagedFile();
    explicit StagedFile(std::unique_ptr<State> state);
    StagedFile(StagedFile&&) noexcept;
    StagedFile& operator=(StagedFile&&) noexcept;
    ~StagedFile();

    // Staged, and not yet committed.
    explicit operator bool() const { return state_ != nullptr; }
    // Gives the file its name; when `cancel` is triggered first, nothing
    // changes. False with `error` set as saveFileBytes sets it.
    bool commit(std::string* error, const CancelSignal* cancel = nullptr);

private:
    std::unique_ptr<State> state_;
};

// Writes `bytes` for `path` as saveFileBytes does, up to the last step. A
// failure (empty StagedFile) sets `error`.
StagedFile stageFileBytes(std::span<const std::uint8_t> bytes, const std::string& path, std::string* error);

// Writes `bytes` under a name that names nothing yet, claimed atomically:
// nameFor(1), or when that is taken (by anything, a dangling link too)
// nameFor(2), and so on. Two programs saving at once never take one name.
// Returns the name used, or nullopt with `error` set.
std::optional<std::string> saveNewFileBytes(std::span<const std::uint8_t> bytes,
                                            const std::function<std::string(int attempt)>& nameFor, std::string* error,
                                            const CancelSignal* cancel = nullptr);

// Why `path` cannot be written as an output file, found before any work is
// done: a name too long, a folder that does not exist, something that is no
// regular file (directly or through links). Empty when it can be tried.
std::string outputNameProblem(const std::string& path);

// Whether two names lead to the same file: the same name, links to one
// another or to one file, hard links, or two names of one file not yet made.
bool sameFile(const std::string& a, const std::string& b);

// Reads a whole regular file of at most `maxBytes` bytes. A FIFO, device or
// folder is refused without waiting; a longer file gives its first
// `maxBytes + 1` bytes, so the caller can tell it is too long. nullopt with
// the reason in words in `reason` (no file name in it) on failure.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::int64_t maxBytes,
                                                         std::string* reason);

}  // namespace tavrin
