// UUCP lock files, the search for a port's holders, the low-latency
// request, the signal guard and the cancel signal, against real
// pseudo-terminals, real processes and a private lock folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "serial/low_latency.h"
#include "serial/port_holder.h"
#include "serial/process_info.h"
#include "serial/serial_port.h"
#include "serial/signal_guard.h"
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

// The old binary form of a lock: the PID as 4 bytes of the machine.
std::string binaryPid(pid_t pid)
{
    const std::int32_t value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Ends the test run (SIGALRM) if a step that must never block blocks: a
// clear failure instead of a test that waits for ever.
class Watchdog {
public:
    Watchdog() { ::alarm(60); }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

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
// has a port open; with `lock`, also holding an advisory lock on it, as
// programs that hold a port do. Killed and reaped at the end.
class HoldingProcess {
public:
    explicit HoldingProcess(const std::string& device, bool lock = false)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || ::dup2(fd, 0) < 0)
                ::_exit(127);
            if (lock && ::flock(0, LOCK_EX | LOCK_NB) != 0)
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
    ASSERT_TRUE(pty.ready());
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
    ASSERT_TRUE(pty.ready());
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
        ASSERT_TRUE(pty.ready());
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
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"its process is gone", hdbPid(impossiblePid())},
        {"not a PID", "hello\n"},
        {"empty", ""},
        {"not a process", "        -5\n"},
        {"binary PID of an old program, gone", binaryPid(impossiblePid())},
        // Our own PID in a lock this process never made: an earlier process
        // had our PID (reuse, or PID 1 of a container run before).
        {"our own PID, not our lock", hdbPid(::getpid())},
        {"our own PID in binary, not our lock", binaryPid(::getpid())},
    };
    for (const auto& c : cases) {
        writeFile(lockPath, c.content);
        LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
        EXPECT_EQ(r.status, LockStatus::Acquired) << c.what;
        EXPECT_EQ(r.notice, std::nullopt) << c.what;
        EXPECT_EQ(readFile(lockPath), hdbPid(::getpid())) << c.what;
        r.lock.release();
        EXPECT_EQ(folderContents(), std::vector<std::string>{}) << c.what << ": nothing left behind";
    }
}

TEST_F(UucpLockTest, LiveLocksInEveryFormAreHonoured)
{
    HoldingProcess other(pty.path());
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"HDB text", hdbPid(other.pid())},
        {"without padding or newline", std::to_string(other.pid())},
        {"binary PID of an old program", binaryPid(other.pid())},
    };
    for (const auto& c : cases) {
        writeFile(lockPath, c.content);
        const LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
        EXPECT_EQ(r.status, LockStatus::HeldByOther) << c.what;
        EXPECT_EQ(r.holder, (ProcessInfo{other.pid(), "sleep"})) << c.what;
        EXPECT_EQ(readFile(lockPath), c.content) << c.what << ": a live lock is never touched";
        EXPECT_EQ(folderContents().size(), 1u) << c.what << ": no temporary file left behind";
    }
}

