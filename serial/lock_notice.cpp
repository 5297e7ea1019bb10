/*
 * Builds the warning sentence from a notice: the kind selects a reason, which names the path and,
 * for most kinds, the system's text for osError.
 */
#include "serial/lock_notice.h"

#include <cerrno>

#include "serial/port_error.h"

namespace tavrin {
namespace {

std::string errorText(int error)
{
    return PortError::system(error).describe();
}

}  // namespace

std::string LockNotice::describe() const
{
    std::string reason;
    switch (kind) {
    case Kind::FolderMissing:
        // ENOTDIR means that something other than a folder is in the way; any other error reads as
        // a missing folder.
        reason = "the lock folder " + path + (osError == ENOTDIR ? " is not a folder" : " does not exist");
        break;
    case Kind::FolderReadOnly:
        reason = "the lock folder " + path + " is not writable for this user (" + errorText(osError) + ")";
        break;
    case Kind::FolderHidden:
        reason = "the lock folder " + path + " cannot be read by this user (" + errorText(osError) + ")";
        break;
    case Kind::NotALockFile: reason = path + " is " + what + ", not a lock file, and was left alone"; break;
    case Kind::StaleKept:
        reason = "the stale lock file " + path + " could not be removed (" + errorText(osError) + ")";
        break;
    case Kind::Failed: reason = path + " could not be written (" + errorText(osError) + ")"; break;
    }
    // The reason lands between a colon and a semicolon, so each one above must be a clause without
    // a closing full stop.
    return "The port is used without a lock file: " + reason + "; other serial programs cannot tell that it is in use.";
}

}  // namespace tavrin
