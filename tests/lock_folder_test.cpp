// The lock folder as users meet it: of each mode, read-only, missing, with
// live, stale, unreadable and old binary locks in it, and with a FIFO, a
// folder or a link where the lock goes. Each case runs tavrin-port-check
// (the serial layer's own open) as another user, in a mount namespace of its
// own with a private /run/lock on a tmpfs: the machine's /run/lock is never
// touched.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "serial/uucp_lock.h"
#include "support/pty_fixture.h"

namespace tavrin {
namespace {

// Runs `script` with sh in new mount (and, with `ownPids`, PID) namespaces;
// returns what it printed on both streams.
std::string runIsolated(const std::string& script, bool ownPids = false)
{
    std::string quoted = "'";
    for (const char c : script)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command = std::string("LC_ALL=C timeout -s KILL 60 unshare -m ") +
                                (ownPids ? "-p -f --mount-proc " : "") + "sh -c " + quoted + " 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ::pclose(pipe);
    return output;
}

bool canIsolate()
{
    return runIsolated("mount -t tmpfs tavrin-lock /run/lock && echo ok") == "ok\n";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PID no process can have: the kernel hands out PIDs below pid_max.
std::int32_t impossiblePid()
{
    return std::atoi(readFile("/proc/sys/kernel/pid_max").c_str());
}

// printf(1)'s format for a lock in the HDB text form; and the one that
// writes `pid` as an old program's 4 binary bytes.
const std::string kHdb = "'%10d\\n' ";

std::string binaryLock(std::int32_t pid)
{
    std::string format = "'";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&pid);
    for (std::size_t i = 0; i < sizeof pid; ++i) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", bytes[i]);
        format += octal;
    }
    return format + "'";
}

std::string replaced(std::string text, const std::string& field, const std::string& value)
{
    for (std::size_t at; (at = text.find(field)) != std::string::npos;)
        text.replace(at, field.size(), value);
    return text;
}

// A live process of root's to name in locks: `sleep 60`, killed at the end.
class Sleeper {
public:
    Sleeper()
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Once it runs sleep, its name is "sleep".
        for (int i = 0; i < 500 && readFile("/proc/" + std::to_string(pid_) + "/comm") != "sleep\n"; ++i)
            ::usleep(10000);
    }
    ~Sleeper()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class LockFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!canIsolate())
            GTEST_SKIP() << "no mount namespace here (needs root): the lock folder cases cannot run";
        ASSERT_TRUE(pty.ready());
        ASSERT_EQ(::chmod(pty.path().c_str(), 0666), 0);
        lockName = UucpLock::lockFileName(pty.path());
    }

    // Fills in {port}, {lock} (the lock file's path), {name} (its name),
    // {sleep} (the live PID) and {dead} (a PID no process has).
    std::string fill(const std::string& text) const
    {
        std::string t = replaced(text, "{port}", pty.path());
        t = replaced(t, "{lock}", "/run/lock/" + lockName);
        t = replaced(t, "{name}", lockName);
        t = replaced(t, "{sleep}", std::to_string(sleeper.pid()));
        return replaced(t, "{dead}", std::to_string(impossiblePid()));
    }

    test::PtyPair pty;
    Sleeper sleeper;
    std::string lockName;
};

constexpr const char* kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
constexpr const char* kWarning = "warning: The port is used without a lock file: ";
constexpr const char* kNobodyKnows = "; other serial programs cannot tell that it is in use.\n";