// The lock folder is writable by all: anything may stand at the lock's name.
// Only a regular file is a lock; the rest is neither read nor removed, and
// the port is used without a lock, with a warning that says why.
TEST_F(UucpLockTest, WhatIsNotALockFileIsLeftAloneAndSaid)
{
    const fs::path victim = lockDir.path() / "victim";
    writeFile(victim, "precious\n");
    const auto makeSocket = [](const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    };
    const struct {
        const char* what;
        std::function<bool(const fs::path&)> make;
        fs::file_type type;
    } cases[] = {
        // A FIFO would block an open() for reading until a writer came.
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, fs::file_type::fifo},
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, fs::file_type::directory},
        {"a symbolic link",
         [&](const fs::path& p) {
             fs::create_symlink(victim, p);
             return true;
         },
         fs::file_type::symlink},
        {"a socket", makeSocket, fs::file_type::socket},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.make(lockPath)) << c.what;
        const Watchdog watchdog;  // a wait for ever ends the test run
        LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
        EXPECT_EQ(r.status, LockStatus::NotLocked) << c.what;
        ASSERT_TRUE(r.notice) << c.what;
        EXPECT_EQ(r.notice->kind, LockNotice::Kind::NotALockFile) << c.what;
        EXPECT_EQ(r.notice->describe(), "The port is used without a lock file: " + lockPath.string() + " is " + c.what +
                                            ", not a lock file, and was left alone; other serial programs cannot "
                                            "tell that it is in use.")
            << c.what;
        EXPECT_EQ(fs::symlink_status(lockPath).type(), c.type) << c.what;
        EXPECT_EQ(UucpLock::holder(pty.path(), lockDir.str()), std::nullopt) << c.what;
        fs::remove(lockPath);
        EXPECT_EQ(folderContents(), std::vector<std::string>{"victim"}) << c.what << ": nothing left behind";
    }
    EXPECT_EQ(readFile(victim), "precious\n");
}

// Another process keeps putting a FIFO, a live lock and stale locks at the
// lock's name and taking them away again, while we take and give back the
// lock: we never block, never remove the FIFO or the live lock from the name
// (we may move one aside for a moment to read it, and then put it back), and
// while the lock is ours, it holds our PID.
TEST_F(UucpLockTest, FilesSwappedInMeanwhileAreNeverRemoved)
{
    const fs::path fifoHome = lockDir.path() / "home-fifo";
    const fs::path liveHome = lockDir.path() / "home-live";
    ASSERT_EQ(::mkfifo(fifoHome.c_str(), 0666), 0);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        ::close(stop[1]);
        writeFile(liveHome, hdbPid(::getpid()));  // live: the swapper's own PID
        struct stat fifo {
        }, live{};
        if (::stat(fifoHome.c_str(), &fifo) != 0 || ::stat(liveHome.c_str(), &live) != 0)
            ::_exit(100);
        const auto atName = [&]() -> ino_t {
            struct stat st {};
            return ::lstat(lockPath.c_str(), &st) == 0 ? st.st_ino : 0;
        };
        int lost = 0;
        for (unsigned round = 0;; ++round) {
            pollfd p{stop[0], POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                break;
            // What we placed and the other side left alone: take it away.
            if (const ino_t ino = atName(); ino == fifo.st_ino || ino == live.st_ino)
                ::unlink(lockPath.c_str());
            if (round % 3 == 2) {
                // A stale lock, left for the other side to break. (Taking it
                // away again here would race: between looking at the name and
                // unlinking it, the other side may break it and put its own
                // fresh lock there, which the unlink would then remove.)
                const fs::path stale = lockDir.path() / "home-stale";
                writeFile(stale, hdbPid(impossiblePid()));
                ::link(stale.c_str(), lockPath.c_str());
                ::unlink(stale.c_str());
                ::usleep(200);
                continue;
            }
            const fs::path& home = round % 3 == 0 ? fifoHome : liveHome;
            const ino_t item = round % 3 == 0 ? fifo.st_ino : live.st_ino;
            if (::link(home.c_str(), lockPath.c_str()) != 0) {
                ::usleep(100);
                continue;  // something is there: later
            }
            ::usleep(200);
            // Moved aside to be read, it comes back within moments; removed, never.
            bool back = false;
            // "Moments" on a busy machine under a sanitizer: up to 30 s.
            for (int i = 0; i < 30000 && !(back = atName() == item); ++i)
                ::usleep(1000);
            if (!back)
                ++lost;
            else
                ::unlink(lockPath.c_str());
        }
        ::_exit(std::min(lost, 99));
    }
    ::close(stop[0]);

    // Go on until each kind of meeting has happened often enough, however
    // slowly a busy machine lets the swapper run (the watchdog bounds it).
    int acquired = 0, held = 0, notALock = 0;
    {
        const Watchdog watchdog;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(50);
        while (std::min({acquired, held, notALock}) < 50 && std::chrono::steady_clock::now() < giveUp) {
            LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
            if (r.status == LockStatus::Acquired) {
                ++acquired;
                EXPECT_EQ(readFile(lockPath), hdbPid(::getpid()));
                r.lock.release();
            } else if (r.status == LockStatus::HeldByOther) {
                ++held;
                EXPECT_EQ(r.holder.pid, swapper);
            } else {
                ASSERT_TRUE(r.notice);
                notALock += r.notice->kind == LockNotice::Kind::NotALockFile;
                EXPECT_NE(r.notice->kind, LockNotice::Kind::StaleKept) << r.notice->describe();
            }
        }
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "times the FIFO or the live lock was removed from the lock's name";
    EXPECT_GE(std::min({acquired, held, notALock}), 50) << "the swaps did not happen often enough";
    EXPECT_EQ(fs::status(fifoHome).type(), fs::file_type::fifo);
    EXPECT_EQ(readFile(liveHome), hdbPid(swapper));
    fs::remove(fifoHome);
    fs::remove(liveHome);
    fs::remove(lockPath);
    EXPECT_EQ(folderContents(), std::vector<std::string>{}) << "no private file left behind";
}

// Several processes take the lock, hold it a moment and give it back, and
// now and then one "dies" holding it (its lock then names a gone process),
// so the others race to break the stale lock: never do two hold it at once.
TEST_F(UucpLockTest, ProcessesRacingForAStaleLockNeverHoldItTogether)
{
    constexpr int kRacers = 4;
    constexpr int kRounds = 150;
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string ours = hdbPid(::getpid());
            // Another process may move our lock aside for a moment to read
            // it (it looked stale a moment before): wait for it to be back.
            const auto lockNow = [&] {
                std::string text = readFile(lockPath);
                for (int wait = 0; wait < 1000 && text.empty(); ++wait) {
                    ::usleep(1000);
                    text = readFile(lockPath);
                }
                return text;
            };
            int overlaps = 0;
            for (int round = 0; round < kRounds; ++round) {
                LockResult r = UucpLock::acquire(pty.path(), lockDir.str());
                if (r.status != LockStatus::Acquired) {
                    ::usleep(100);
                    continue;
                }
                if (lockNow() != ours)
                    ++overlaps;
                ::usleep(300);
                if (lockNow() != ours)
                    ++overlaps;
                if (round % 2)  // "die" holding it: the lock names a gone process
                    writeFile(lockPath, hdbPid(impossiblePid()));
                r.lock.release();
            }
            ::_exit(std::min(overlaps, 99));
        }
        racers.push_back(child);
    }
    for (const pid_t child : racers) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "times another process held the lock too";
    }
    std::error_code ignored;
    fs::remove(lockPath, ignored);
    EXPECT_EQ(folderContents(), std::vector<std::string>{}) << "no private file left behind";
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

