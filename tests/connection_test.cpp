// Opening and closing the connection: status texts, indicator, settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>
#include <system_error>
#include <vector>

#include "link/com_connection.h"
#include "link/texts.h"
#include "serial/uucp_lock.h"
#include "support/pty_fixture.h"
#include "support/readiness.h"
#include "support/recording_feedback.h"
#include "support/temp_folder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A fresh folder of our own, removed with all it holds at the end.
using test::TempFolder;

// Runs CComConnection against a pseudo-terminal instead of real hardware. The link opens the slave
// side by its path, the tests send bytes from the other side, and the recording feedback keeps the
// status texts, reasons and indicator changes in order. What the link did to the line is read back
// through its own port while it is open, or through a separate probe once it has let go. The lock
// file tests build on the same fixture but point the lock folder at a temporary one.
class ConnectionTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a working
    // pair.
    void SetUp() override { ASSERT_TRUE(pty.ready()); }
    // Opens the port itself, so it can only be called while nobody else holds it. The probe gives
    // the port up on return, which leaves it free for the link.
    LineState stateOfPort()
    {
        SerialPort probe;
        probe.open(pty.path());
        LineState s;
        EXPECT_TRUE(probe.getState(s).ok());
        return s;
    }

    test::PtyPair pty;
    test::RecordingFeedback feedback;
    // Declared after the feedback it is given, so it is built later and destroyed first; whatever
    // it reports while closing still finds the feedback alive.
    CComConnection link{feedback, feedback};
};

