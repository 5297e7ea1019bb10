/*
 * Keeps one small file per serving process in a per-user folder and reads those files back as a
 * list. The constructor writes device and profile, one per line, to a file named after its process
 * number, and the destructor removes it; the list turns each such name back into a number and
 * checks the process before reading the file. Both sides reach the folder through the same checked
 * descriptors, so they agree on where it is. The folder is the only state they share, and no lock
 * guards it.
 */
#include "tools/common/simulated_targets.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace tavrin {
namespace {

// Opens (making it when missing) a folder that must be ours alone: a
// folder, not a link, owned by us, written by nobody else. -1 otherwise.
int ownFolder(int parent, const char* name, bool make)
{
    // The result is ignored: an existing folder makes this fail harmlessly, and the open and
    // checks below decide either way.
    if (make)
        ::mkdirat(parent, name, 0700);
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the open descriptor, so what passes is the very folder used afterwards. Mode 0755
    // passes; 0775 does not, since 0775 & 022 leaves 020.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder of the notices, or -1.
int targetsFolder(bool make)
{
    std::string base;
    std::string first;
    // An unset, empty or relative value falls through to /tmp, where the user number in the name
    // keeps users apart.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        base = runtime;
        first = "tavrin";
    } else {
        base = "/tmp";
        first = "tavrin-" + std::to_string(::geteuid());
    }
    // Opened without ownFolder()'s checks, which a /tmp that everyone may write to would not pass.
    const int root = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    const int own = ownFolder(root, first.c_str(), make);
    ::close(root);
    if (own < 0)
        return -1;
    const int targets = ownFolder(own, "targets", make);
    ::close(own);
    return targets;
}

// The absolute path behind an open descriptor, or empty on failure. readlink() adds no terminating
// zero, so the length comes from n.
std::string folderPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// A notice's two lines, read through one descriptor; false for anything else.
bool readNotice(int folder, const char* name, SimulatedTargetEntry& entry)
{
    // O_NONBLOCK keeps a named pipe under this name from blocking the open; the S_ISREG test then
    // turns it down.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char text[1024];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < ssize_t(sizeof text))
        n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0)
        return false;
    const std::string all(text, std::size_t(n));
    const std::size_t newline = all.find('\n');
    if (newline == std::string::npos)
        return false;
    // Filled in before the checks below, so the entry means something only when this returns true.
    entry.device = all.substr(0, newline);
    entry.profile = all.substr(newline + 1);
    if (!entry.profile.empty() && entry.profile.back() == '\n')
        entry.profile.pop_back();
    // A pseudo-terminal's own name, /dev/pts/N, and nothing that only
    // leads there ("/dev/pts/../ttyS0") or is the multiplexer (ptmx).
    const std::string number = entry.device.substr(std::min(entry.device.size(), sizeof("/dev/pts/") - 1));
    if (!entry.device.starts_with("/dev/pts/") || number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Shown as text: no control character of the file's reaches a terminal.
    for (char& c : entry.profile)
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    struct stat device {};
    return ::stat(entry.device.c_str(), &device) == 0 && S_ISCHR(device.st_mode);
}

// The process is a simulated target: its name says so.
bool isSimulatedTarget(int pid)
{
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[32] = {};
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    // The kernel ends the name with a newline and cuts it to 15 characters; this one has 13, so it
    // compares whole.
    return n > 0 && std::string(name, std::size_t(n)) == "tavrin-target\n";
}

}  // namespace

std::vector<SimulatedTargetEntry> listSimulatedTargets()
{
    std::vector<SimulatedTargetEntry> found;
    const int folder = targetsFolder(false);
    if (folder < 0)
        return found;
    // closedir() closes the descriptor it was given, so it gets a duplicate and `folder` stays
    // open for readNotice().
    const int listed = ::dup(folder);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        ::close(folder);
        return found;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Nine digits at most, so even 999999999 fits an int; "." and ".." drop out here too.
        if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        SimulatedTargetEntry entry;
        entry.pid = std::atoi(name.c_str());
        // Signal 0 sends nothing and only tests for the process. EPERM means it exists but may not
        // be signalled; 0 is kept out because kill() would take it as the whole process group.
        const bool alive = entry.pid > 0 && (::kill(entry.pid, 0) == 0 || errno == EPERM);
        if (alive && isSimulatedTarget(entry.pid) && readNotice(folder, name.c_str(), entry))
            found.push_back(entry);
    }
    ::closedir(dir);
    ::close(folder);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return found;
}

SimulatedTargetNotice::SimulatedTargetNotice(const std::string& device, const std::string& profile)
{
    const int folder = targetsFolder(true);
    if (folder < 0)
        return;
    const std::string name = std::to_string(::getpid());
    // A notice of an earlier process of this number is stale.
    ::unlinkat(folder, name.c_str(), 0);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = device + "\n" + profile + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        // close() stands first so that it runs even after a short write. Only a complete file sets
        // path_; otherwise it is removed at once.
        if (::close(fd) == 0 && written)
            path_ = folderPath(folder) + "/" + name;
        else
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(folder);
}

SimulatedTargetNotice::~SimulatedTargetNotice()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

}  // namespace tavrin