// A port whose other side has gone (a target that hung up) is freed by
// its close, and the kernel gives its pseudo-terminal's number to the next
// one made at once: the lock file must be gone by then, or that one's
// opener finds the port held by a live process. Processes that each make
// such a port, open it and let its other side go first, again and again,
// never refuse each other.
TEST(UucpLockRelease, APortFreedByItsCloseIsNeverLeftLocked)
{
    TempDir lockDir;
    SerialPort::setLockDirectory(lockDir.str());
    constexpr int kProcesses = 3;
    constexpr int kRounds = 300;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int refused = 0;
            for (int round = 0; round < kRounds; ++round) {
                auto pty = std::make_unique<test::PtyPair>();
                if (!pty->ready())
                    ::_exit(100);
                SerialPort port;
                if (const PortError e = port.open(pty->path()); !e.ok()) {
                    if (refused++ == 0)
                        std::fprintf(stderr, "PID %d, round %d: %s refused: %s\n", int(::getpid()), round,
                                     pty->path().c_str(), e.describe().c_str());
                    continue;
                }
                pty.reset();  // the other side goes first
                port.close();
            }
            ::_exit(std::min(refused, 99));
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "opens refused (100: no pseudo-terminal could be made)";
    }
    SerialPort::setLockDirectory("/run/lock");
}

