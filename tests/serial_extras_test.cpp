// UUCP lock files, the search for a port's holders and the low-latency
// request, against real pseudo-terminals, real processes and a private lock
// folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "serial/low_latency.h"
#include "serial/port_holder.h"
#include "serial/process_info.h"
#include "serial/uucp_lock.h"
#include "support/pty_fixture.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string hdbPid(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return text;
}

// A PID no process can have: the kernel hands out PIDs below pid_max.
pid_t impossiblePid()
{
    const std::string text = readFile("/proc/sys/kernel/pid_max");
    return pid_t(std::atol(text.c_str()));
}

// A private folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/tavrin-test-XXXXXX";
        if (::mkdtemp(name))
            path_ = name;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// `sleep 30` with `device` open on its standard input, as any program that
// holds a port: killed and reaped at the end.
class HoldingProcess {
public:
    explicit HoldingProcess(const std::string& device)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::dup2(fd, 0) < 0)
                ::_exit(127);
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The descriptor is open before exec: once the program is sleep,
        // it holds the device.
        for (int i = 0; i < 500 && processCommand(pid_) != "sleep"; ++i)
            std::this_thread::sleep_for(10ms);
    }
    ~HoldingProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// --- Process names ---------------------------------------------------------

TEST(ProcessInfo, NamesLiveProcessesAndNotDeadOnes)
{
    test::PtyPair pty;
    HoldingProcess sleeper(pty.path());
    EXPECT_EQ(processCommand(sleeper.pid()), "sleep");
    EXPECT_TRUE(processAlive(sleeper.pid()));
    EXPECT_TRUE(processAlive(::getpid()));
    EXPECT_FALSE(processAlive(impossiblePid()));
    EXPECT_EQ(processCommand(impossiblePid()), "");

    const auto sleepers = processesNamed("sleep");
    EXPECT_NE(std::find(sleepers.begin(), sleepers.end(), ProcessInfo{sleeper.pid(), "sleep"}), sleepers.end());
}

TEST(ProcessInfo, FallsBackToTheProgramInCmdlineWhenCommIsEmpty)
{
    TempDir proc;
    fs::create_directories(proc.path() / "123");
    writeFile(proc.path() / "123" / "comm", "");
    writeFile(proc.path() / "123" / "cmdline", std::string("/usr/bin/minicom\0-D\0/dev/ttyUSB0\0", 33));
    EXPECT_EQ(processCommand(123, proc.str()), "minicom");
    EXPECT_EQ(listProcesses(proc.str()), std::vector<pid_t>{123});
}

// --- Lock file names --------------------------------------------------------

TEST(UucpLockName, IsTheDeviceUnderDevWithSymlinksResolved)
{
    test::PtyPair pty;
    ASSERT_EQ(pty.path().rfind("/dev/pts/", 0), 0u);
    const std::string ptsName = "LCK..pts_" + pty.path().substr(9);

    TempDir dir;
    const fs::path link = dir.path() / "my-adapter";
    fs::create_symlink(pty.path(), link);

    struct Case {
        std::string device;
        std::string lockName;
    } const cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},  // need not exist
        {"/dev/ttyS0", "LCK..ttyS0"},
        {pty.path(), ptsName},
        {link.string(), ptsName},  // a by-id style link shares the device's lock
        {"/somewhere/else/ttyFOO", "LCK..ttyFOO"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UucpLock::lockFileName(c.device), c.lockName) << c.device;
}

// --- Taking and giving back the lock ---------------------------------------

class UucpLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.path().empty());
        ASSERT_FALSE(lockDir.path().empty());
        lockPath = lockDir.path() / UucpLock::lockFileName(pty.path());
    }
    std::vector<std::string> folderContents() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(lockDir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test::PtyPair pty;
    TempDir lockDir;
    fs::path lockPath;
};

TEST_F(UucpLockTest, WritesOurPidInHdbFormatAndRemovesItOnRelease)
{
    LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
    ASSERT_EQ(r.status, LockStatus::Acquired) << std::strerror(r.error);
    EXPECT_EQ(r.lock.path(), lockPath.string());
    EXPECT_EQ(readFile(lockPath), hdbPid(::getpid()));
    EXPECT_EQ(readFile(lockPath).size(), 11u);
    // Readable by all, so other programs can name the holder; no temporary left.
    EXPECT_EQ(fs::status(lockPath).permissions(), fs::perms(0644));
    EXPECT_EQ(folderContents(), std::vector<std::string>{lockPath.filename().string()});

    r.lock.release();
    EXPECT_FALSE(r.lock.held());
    EXPECT_FALSE(fs::exists(lockPath));
}

TEST_F(UucpLockTest, IsRemovedWhenTheOwnerGoesOutOfScopeAndFollowsAMove)
{
    {
        UucpLock outer;
        {
            LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
            ASSERT_EQ(r.status, LockStatus::Acquired);
            outer = std::move(r.lock);
        }
        EXPECT_TRUE(fs::exists(lockPath)) << "the moved-from lock must not remove the file";
        EXPECT_TRUE(outer.held());
    }
    EXPECT_FALSE(fs::exists(lockPath));
}