TEST_F(LockFolder, EachFolderAndEachThingInItIsMetAsItMustBe)
{
    const std::string nobodyKnows = kNobodyKnows;
    const std::string warning = kWarning;
    const struct {
        const char* what;
        std::string setup;     // run as root in /run/lock, which is mounted (mode 1777) unless `mount` says
        std::string expected;  // what the check prints, then its exit status, then the folder after
        std::string mount = "mount -t tmpfs -o mode=1777 tavrin-lock /run/lock";
    } cases[] = {
        // Folders of each mode, with nothing in them.
        {"a folder open to all", "", "usable: {port} (locked)\nlock file: our PID\nexit 0\nleft: nothing\n"},
        {"a folder only root may write (0755)", "",
         "usable: {port} (no lock file)\n" + warning +
             "the lock folder /run/lock is not writable for this user (Permission denied)" + nobodyKnows +
             "lock file: none\nexit 0\nleft: nothing\n",
         "mount -t tmpfs -o mode=0755 tavrin-lock /run/lock"},
        {"a read-only folder", "",
         "usable: {port} (no lock file)\n" + warning +
             "the lock folder /run/lock is not writable for this user (Read-only file system)" + nobodyKnows +
             "lock file: none\nexit 0\nleft: nothing\n",
         "mount -t tmpfs -o mode=1777,ro tavrin-lock /run/lock"},
        {"a folder we may write but not list (0733)", "",
         "usable: {port} (locked)\nlock file: our PID\nexit 0\nleft: nothing\n",
         "mount -t tmpfs -o mode=0733 tavrin-lock /run/lock"},
        {"a folder only root may look into (0700)", "",
         "usable: {port} (no lock file)\n" + warning +
             "the lock folder /run/lock cannot be read by this user (Permission denied)" + nobodyKnows +
             "lock file: none\nexit 0\nleft: nothing\n",
         "mount -t tmpfs -o mode=0700 tavrin-lock /run/lock"},
        {"no lock folder at all", "",
         "usable: {port} (no lock file)\n" + warning + "the lock folder /run/lock does not exist" + nobodyKnows +
             "lock file: none\nexit 0\nleft: no folder\n",
         "mount -t tmpfs tavrin-run /run"},

        // Live locks: honoured, whether we may write there or not, and
        // whatever their form; never touched.
        {"a live lock in a folder we may not write", "printf " + kHdb + "{sleep} > {name}",
         "{port} is in use by sleep (PID {sleep}). Close the port there and try again.\nexit 1\nleft: "
         "{name} regular file root\n",
         "mount -t tmpfs -o mode=0755 tavrin-lock /run/lock"},
        {"a live lock in the old binary form", "printf BINARY > {name}",
         "{port} is in use by sleep (PID {sleep}). Close the port there and try again.\nexit 1\nleft: "
         "{name} regular file root\n"},
        {"a live lock we may not read", "printf " + kHdb + "{sleep} > {name}; chmod 600 {name}",
         "{port} is locked: its lock file {lock} belongs to the user root and cannot be read, so the program that "
         "holds it cannot be named. Close the port in that program and try again; if no program uses it any more, "
         "the lock file's owner or root can remove it.\nexit 1\nleft: {name} regular file root\n"},

        // Stale locks: taken over where we may remove them, else said.
        {"a stale lock of our own user", "printf " + kHdb + "{dead} > {name}; chown 65534 {name}",
         "usable: {port} (locked)\nlock file: our PID\nexit 0\nleft: nothing\n"},
        {"a stale binary lock of our own user", "printf DEADBINARY > {name}; chown 65534 {name}",
         "usable: {port} (locked)\nlock file: our PID\nexit 0\nleft: nothing\n"},
        {"a stale lock of another user's in a sticky folder", "printf " + kHdb + "{dead} > {name}",
         "usable: {port} (no lock file)\n" + warning +
             "the stale lock file {lock} could not be removed (Operation not permitted)" + nobodyKnows +
             "lock file: {dead}\nexit 0\nleft: {name} regular file root\n"},
        {"a stale lock in a folder we may not write", "printf " + kHdb + "{dead} > {name}",
         "usable: {port} (no lock file)\n" + warning +
             "the stale lock file {lock} could not be removed (Permission denied)" + nobodyKnows +
             "lock file: {dead}\nexit 0\nleft: {name} regular file root\n",
         "mount -t tmpfs -o mode=0755 tavrin-lock /run/lock"},

        // What is no lock file: never opened so as to block, never removed.
        {"a FIFO where the lock goes", "mkfifo -m 666 {name}",
         "usable: {port} (no lock file)\n" + warning + "{lock} is a FIFO, not a lock file, and was left alone" +
             nobodyKnows + "lock file: not a file\nexit 0\nleft: {name} fifo root\n"},
        {"a folder where the lock goes", "mkdir {name}",
         "usable: {port} (no lock file)\n" + warning + "{lock} is a folder, not a lock file, and was left alone" +
             nobodyKnows + "lock file: not a file\nexit 0\nleft: {name} directory root\n"},
        {"a link to a live lock where the lock goes", "printf " + kHdb + "{sleep} > live; ln -s live {name}",
         "usable: {port} (no lock file)\n" + warning +
             "{lock} is a symbolic link, not a lock file, and was left alone" + nobodyKnows +
             "lock file: not a file\nexit 0\nleft: {name} symbolic link root\nleft: live regular file root\n"},
    };
    for (const auto& c : cases) {
        std::string setup = replaced(c.setup, "DEADBINARY", binaryLock(impossiblePid()));
        setup = replaced(setup, "BINARY", binaryLock(sleeper.pid()));
        const std::string script = c.mount + " && cd /run/lock 2>/dev/null; " + setup + "\n" + kAsNobody +
                                   TAVRIN_PORT_CHECK_PATH + " --show-lock {port}; echo \"exit $?\"\n" +
                                   "if ! cd /run/lock 2>/dev/null; then echo 'left: no folder'; "
                                   "elif [ -z \"$(ls -A)\" ]; then echo 'left: nothing'; "
                                   "else for f in $(ls -A); do echo \"left: $f $(stat -c '%F %U' \"$f\")\"; done; fi";
        EXPECT_EQ(runIsolated(fill(script)), fill(c.expected)) << c.what;
    }
}

// A lock folder writable only by a group (0775 root:dialout): a member of
// the group writes its lock there.
TEST_F(LockFolder, AGroupFolderTakesTheLockOfAMember)
{
    const group* dialout = ::getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    const std::string gid = std::to_string(dialout->gr_gid);
    const std::string script = "mount -t tmpfs -o mode=0775,gid=" + gid +
                               " tavrin-lock /run/lock && setpriv --reuid=65534 --regid=65534 --groups=" + gid + " " +
                               TAVRIN_PORT_CHECK_PATH + " --show-lock {port}; echo \"exit $?\"";
    EXPECT_EQ(runIsolated(fill(script)), fill("usable: {port} (locked)\nlock file: our PID\nexit 0\n"));
}

// PID 1 of a container finds the lock an earlier run of it left, holding
// "1": that is our PID, but not our lock. It is stale and taken over, not
// reported as held by ourselves.
TEST_F(LockFolder, OurOwnPidInALockWeDidNotMakeIsStale)
{
    const std::string script = "mount -t tmpfs -o mode=1777 tavrin-lock /run/lock && printf " + kHdb +
                               "1 > /run/lock/{name} && chown 65534 /run/lock/{name} && exec " + kAsNobody +
                               TAVRIN_PORT_CHECK_PATH + " --show-lock {port}";
    EXPECT_EQ(runIsolated(fill(script), true), fill("usable: {port} (locked)\nlock file: our PID\n"));
}

}  // namespace
}  // namespace tavrin