TEST(UucpLockFolder, MissingOrNotAFolderMeansGoOnWithoutALock)
{
    TempDir dir;
    writeFile(dir.path() / "file", "");
    struct Case {
        std::string lockDir;
        int error;
        const char* words;
    } const cases[] = {
        {(dir.path() / "missing").string(), ENOENT, " does not exist"},
        {(dir.path() / "file").string(), ENOTDIR, " is not a folder"},
    };
    for (const Case& c : cases) {
        const LockResult r = UucpLock::acquire("/dev/ttyUSB0", c.lockDir);
        EXPECT_EQ(r.status, LockStatus::NotLocked) << c.lockDir;
        EXPECT_EQ(r.error, c.error) << c.lockDir;
        EXPECT_FALSE(r.lock.held());
        ASSERT_TRUE(r.notice);
        EXPECT_EQ(r.notice->describe(), "The port is used without a lock file: the lock folder " + c.lockDir + c.words +
                                            "; other serial programs cannot tell that it is in use.");
    }
}

// The warnings whose cases need another user or a full disk (the lock
// folder tests run those for real as another user).
TEST(UucpLockFolder, EveryWarningSaysWhyAndWhatFollows)
{
    using Kind = LockNotice::Kind;
    const std::string tail = "; other serial programs cannot tell that it is in use.";
    const struct {
        LockNotice notice;
        std::string text;
    } cases[] = {
        {{Kind::FolderReadOnly, "/run/lock", EACCES, ""},
         "The port is used without a lock file: the lock folder /run/lock is not writable for this user (Permission "
         "denied)" +
             tail},
        {{Kind::FolderReadOnly, "/run/lock", EROFS, ""},
         "The port is used without a lock file: the lock folder /run/lock is not writable for this user (Read-only "
         "file system)" +
             tail},
        {{Kind::StaleKept, "/run/lock/LCK..ttyUSB0", EPERM, ""},
         "The port is used without a lock file: the stale lock file /run/lock/LCK..ttyUSB0 could not be removed "
         "(Operation not permitted)" +
             tail},
        {{Kind::Failed, "/run/lock/LCK..ttyUSB0", ENOSPC, ""},
         "The port is used without a lock file: /run/lock/LCK..ttyUSB0 could not be written (No space left on "
         "device)" +
             tail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.notice.describe(), c.text);
}

// --- Who holds a port -------------------------------------------------------

TEST(PortHolder, FindsTheProcessThatHasThePortOpenByAnyName)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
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

// A process that merely has the port open (a pseudo-terminal's other side,
// a program that was handed it) does not hold it: only one with a lock does.
TEST(PortHolder, TellsWhoHoldsALockFromWhoMerelyHasThePortOpen)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    HoldingProcess opener(pty.path());
    HoldingProcess locker(pty.path(), true);
    std::vector<PortUser> expected = {{{opener.pid(), "sleep"}, false}, {{locker.pid(), "sleep"}, true}};
    std::sort(expected.begin(), expected.end(),
              [](const PortUser& a, const PortUser& b) { return a.process.pid < b.process.pid; });
    EXPECT_EQ(portUsers(pty.path()), expected);
}

