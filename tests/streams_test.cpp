// The standard streams as hostile callers leave them: closed, stalled, full.
// Whatever they are, nothing but requests goes down the serial line, the
// port is never held by a stalled terminal, and a report that was lost is
// a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/frames.h"
#include "support/readiness.h"
#include "support/saved_pictures.h"
#include "tools/target/simulated_target.h"

extern char** environ;

namespace tavrin {
namespace {

using namespace std::chrono_literals;

constexpr int kClosed = -1;
// Where the child's streams wait while they are moved into place: above any
// descriptor this test process has open.
constexpr int kParked = 900;

// Starts `program` with descriptor i of the child taken from fds[i], or
// closed where fds[i] is kClosed. Returns the child's PID.
pid_t spawnWith(const char* program, const std::vector<std::string>& args, std::array<int, 3> fds)
{
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Through numbers far above the test's own first, so that placing one
    // stream never replaces the descriptor another one comes from.
    for (int i = 0; i < 3; ++i)
        if (fds[i] != kClosed)
            posix_spawn_file_actions_adddup2(&actions, fds[i], kParked + i);
    for (int i = 0; i < 3; ++i) {
        if (fds[i] == kClosed) {
            posix_spawn_file_actions_addclose(&actions, i);
        } else {
            posix_spawn_file_actions_adddup2(&actions, kParked + i, i);
            posix_spawn_file_actions_addclose(&actions, kParked + i);
        }
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The child's exit status, or -1 when it had to be killed after `limit`.
int waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StreamsTest : public ::testing::Test {
protected:
    void startTarget(TargetFaults faults = {})
    {
        target = std::make_unique<SimulatedTarget>(TargetOptions{test::everyByteScreen(), 0, faults});
        ASSERT_TRUE(test::targetMade(*target));
        target->start();
    }
    std::string port() const { return target->devicePath(); }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    int openFile(const char* name, int flags = O_RDWR | O_CREAT | O_TRUNC)
    {
        const int fd = ::open(path(name).c_str(), flags | O_CLOEXEC, 0600);
        opened.push_back(fd);
        return fd;
    }
    void TearDown() override
    {
        for (int fd : opened)
            ::close(fd);
    }

    QTemporaryDir dir;
    std::unique_ptr<SimulatedTarget> target;
    std::vector<int> opened;
};

// All three closed: the program must not open its port as descriptor 0, 1
// or 2, or its status lines would go down the line to the target.
TEST_F(StreamsTest, WithEveryStreamClosedOnlyRequestsGoDownTheLine)
{
    startTarget();
    const pid_t pid =
        spawnWith(TAVRIN_CAPTURE_PATH, {"--port", port(), "--output", path("shot.png")}, {kClosed, kClosed, kClosed});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForExit(pid, 60s), 0);
    EXPECT_EQ(target->strayBytes(), 0u) << "bytes other than requests arrived on the line";
    EXPECT_EQ(target->screensServed(), 1u);
    EXPECT_TRUE(samePixels(test::savedPicture(path("shot.png")), test::expectedImage(test::everyByteScreen())));
}

// A pipe nobody reads, filled to the brim: writing to it would block.
struct StalledPipe {
    int ends[2] = {-1, -1};
    StalledPipe()
    {
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::vector<char> filler(4096, 'x');
        while (::write(ends[1], filler.data(), filler.size()) > 0) {}
        ::fcntl(ends[1], F_SETFL, 0);  // the child gets a blocking descriptor, as a shell gives it
    }
    ~StalledPipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

// Standard error stalled: the capture goes on, the picture is saved, and
// the program ends in bounded time.
TEST_F(StreamsTest, AStalledStandardErrorNeverHoldsACapture)
{
    startTarget();
    StalledPipe stalled;
    const int out = openFile("out.txt");
    const pid_t pid = spawnWith(TAVRIN_CAPTURE_PATH, {"--port", port(), "--output", path("shot.png")},
                                {kClosed, out, stalled.ends[1]});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForExit(pid, 60s), 0);
    const Frame saved = test::savedPicture(path("shot.png"));
    EXPECT_EQ(saved.width, 640);
    EXPECT_EQ(saved.height, 480);
}

// A signal while standard error is stalled and the port is held: the port
// comes back with its settings, at once.
TEST_F(StreamsTest, ASignalEndsACaptureWhoseStandardErrorIsStalled)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        startTarget({.silent = true});
        termios before{};
        {
            const int fd = ::open(port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::tcgetattr(fd, &before), 0);
            ::close(fd);
        }
        StalledPipe stalled;
        const pid_t pid =
            spawnWith(TAVRIN_CAPTURE_PATH, {"--port", port(), "--silence", "60", "--output", path("s.png")},
                      {kClosed, kClosed, stalled.ends[1]});
        ASSERT_GT(pid, 0);
        // Once the request is out, the port is open and set: then signal.
        for (int i = 0; i < 3000 && target->exchanges() == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GT(target->exchanges(), 0u);
        ::kill(pid, signal);
        EXPECT_EQ(waitForExit(pid, 60s), 128 + signal);
        termios after{};
        const int fd = ::open(port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "the port was given back";
        ASSERT_EQ(::tcgetattr(fd, &after), 0);
        ::close(fd);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
}

// Reports to an output that cannot take them fail the program: a full
// device, or a standard output closed at start.
TEST_F(StreamsTest, AReportThatWasLostIsAFailure)
{
    startTarget();
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    opened.push_back(full);
    const struct {
        const char* what;
        std::vector<std::string> args;
        int out;
        const char* says;  // on standard error
    } cases[] = {
        {"--check to a full device", {"--port", port(), "--check"}, full, "No space left on device"},
        {"--check --json to a full device", {"--port", port(), "--check", "--json"}, full, "No space left on device"},
        {"--check with standard output closed", {"--port", port(), "--check"}, kClosed, "standard output was closed"},
        {"--list to a full device", {"--list"}, full, "No space left on device"},
        {"--help to a full device", {"--help"}, full, "No space left on device"},
        {"--version to a full device", {"--version"}, full, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int err = openFile("err.txt");
        const pid_t pid = spawnWith(TAVRIN_CAPTURE_PATH, c.args, {kClosed, c.out, err});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitForExit(pid, 60s), 1);
        EXPECT_TRUE(readAll(dir.filePath("err.txt")).contains(c.says)) << readAll(dir.filePath("err.txt")).constData();
    }
}

}  // namespace
}  // namespace tavrin
