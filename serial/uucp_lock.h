// UUCP lock files: the convention by which Linux serial programs (minicom,
// picocom, screen, gtkterm, ...) tell each other that a port is in use. The
// lock of /dev/ttyUSB0 is /run/lock/LCK..ttyUSB0 and holds the owner's PID in
// the HDB text form: ten characters, right-aligned, then a newline. Older
// programs wrote the PID as 4 binary bytes; such locks are read and honoured.
//
//   LockResult r = UucpLock::acquire("/dev/ttyUSB0");
//   switch (r.status) {
//   case LockStatus::Acquired:    keep r.lock while the port is open; it is
//                                 removed on release() or destruction
//   case LockStatus::HeldByOther: refuse: r.holder names the program, or
//                                 r.unreadable says its lock cannot be read
//   case LockStatus::NotLocked:   go on without a lock, and show the user
//                                 r.notice->describe() as a warning
//   }
//
// An existing lock is read, by descriptor, before any lock is written, so a
// live lock counts even where we may not write one. The lock folder is
// world-writable, so what stands at the lock's name is never trusted: it is
// opened without following links and without blocking, and only a regular
// file counts as a lock. Anything else (a FIFO, a folder, a symbolic link)
// is left alone, and the port is used without a lock. A lock is removed only
// after it was moved aside under a private name and read again there, so a
// fresh lock that another program made in between is put back, not deleted.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "serial/lock_notice.h"
#include "serial/process_info.h"

namespace tavrin {

struct LockResult;

class UucpLock {
public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock of `devicePath` (symbolic links resolved first, so every
    // name of one device shares one lock). A lock whose process has died,
    // whose content is not a PID, or which holds our own PID but is not one
    // this process made (the PID was reused, or we are PID 1 of a container
    // that ran before), is stale: it is removed and taken over. A lock that
    // cannot be read counts as held.
    static LockResult acquire(const std::string& devicePath, const std::string& lockDir = "/run/lock");

    // The live process that holds the lock of `devicePath`, if any.
    static std::optional<ProcessInfo> holder(const std::string& devicePath, const std::string& lockDir = "/run/lock");

    // "LCK..ttyUSB0" for /dev/ttyUSB0 and for every symlink to it. A device
    // deeper under /dev keeps its sub-folders with '_' for '/':
    // /dev/pts/3 -> "LCK..pts_3". A path outside /dev uses its base name.
    static std::string lockFileName(const std::string& devicePath);

    bool held() const { return dir_ >= 0; }
    const std::string& path() const { return path_; }

    // Removes the lock file, but only while it is still the file we made and
    // holds our PID: a lock that was broken and taken by someone else is
    // left alone.
    void release();

private:
    UucpLock(int dir, int file, std::string name, std::string path, dev_t device, ino_t inode, long long modifiedNs);

    int dir_ = -1;      // the lock folder, opened once
    int file_ = -1;     // the lock file we made, kept open so its inode is not reused meanwhile
    std::string name_;  // "LCK..ttyUSB0"
    std::string path_;  // "/run/lock/LCK..ttyUSB0", for messages and tests
    dev_t device_ = 0;  // the lock file we made, and when we wrote it
    ino_t inode_ = 0;
    long long modifiedNs_ = 0;
};

enum class LockStatus {
    Acquired,     // the lock is ours
    HeldByOther,  // a live process holds it, or its lock cannot be read
    NotLocked,    // no lock could be written: proceed without, and warn (notice)
};

struct LockResult {
    LockStatus status = LockStatus::NotLocked;
    UucpLock lock;                     // Acquired: owns the lock file
    ProcessInfo holder;                // HeldByOther: who holds it (pid 0: unknown)
    bool unreadable = false;           // HeldByOther: a lock we may not read
    std::string lockPath;              // the lock file's path
    std::optional<LockNotice> notice;  // NotLocked: why, for a warning
    int error = 0;                     // NotLocked: the errno that stopped us
};

}  // namespace tavrin
