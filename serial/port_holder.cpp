#include "serial/port_holder.h"

#include "serial/process_info.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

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

// Whether the descriptor's fdinfo lists an flock() held through it:
// "lock:\t1: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF".
bool fdHoldsFlock(const std::string& fdinfoPath)
{
    std::istringstream in(readProcText(fdinfoPath));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("lock:", 0) == 0 && line.find(" FLOCK ") != std::string::npos &&
            line.find("->") == std::string::npos)
            return true;
    return false;
}

struct Use {
    bool visible = false;  // we may read its descriptors
    bool open = false;
    bool locked = false;
};

Use useOf(const std::string& procDir, const struct stat& target)
{
    Use use;
    const std::string fdDir = procDir + "/fd";
    DIR* dir = ::opendir(fdDir.c_str());
    if (!dir)
        return use;  // not ours to see, or the process just ended
    use.visible = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        // stat() follows the fd link to the open file itself, even where the
        // file's name has since changed or was never a path (a pty master).
        struct stat st {};
        if (::stat((fdDir + "/" + entry->d_name).c_str(), &st) == 0 && sameFile(target, st)) {
            use.open = true;
            if (fdHoldsFlock(procDir + "/fdinfo/" + entry->d_name)) {
                use.locked = true;
                break;
            }
        }
    }
    ::closedir(dir);
    return use;
}

// The PIDs that /proc/locks lists with an flock() on the node `node`
// (flock locks an inode: the device node that was opened). The PID is the
// one that took the lock; a descriptor handed on keeps it.
std::set<pid_t> flockPids(const std::string& procRoot, const struct stat& node)
{
    std::set<pid_t> pids;
    std::istringstream in(readProcText(procRoot + "/locks"));
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    for (std::string line; std::getline(in, line);) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF"; waiters have "->".
        std::istringstream fields(line);
        std::string number, type, kind, access, where;
        long pid = 0;
        if (!(fields >> number >> type) || type != "FLOCK" || !(fields >> kind >> access >> pid >> where))
            continue;
        if (where == wanted && pid > 0)
            pids.insert(pid_t(pid));
    }
    return pids;
}

}  // namespace

std::vector<PortUser> portUsers(const std::string& devicePath, const HolderSearch& search)
{
    std::vector<PortUser> users;
    struct stat target {};
    if (::stat(devicePath.c_str(), &target) != 0)
        return users;
    const pid_t self = ::getpid();
    const std::set<pid_t> lockers = flockPids(search.procRoot, target);
    for (const pid_t pid : listProcesses(search.procRoot)) {
        if (pid == self && !search.includeSelf)
            continue;
        const Use use = useOf(search.procRoot + "/" + std::to_string(pid), target);
        // Where we may read its descriptors, their fdinfo says exactly; of
        // another user's process only /proc/locks tells.
        const bool locked = use.visible ? use.locked : lockers.count(pid) > 0;
        if (use.open || locked)
            users.push_back({{pid, processCommand(pid, search.procRoot)}, locked});
    }
    return users;
}

std::vector<ProcessInfo> processesUsing(const std::string& devicePath, const HolderSearch& search)
{
    std::vector<ProcessInfo> open;
    for (const PortUser& u : portUsers(devicePath, search))
        open.push_back(u.process);
    return open;
}

}  // namespace tavrin