TEST_F(UucpLockTest, ALiveHolderIsNamedAndItsLockLeftAlone)
{
    HoldingProcess other(pty.path());
    writeFile(lockPath, hdbPid(other.pid()));

    const LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
    EXPECT_EQ(r.status, LockStatus::HeldByOther);
    EXPECT_EQ(r.holder, (ProcessInfo{other.pid(), "sleep"}));
    EXPECT_FALSE(r.lock.held());
    EXPECT_EQ(readFile(lockPath), hdbPid(other.pid()));
    EXPECT_EQ(folderContents().size(), 1u) << "no temporary file left behind";

    EXPECT_EQ(UucpLock::holder(pty.path(), lockDir.str()), (ProcessInfo{other.pid(), "sleep"}));
}

TEST_F(UucpLockTest, EveryNameOfTheDeviceMeetsTheSameLock)
{
    const fs::path link = lockDir.path() / "by-id-link";
    fs::create_symlink(pty.path(), link);
    LockResult first = UucpLock::acquire(link.string(), lockDir.str());
    ASSERT_EQ(first.status, LockStatus::Acquired);
    const LockResult second = UucpLock::acquire(pty.path(), lockDir.str());
    EXPECT_EQ(second.status, LockStatus::HeldByOther);
    EXPECT_EQ(second.holder.pid, ::getpid());
}

TEST_F(UucpLockTest, StaleLocksAreBrokenAndTaken)
{
    const std::string cases[] = {
        hdbPid(impossiblePid()),             // its process is gone
        "hello\n",                           // not a PID
        "",                                  // empty
        "        -5\n",                      // not a process
        std::string("\x01\x02\x00\x00", 4),  // binary PID of an old program: unreadable to us
    };
    for (const std::string& content : cases) {
        writeFile(lockPath, content);
        LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
        EXPECT_EQ(r.status, LockStatus::Acquired) << '"' << content << '"';
        EXPECT_EQ(readFile(lockPath), hdbPid(::getpid()));
    }
}

TEST_F(UucpLockTest, ASymlinkInPlaceOfTheLockIsRemovedNotItsTarget)
{
    const fs::path victim = lockDir.path() / "victim";
    writeFile(victim, "precious\n");
    fs::create_symlink(victim, lockPath);
    LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
    EXPECT_EQ(r.status, LockStatus::Acquired);
    EXPECT_FALSE(fs::is_symlink(lockPath));
    EXPECT_EQ(readFile(victim), "precious\n");
}

TEST_F(UucpLockTest, ReleaseLeavesALockThatIsNoLongerOurs)
{
    LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
    ASSERT_EQ(r.status, LockStatus::Acquired);
    // Someone judged ours stale and took it over.
    HoldingProcess other(pty.path());
    fs::remove(lockPath);
    writeFile(lockPath, hdbPid(other.pid()));

    r.lock.release();
    EXPECT_EQ(readFile(lockPath), hdbPid(other.pid()));
}

TEST(UucpLockFolder, MissingOrNotAFolderMeansGoOnWithoutALock)
{
    TempDir dir;
    writeFile(dir.path() / "file", "");
    struct Case {
        std::string lockDir;
        int error;
    } const cases[] = {
        {(dir.path() / "missing").string(), ENOENT},
        {(dir.path() / "file").string(), ENOTDIR},
    };
    for (const Case& c : cases) {
        const LockResult r = UucpLock::acquire("/dev/ttyUSB0", c.lockDir);
        EXPECT_EQ(r.status, LockStatus::NotLocked) << c.lockDir;
        EXPECT_EQ(r.error, c.error) << c.lockDir;
        EXPECT_FALSE(r.lock.held());
    }
}

// --- Who holds a port -------------------------------------------------------

TEST(PortHolder, FindsTheProcessThatHasThePortOpenByAnyName)
{
    test::PtyPair pty;
    HoldingProcess holder(pty.path());
    TempDir dir;
    const fs::path link = dir.path() / "usb-Adapter-if01-port0";
    fs::create_symlink(pty.path(), link);

    for (const std::string& name : {pty.path(), link.string()}) {
        const auto found = processesUsing(name);
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0], (ProcessInfo{holder.pid(), "sleep"}));
    }
}

TEST(PortHolder, ListsOurselvesOnlyWhenAsked)
{
    test::PtyPair pty;  // we hold its slave side open
    EXPECT_TRUE(processesUsing(pty.path()).empty());
    const auto withSelf = processesUsing(pty.path(), {.includeSelf = true});
    ASSERT_EQ(withSelf.size(), 1u);
    EXPECT_EQ(withSelf[0].pid, ::getpid());
}

TEST(PortHolder, NobodyHoldsAClosedOrMissingDevice)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string path = ::ptsname(master);
    ::close(slave);  // only the master stays open: that is another device
    EXPECT_TRUE(processesUsing(path, {.includeSelf = true}).empty());
    ::close(master);

    EXPECT_TRUE(processesUsing("/dev/no-such-port", {.includeSelf = true}).empty());
}

// --- Low latency ------------------------------------------------------------

TEST(LowLatency, PortsWithoutASerialStructAreLeftAsTheyWere)
{
    test::PtyPair pty;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct Case {
        const char* what;
        int fd;
    } const cases[] = {
        {"pty slave", pty.slave()},
        {"pty master", pty.master()},
        {"pipe", pipeEnds[0]},
    };
    for (const Case& c : cases) {
        termios before{};
        const bool isTty = ::tcgetattr(c.fd, &before) == 0;
        EXPECT_EQ(requestLowLatency(c.fd), std::nullopt) << c.what;
        restoreLowLatency(c.fd, false);
        if (isTty) {
            termios after{};
            ASSERT_EQ(::tcgetattr(c.fd, &after), 0);
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.what;
        }
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace tavrin
