#include "serial/port_holder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

// A character device is the same device whatever node names it: compare
// its device number. Anything else: the same file system object.
bool sameFile(const struct stat& a, const struct stat& b)
{
    if (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode))
        return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool holdsOpen(const std::string& fdDir, const struct stat& target)
{
    DIR* dir = ::opendir(fdDir.c_str());
    if (!dir)
        return false;  // not ours to see, or the process just ended
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        // stat() follows the fd link to the open file itself, even where the
        // file's name has since changed or was never a path (a pty master).
        struct stat st {};
        if (::stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 && sameFile(target, st)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::vector<ProcessInfo> processesUsing(const std::string& devicePath, const HolderSearch& search)
{
    std::vector<ProcessInfo> holders;
    struct stat target {};
    if (::stat(devicePath.c_str(), &target) != 0)
        return holders;
    const pid_t self = ::getpid();
    for (const pid_t pid : listProcesses(search.procRoot)) {
        if (pid == self && !search.includeSelf)
            continue;
        if (holdsOpen(search.procRoot + "/" + std::to_string(pid) + "/fd", target))
            holders.push_back({pid, processCommand(pid, search.procRoot)});
    }
    return holders;
}

}  // namespace tavrin
