/*
 * Collects what the system can tell about a port that failed and packs it into a PortProblem.
 * diagnosePortProblem() first settles the kind of failure, from the PortFailure's own flags before
 * its errno, and then gathers the facts that kind needs: the ports that exist, the group's access,
 * the holders or the chip's rate. whyPortCannotBeUsed() hands the result to explainPortProblem()
 * for the wording. A failed stat or name lookup leaves its fields at their defaults, and the
 * diagnosis goes on with fewer facts.
 */
#include "discovery/port_diagnosis.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/utf8.h"

#include "discovery/chip_table.h"
#include "serial/port_holder.h"
#include "serial/uucp_lock.h"

namespace tavrin {
namespace {

// The mode much as ls prints it: a character device with mode 0660 gives "crw-rw----". Shifting
// 0400 right walks from the owner's read bit to the others' execute bit.
std::string modeText(mode_t mode)
{
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400u >> bit)) ? letters[bit] : '-';
    return text;
}

bool userInGroupDatabase(const passwd& user, gid_t group)
{
    // getgrouplist() adds the user's primary group and every group that
    // lists the user; it says how many there are when the buffer is short.
    int count = 32;
    std::vector<gid_t> groups;
    // A user in 40 groups overflows the first buffer of 32; the call then sets count to 40 and the
    // next try fits. Three short buffers in a row count as not being in the group.
    for (int tries = 0; tries < 3; ++tries) {
        groups.resize(std::size_t(count));
        if (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(std::size_t(count));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
    }
    return false;
}

// Asks about this process, not the database: a login keeps the groups it started with, so this can
// be false while userInGroupDatabase() is true.
bool processHasGroup(gid_t group)
{
    // getgroups() need not list the effective group, so it is checked by itself.
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

std::vector<std::string> existingPorts(const DiscoveryRoots& roots)
{
    std::vector<std::string> list;
    for (const DetectedPort& port : detectPorts(roots))
        list.push_back(port.product.empty() ? port.devicePath : port.devicePath + " (" + port.product + ")");
    return list;
}

bool listed(const std::vector<ProcessInfo>& list, pid_t pid)
{
    return std::any_of(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
}

// Who holds the port (the serial layer's holder, the live owner of its lock
// file, a process with an advisory lock on it), and who merely has it open.
void findHolders(PortProblem& problem, const PortFailure& failure, const DiagnosisSources& sources)
{
    const std::string& device = problem.devicePath;
    if (failure.holder && failure.holder->pid > 0)
        problem.holders.push_back(*failure.holder);
    // The lock's owner may be the holder already added, so the pid is compared before another name
    // goes in.
    if (const auto locked = UucpLock::holder(device, sources.lockDir); locked && !listed(problem.holders, locked->pid))
        problem.holders.push_back(*locked);
    const auto users = portUsers(device, {.includeSelf = false, .procRoot = sources.procRoot});
    for (const PortUser& u : users)
        if (u.locked && !listed(problem.holders, u.process.pid))
            problem.holders.push_back(u.process);
    // Runs after the locked users are in, since whoever is not a holder by now counts as merely
    // having the port open.
    for (const PortUser& u : users)
        if (!listed(problem.holders, u.process.pid))
            problem.openers.push_back(u.process);

    problem.markedExclusive = failure.hold == PortHold::ExclusiveFlag;
    if (failure.hold == PortHold::UnreadableLock) {
        problem.unreadableLock = failure.lockFile;
        // Whose it is, for words only: nothing is opened by this look.
        struct stat st {};
        // lstat() looks at the lock entry itself rather than a link's target. If it fails or the
        // user id has no name, lockOwner stays empty and the sentence without an owner is used.
        if (::lstat(failure.lockFile.c_str(), &st) == 0)
            if (const passwd* owner = ::getpwuid(st.st_uid))
                problem.lockOwner = validUtf8(owner->pw_name);
    }
}

RateCheck rateCheckFor(const std::string& devicePath, std::uint32_t wantedBaud, const DiscoveryRoots& roots)
{
    const std::string device = deviceForName(devicePath);
    const std::size_t slash = device.rfind('/');
    const std::string ttyName = slash == std::string::npos ? device : device.substr(slash + 1);
    return checkRate(findChipFor(inspectTty(ttyName, roots)), wantedBaud);
}

}  // namespace

PortFailure PortFailure::fromErrno(int error)
{
    PortFailure f;
    f.osError = error;
    return f;
}

PortFailure PortFailure::heldBy(const ProcessInfo& holder)
{
    PortFailure f;
    f.osError = EBUSY;
    f.holder = holder;
    return f;
}

// osError stays 0; a non-zero wantedBaud is what marks this failure, so a wanted rate of 0 would
// be taken for another kind.
PortFailure PortFailure::baudRefused(std::uint32_t wanted, std::uint32_t accepted)
{
    PortFailure f;
    f.wantedBaud = wanted;
    f.acceptedBaud = accepted;
    return f;
}

GroupAccess groupAccessFor(const std::string& devicePath)
{
    GroupAccess access;
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0)
        return access;
    access.groupId = st.st_gid;
    access.mode = modeText(st.st_mode);
    // Both bits are needed: mode 0640 leaves 0040 of 0060 and gives false.
    access.groupMayReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (const group* g = ::getgrgid(st.st_gid))
        access.groupName = validUtf8(g->gr_name);
    if (const passwd* user = ::getpwuid(::getuid())) {
        access.userName = validUtf8(user->pw_name);
        access.inGroupDatabase = userInGroupDatabase(*user, st.st_gid);
    }
    access.inThisLogin = processHasGroup(st.st_gid);
    return access;
}

PortProblem diagnosePortProblem(const std::string& givenName, const std::string& devicePath, const PortFailure& failure,
                                const DiagnosisSources& sources)
{
    PortProblem problem;
    problem.givenName = givenName;
    problem.devicePath = devicePath;
    problem.osError = failure.osError;
    const bool held = failure.holder || failure.hold != PortHold::Unknown;
    // The order matters: a refused rate carries osError 0, which by errno alone would come out as
    // Other, and a known holder counts as busy whatever the errno.
    problem.kind = failure.wantedBaud != 0 ? PortFailureKind::TooSlow
                   : failure.formatRefused ? PortFailureKind::FormatRefused
                   : held                  ? PortFailureKind::Busy
                                           : failureKindForErrno(failure.osError);
    switch (problem.kind) {
    case PortFailureKind::Missing:
    case PortFailureKind::NoDevice:
    case PortFailureKind::NotASerialPort: problem.existingPorts = existingPorts(sources.roots); break;
    case PortFailureKind::PermissionDenied: problem.access = groupAccessFor(devicePath); break;
    case PortFailureKind::Busy: findHolders(problem, failure, sources); break;
    case PortFailureKind::TooSlow:
        problem.wantedBaud = failure.wantedBaud;
        problem.acceptedBaud = failure.acceptedBaud;
        problem.rate = rateCheckFor(devicePath, failure.wantedBaud, sources.roots);
        break;
    case PortFailureKind::FormatRefused:
    case PortFailureKind::Other: break;
    }
    // Looked up for every kind; explainPortProblem() decides whether they bear on this failure.
    problem.modemManagerRunning = !processesNamed("ModemManager", sources.procRoot).empty();
    problem.brlttyRunning = !processesNamed("brltty", sources.procRoot).empty();
    return problem;
}

std::string whyPortCannotBeUsed(const std::string& givenName, const std::string& devicePath, const PortFailure& failure,
                                const DiagnosisSources& sources)
{
    return explainPortProblem(diagnosePortProblem(givenName, devicePath, failure, sources));
}

}  // namespace tavrin
