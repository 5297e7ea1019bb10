// Why a port is used without a lock file: the warning the user reads beside
// "COM Port open successful.". Only the UUCP locks of Linux make one; where
// the system itself holds a port exclusively (Windows), there is none.
#pragma once

#include <string>

namespace tavrin {

// Why no lock file was written, for a warning: the port is still used.
struct LockNotice {
    enum class Kind {
        FolderMissing,   // the lock folder does not exist, or is no folder (osError)
        FolderReadOnly,  // we may not create files in it (EACCES, EPERM, EROFS)
        FolderHidden,    // we may not look into it, so no lock in it can be read
        NotALockFile,    // a FIFO, folder, link, ... stands where the lock goes; left alone
        StaleKept,       // a stale lock that we may not remove (another user's, in a sticky folder)
        Failed,          // any other error (no space, lost every race): osError
    };
    Kind kind = Kind::Failed;
    std::string path;  // the folder, or the lock file
    int osError = 0;
    std::string what;  // NotALockFile: "a FIFO", "a folder", "a symbolic link", ...

    // One sentence, ending in a full stop: "The port is used without a lock
    // file: the lock folder /run/lock is not writable for this user
    // (Permission denied); other serial programs cannot tell that it is in use."
    std::string describe() const;
    bool operator==(const LockNotice&) const = default;
};

}  // namespace tavrin