TEST_F(ConnectionTest, OpenConfiguresTheLineAndReports)
{
    link.Open(pty.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    EXPECT_TRUE(link.m_hComm.isOpen());
    EXPECT_EQ(link.m_strBaudRate, "3000000");
    EXPECT_EQ(link.m_strPortName, pty.path());
    // The whole list is compared, so a second or repeated status would fail as well.
    EXPECT_EQ(feedback.statuses, std::vector<std::string>{text::kPortOpenSuccessful});
    EXPECT_EQ(feedback.indicator, std::vector<bool>{true});

    LineState applied;
    // Asks the open port for its settings, which shows that they reached the line and not just the
    // link's own fields.
    ASSERT_TRUE(link.m_hComm.getState(applied).ok());
    EXPECT_EQ(applied.baudRate, 3000000u);
    EXPECT_EQ(applied.byteSize, 8);
    EXPECT_EQ(applied.parity, Parity::None);
    EXPECT_EQ(applied.stopBits, StopBits::One);
    EXPECT_TRUE(applied.abortOnError);
    EXPECT_TRUE(applied.binary);
    EXPECT_EQ(link.m_timeouts.readIntervalMs, 50u);
    EXPECT_EQ(link.m_timeouts.readTotalMultiplierMs, 10u);
    EXPECT_EQ(link.m_timeouts.readTotalConstantMs, 50u);
    EXPECT_EQ(link.m_timeouts.writeTotalMultiplierMs, 10u);
    EXPECT_EQ(link.m_timeouts.writeTotalConstantMs, 50u);
}

TEST_F(ConnectionTest, BytesSentBeforeTheOpenAreThrownAway)
{
    pty.send({0x35, 0x41, 0xEE, 0x0D, 0x0A});
    // The bytes must have arrived before the open. Otherwise they could come in after it had
    // cleared the input, and the test would fail by chance.
    ASSERT_TRUE(pty.waitForSlaveInput());
    link.Open(pty.path());
    ASSERT_TRUE(test::portOpen(link, feedback.lastStatus()));
    pty.send({0x42});
    // Room for more than the one byte expected, so leftovers of the first five would show in the
    // count.
    std::uint8_t got[8] = {};
    const TransferResult r = link.m_hComm.read(got, sizeof got);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(got[0], 0x42);
}

TEST_F(ConnectionTest, CloseRestoresThePortsSettingsByteForByte)
{
    // Taken before the open, which changes the settings; afterwards there would be nothing to
    // compare with.
    const LineState before = stateOfPort();
    link.Open(pty.path());
    ASSERT_TRUE(test::portOpen(link, feedback.lastStatus()));
    link.Close();
    EXPECT_FALSE(link.m_bPortReady);
    EXPECT_FALSE(link.m_hComm.isOpen());
    EXPECT_EQ(feedback.lastStatus(), text::kPortClosed);
    EXPECT_EQ(feedback.indicator, (std::vector<bool>{true, false}));
    EXPECT_EQ(stateOfPort().native, before.native);
}

TEST_F(ConnectionTest, OpenCloseOpenAgainReadsTheRestoredSettings)
{
    const LineState before = stateOfPort();
    link.Open(pty.path());
    link.Close();
    link.Open(pty.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    // Had the first close not restored the port, the second open would have saved the link's own
    // settings as the ones to give back.
    EXPECT_EQ(link.m_dcbSaved.native, before.native);
}

TEST_F(ConnectionTest, CloseWithNothingOpenOnlyShowsTheCross)
{
    link.Close();
    EXPECT_TRUE(feedback.statuses.empty());
    EXPECT_EQ(feedback.indicator, std::vector<bool>{false});
}

TEST_F(ConnectionTest, PortHeldElsewhereIsRefused)
{
    // Stays in scope to the end, so the port is held throughout the attempt.
    SerialPort holder;
    holder.open(pty.path());
    ASSERT_TRUE(holder.isOpen());
    link.Open(pty.path());
    EXPECT_FALSE(link.m_bPortReady);
    EXPECT_FALSE(link.m_hComm.isOpen());
    EXPECT_EQ(feedback.statuses, std::vector<std::string>{text::kErrorCreatingPort});
    EXPECT_TRUE(feedback.indicator.empty()) << "a failed open leaves the indicator as it was";
}

TEST_F(ConnectionTest, ASecondConnectionCannotTakeAHeldPort)
{
    link.Open(pty.path());
    // A feedback of its own keeps the refusal out of the first link's record.
    test::RecordingFeedback other;
    CComConnection second(other, other);
    second.Open(pty.path());
    EXPECT_FALSE(second.m_bPortReady);
    EXPECT_EQ(other.lastStatus(), text::kErrorCreatingPort);
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
}

TEST_F(ConnectionTest, OpenWhileOpenGivesTheFirstPortBackFirst)
{
    test::PtyPair other;
    ASSERT_TRUE(other.ready());
    const LineState before = stateOfPort();
    link.Open(pty.path());
    link.Open(other.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    EXPECT_EQ(link.m_strPortName, other.path());
    // The closed text between the two successes shows the order: the first port is released before
    // the second is reported open.
    EXPECT_EQ(feedback.statuses,
              (std::vector<std::string>{text::kPortOpenSuccessful, text::kPortClosed, text::kPortOpenSuccessful}));
    EXPECT_EQ(stateOfPort().native, before.native) << "the first port got its settings back";

    // Reopening the same name works too: the held port is released first.
    link.Open(other.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
}

TEST(ConnectionFailures, EachStepReportsItsOwnText)
{
    // An array, not a pointer to a literal, because mkstemp() writes the name it chose over the
    // X's.
    char file[] = "/tmp/tavrin-regular-file-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The first three names fail at the opening itself. The regular file does open, but it is no
    // terminal, so it fails a step later, when the line is set up, and gets the other text.
    const struct {
        std::string name;
        const char* status;
    } cases[] = {
        {"/dev/tavrin-missing", text::kErrorCreatingPort},
        {"COM200", text::kErrorCreatingPort},
        {"", text::kErrorCreatingPort},
        {file, text::kErrorSettingUpPort},
    };
    for (const auto& c : cases) {
        // New for each case, so the list holds exactly the one status of that case.
        test::RecordingFeedback feedback;
        CComConnection link(feedback, feedback);
        link.Open(c.name);
        EXPECT_FALSE(link.m_bPortReady) << c.name;
        EXPECT_FALSE(link.m_hComm.isOpen()) << c.name;
        EXPECT_EQ(feedback.statuses, std::vector<std::string>{c.status}) << c.name;
    }
    ::unlink(file);
}

// The window and the command may end with the port open: the connection
// gives it back with its settings when it goes.
TEST_F(ConnectionTest, AConnectionThatGoesGivesThePortBack)
{
    const LineState before = stateOfPort();
    {
        // Declared before the connection so that it outlives it. No Close() is called: leaving the
        // block is what must give the port back.
        test::RecordingFeedback quiet;
        CComConnection leaving(quiet, quiet);
        leaving.Open(pty.path());
        ASSERT_TRUE(test::portOpen(leaving, quiet.lastStatus()));
    }
    EXPECT_EQ(stateOfPort().native, before.native);
    // Starts at a value the ioctl does not report, so the 0 below must come from the driver: the
    // terminal is no longer in exclusive mode.
    int exclusive = -1;
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// Linux serial programs announce a port they use with a UUCP lock file.
class LockFileTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        ASSERT_TRUE(lockDir.isValid()) << lockDir.error();
        // The folder is a static setting shared by all SerialPort objects, the probe in
        // stateOfPort() included, which is why TearDown() must set it back for the tests that
        // follow.
        SerialPort::setLockDirectory(lockDir.path());
    }
    void TearDown() override { SerialPort::setLockDirectory("/run/lock"); }
    std::string lockFile() const { return lockDir.path() + '/' + UucpLock::lockFileName(pty.path()); }
    TempFolder lockDir;
};

TEST_F(LockFileTest, AnOpenPortIsAnnouncedWhileOpen)
{
    link.Open(pty.path());
    ASSERT_TRUE(test::portOpen(link, feedback.lastStatus()));
    std::ifstream lock(lockFile());
    ASSERT_TRUE(lock) << lockFile();
    int pid = 0;
    // Reading with >> skips leading blanks, so a PID padded to a fixed width is accepted.
    EXPECT_TRUE(lock >> pid) << lockFile();
    EXPECT_EQ(pid, int(::getpid()));
    link.Close();
    std::error_code error;
    // symlink_status() does not follow links, so even a dangling link left under that name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lockFile(), error)));
}

TEST_F(LockFileTest, ALockOfALiveProgramIsHonouredAndAStaleOneRemoved)
{
    // The child does nothing but wait, which supplies a PID that is alive and not our own.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    std::ofstream lock(lockFile());
    // The PID is padded with blanks to ten characters: 1234 becomes six blanks and four digits.
    lock << std::setw(10) << child << "\n";
    // Closing writes the buffered text out; the link must find the complete PID when it opens the
    // port.
    lock.close();
    ASSERT_TRUE(lock) << lockFile();

    link.Open(pty.path());
    EXPECT_FALSE(link.m_bPortReady);
    EXPECT_EQ(link.lastError().kind, PortErrorKind::HeldByOther);
    EXPECT_EQ(link.lastError().holderPid, int(child));
    ASSERT_FALSE(feedback.reasons.empty());
    EXPECT_NE(feedback.reasons.back().find("PID " + std::to_string(child)), std::string::npos)
        << feedback.reasons.back();

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The wait above is needed as well as the kill: until it is reaped, a killed child keeps its
    // PID and could still pass for a live holder.
    link.Open(pty.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus())) << "the lock of a dead process is stale";
}

TEST_F(LockFileTest, AFolderThatTakesNoLockIsNoReasonToRefuse)
{
    // Replaces the temporary folder chosen in SetUp(); TearDown() undoes this one too.
    SerialPort::setLockDirectory("/nonexistent/lock");
    link.Open(pty.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    // Fatal, because the next line dereferences the notice.
    ASSERT_TRUE(link.m_hComm.lockNotice());
    EXPECT_EQ(link.m_hComm.lockNotice()->kind, LockNotice::Kind::FolderMissing);
}

// Anyone may make a FIFO in the lock folder. "Open Com Port" must neither
// wait on it (an open() for reading would, for ever, freezing the window)
// nor remove it: the port opens without a lock, and a warning says why.
TEST_F(LockFileTest, AFifoWhereTheLockGoesNeitherBlocksNorIsRemoved)
{
    // Exactly the path where the link would put its lock for this port.
    const std::string fifo = lockFile();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    link.Open(pty.path());
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    ASSERT_TRUE(link.m_hComm.lockNotice());
    EXPECT_EQ(link.m_hComm.lockNotice()->describe(),
              "The port is used without a lock file: " + fifo +
                  " is a FIFO, not a lock file, and was left alone; other serial programs cannot tell that it is in "
                  "use.");
    // Said where the person looks: beside "COM Port open successful.".
    ASSERT_FALSE(feedback.statuses.empty());
    EXPECT_EQ(feedback.statuses.back(), "COM Port open successful.");
    EXPECT_EQ(feedback.reasons.back(), link.m_hComm.lockNotice()->describe());
    link.Close();
    // The notice belongs to the open port and goes when it is closed.
    EXPECT_FALSE(link.m_hComm.lockNotice());
    struct stat st {};
    // lstat() looks at the entry itself and does not open it, so the check cannot block on the
    // FIFO.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace tavrin
