// UUCP lock files: the convention by which Linux serial programs (minicom,
// picocom, screen, gtkterm, ...) tell each other that a port is in use. The
// lock of /dev/ttyUSB0 is /run/lock/LCK..ttyUSB0 and holds the owner's PID in
// the HDB text form: ten characters, right-aligned, then a newline.
//
//   LockResult r = UucpLock::acquire("/dev/ttyUSB0");
//   switch (r.status) {
//   case LockStatus::Acquired:    keep r.lock while the port is open; it is
//                                 removed on release() or destruction
//   case LockStatus::HeldByOther: refuse: r.holder names the program
//   case LockStatus::NotLocked:   go on without a lock (r.error says why,
//                                 e.g. the folder is not writable for us)
//   }
#pragma once

#include <optional>
#include <string>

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
    // name of one device shares one lock). A lock whose process has died, or
    // whose content is not a PID, is stale: it is removed and taken over.
    static LockResult acquire(const std::string& devicePath, const std::string& lockDir = "/run/lock");

    // The live process that holds the lock of `devicePath`, if any.
    static std::optional<ProcessInfo> holder(const std::string& devicePath, const std::string& lockDir = "/run/lock");

    // "LCK..ttyUSB0" for /dev/ttyUSB0 and for every symlink to it. A device
    // deeper under /dev keeps its sub-folders with '_' for '/':
    // /dev/pts/3 -> "LCK..pts_3". A path outside /dev uses its base name.
    static std::string lockFileName(const std::string& devicePath);

    bool held() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // Removes the lock file, but only while it still holds our own PID: a
    // lock that was broken and taken by someone else is left alone.
    void release();

private:
    explicit UucpLock(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

enum class LockStatus {
    Acquired,     // the lock is ours
    HeldByOther,  // a live process holds it
    NotLocked,    // no lock could be made (folder missing or read-only): proceed without
};

struct LockResult {
    LockStatus status = LockStatus::NotLocked;
    UucpLock lock;       // Acquired: owns the lock file
    ProcessInfo holder;  // HeldByOther: who holds it
    int error = 0;       // NotLocked: the errno that stopped us
};

}  // namespace tavrin