TEST(PortHolder, ListsOurselvesOnlyWhenAsked)
{
    test::PtyPair pty;  // we hold its slave side open
    ASSERT_TRUE(pty.ready());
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

// --- Signals ----------------------------------------------------------------

extern "C" void doNothingOnSignal(int) {}

// A signal ignored when the guard began stays ignored (nohup ignores SIGHUP,
// a shell ignores SIGINT for a script's background job); the others end
// waits through the cancel signal; every disposition comes back at the end.
TEST(SignalGuard, LeavesSignalsIgnoredAtStartIgnoredAndGivesEveryDispositionBack)
{
    using Handler = void (*)(int);
    const struct {
        int signal;
        Handler before;
        bool caught;
    } cases[] = {
        {SIGHUP, SIG_IGN, false},  // nohup
        {SIGINT, SIG_IGN, false},  // a script's background job
        {SIGPIPE, SIG_IGN, false}, {SIGTERM, SIG_IGN, false},         {SIGHUP, SIG_DFL, true},
        {SIGTERM, SIG_DFL, true},  {SIGINT, doNothingOnSignal, true}, {SIGPIPE, doNothingOnSignal, true},
    };
    for (const auto& c : cases) {
        struct sigaction wanted {
        }, original{};
        wanted.sa_handler = c.before;
        sigemptyset(&wanted.sa_mask);
        ASSERT_EQ(::sigaction(c.signal, &wanted, &original), 0);
        {
            SignalGuard guard;
            ::raise(c.signal);  // delivered before raise() returns
            EXPECT_EQ(guard.caught(), c.caught ? c.signal : 0) << SignalGuard::name(c.signal);
            EXPECT_EQ(guard.cancel().triggered(), c.caught) << SignalGuard::name(c.signal);
            struct sigaction fileSize {};
            ::sigaction(SIGXFSZ, nullptr, &fileSize);
            EXPECT_EQ(fileSize.sa_handler, SIG_IGN);
        }
        struct sigaction after {};
        ::sigaction(c.signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, c.before) << SignalGuard::name(c.signal);
        struct sigaction fileSize {};
        ::sigaction(SIGXFSZ, nullptr, &fileSize);
        EXPECT_EQ(fileSize.sa_handler, SIG_DFL);
        ::sigaction(c.signal, &original, nullptr);
    }
}

// With no descriptor left for an eventfd or a pipe, a cancel signal still
// ends a wait on the line that has no time limit.
TEST(CancelSignal, EndsAWaitEvenWithoutADescriptor)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
    TempDir lockDir;
    SerialPort::setLockDirectory(lockDir.str());
    SerialPort port;
    const PortError opened = port.open(pty.path());
    ASSERT_TRUE(opened.ok()) << opened.describe();
    ASSERT_TRUE(port.setTimeouts({}).ok());  // reads wait without a limit

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit few = limit;
    few.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    auto stop = std::make_unique<CancelSignal>();
    for (const int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(stop->fd(), -1) << "the descriptors were not used up";

    port.setCancelSignal(stop.get());
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop->trigger();
    });
    std::uint8_t byte = 0;
    TransferResult r;
    {
        const Watchdog watchdog;
        r = port.read(&byte, 1);
    }
    stopper.join();
    EXPECT_EQ(r.end, TransferEnd::Cancelled);
    port.setCancelSignal(nullptr);
    port.close();
    SerialPort::setLockDirectory("/run/lock");

    // A wait on the signal alone (between the captures of a series) ends too.
    stop->clear();
    std::thread again([&] {
        std::this_thread::sleep_for(100ms);
        stop->trigger();
    });
    bool woke = false;
    {
        const Watchdog watchdog;
        woke = stop->waitFor(std::chrono::hours(1));
    }
    again.join();
    EXPECT_TRUE(woke);
}

// A wait on the signal itself: it ends at the trigger, from another thread
// or given before, and otherwise at its limit, never before.
TEST(CancelSignal, AWaitEndsAtTheTriggerOrItsLimit)
{
    CancelSignal stop;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop.waitFor(200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.trigger();
    });
    bool woke = false;
    {
        const Watchdog watchdog;
        woke = stop.waitFor(std::chrono::hours(1));
    }
    stopper.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(stop.waitFor(0ms)) << "a trigger given before the wait";

    stop.clear();
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop.waitFor(100ms)) << "cleared";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

// --- Low latency ------------------------------------------------------------

TEST(LowLatency, PortsWithoutASerialStructAreLeftAsTheyWere)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ready());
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
