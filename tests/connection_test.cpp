// Opening and closing the connection: status texts, indicator, settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "link/com_connection.h"
#include "link/texts.h"
#include "serial/uucp_lock.h"
#include "support/pty_fixture.h"
#include "support/readiness.h"
#include "support/recording_feedback.h"

namespace tavrin {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ready()); }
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
    CComConnection link{feedback, feedback};
};

TEST_F(ConnectionTest, OpenConfiguresTheLineAndReports)
{
    link.Open(QString::fromStdString(pty.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    EXPECT_TRUE(link.m_hComm.isOpen());
    EXPECT_EQ(link.m_strBaudRate, "3000000");
    EXPECT_EQ(link.m_strPortName, QString::fromStdString(pty.path()));
    EXPECT_EQ(feedback.statuses, QStringList{text::kPortOpenSuccessful});
    EXPECT_EQ(feedback.indicator, std::vector<bool>{true});

    LineState applied;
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
    ASSERT_TRUE(pty.waitForSlaveInput());
    link.Open(QString::fromStdString(pty.path()));
    ASSERT_TRUE(test::portOpen(link, feedback.lastStatus()));
    pty.send({0x42});
    std::uint8_t got[8] = {};
    const TransferResult r = link.m_hComm.read(got, sizeof got);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(got[0], 0x42);
}

TEST_F(ConnectionTest, CloseRestoresThePortsSettingsByteForByte)
{
    const LineState before = stateOfPort();
    link.Open(QString::fromStdString(pty.path()));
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
    link.Open(QString::fromStdString(pty.path()));
    link.Close();
    link.Open(QString::fromStdString(pty.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    EXPECT_EQ(link.m_dcbSaved.native, before.native);
}

TEST_F(ConnectionTest, CloseWithNothingOpenOnlyShowsTheCross)
{
    link.Close();
    EXPECT_TRUE(feedback.statuses.isEmpty());
    EXPECT_EQ(feedback.indicator, std::vector<bool>{false});
}

TEST_F(ConnectionTest, PortHeldElsewhereIsRefused)
{
    SerialPort holder;
    holder.open(pty.path());
    ASSERT_TRUE(holder.isOpen());
    link.Open(QString::fromStdString(pty.path()));
    EXPECT_FALSE(link.m_bPortReady);
    EXPECT_FALSE(link.m_hComm.isOpen());
    EXPECT_EQ(feedback.statuses, QStringList{text::kErrorCreatingPort});
    EXPECT_TRUE(feedback.indicator.empty()) << "a failed open leaves the indicator as it was";
}

TEST_F(ConnectionTest, ASecondConnectionCannotTakeAHeldPort)
{
    link.Open(QString::fromStdString(pty.path()));
    test::RecordingFeedback other;
    CComConnection second(other, other);
    second.Open(QString::fromStdString(pty.path()));
    EXPECT_FALSE(second.m_bPortReady);
    EXPECT_EQ(other.lastStatus(), text::kErrorCreatingPort);
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
}

TEST_F(ConnectionTest, OpenWhileOpenGivesTheFirstPortBackFirst)
{
    test::PtyPair other;
    ASSERT_TRUE(other.ready());
    const LineState before = stateOfPort();
    link.Open(QString::fromStdString(pty.path()));
    link.Open(QString::fromStdString(other.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    EXPECT_EQ(link.m_strPortName, QString::fromStdString(other.path()));
    EXPECT_EQ(feedback.statuses,
              (QStringList{text::kPortOpenSuccessful, text::kPortClosed, text::kPortOpenSuccessful}));
    EXPECT_EQ(stateOfPort().native, before.native) << "the first port got its settings back";

    // Reopening the same name works too: the held port is released first.
    link.Open(QString::fromStdString(other.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
}

TEST(ConnectionFailures, EachStepReportsItsOwnText)
{
    char file[] = "/tmp/tavrin-regular-file-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const struct {
        QString name;
        const char* status;
    } cases[] = {
        {"/dev/tavrin-missing", text::kErrorCreatingPort},
        {"COM200", text::kErrorCreatingPort},
        {"", text::kErrorCreatingPort},
        {QString::fromLatin1(file), text::kErrorSettingUpPort},
    };
    for (const auto& c : cases) {
        test::RecordingFeedback feedback;
        CComConnection link(feedback, feedback);
        link.Open(c.name);
        EXPECT_FALSE(link.m_bPortReady) << c.name.toStdString();
        EXPECT_FALSE(link.m_hComm.isOpen()) << c.name.toStdString();
        EXPECT_EQ(feedback.statuses, QStringList{c.status}) << c.name.toStdString();
    }
    ::unlink(file);
}

// The window and the command may end with the port open: the connection
// gives it back with its settings when it goes.
TEST_F(ConnectionTest, AConnectionThatGoesGivesThePortBack)
{
    const LineState before = stateOfPort();
    {
        test::RecordingFeedback quiet;
        CComConnection leaving(quiet, quiet);
        leaving.Open(QString::fromStdString(pty.path()));
        ASSERT_TRUE(test::portOpen(leaving, quiet.lastStatus()));
    }
    EXPECT_EQ(stateOfPort().native, before.native);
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
        ASSERT_TRUE(lockDir.isValid());
        SerialPort::setLockDirectory(QFile::encodeName(lockDir.path()).toStdString());
    }
    void TearDown() override { SerialPort::setLockDirectory("/run/lock"); }
    QString lockFile() const { return lockDir.filePath(QString::fromStdString(UucpLock::lockFileName(pty.path()))); }
    QTemporaryDir lockDir;
};

TEST_F(LockFileTest, AnOpenPortIsAnnouncedWhileOpen)
{
    link.Open(QString::fromStdString(pty.path()));
    ASSERT_TRUE(test::portOpen(link, feedback.lastStatus()));
    QFile lock(lockFile());
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly)) << lockFile().toStdString();
    EXPECT_EQ(lock.readAll().trimmed().toInt(), int(::getpid()));
    link.Close();
    EXPECT_FALSE(QFile::exists(lockFile()));
}

TEST_F(LockFileTest, ALockOfALiveProgramIsHonouredAndAStaleOneRemoved)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    QFile lock(lockFile());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(child).rightJustified(10, ' ') + "\n");
    lock.close();

    link.Open(QString::fromStdString(pty.path()));
    EXPECT_FALSE(link.m_bPortReady);
    EXPECT_EQ(link.lastError().kind, PortErrorKind::HeldByOther);
    EXPECT_EQ(link.lastError().holderPid, int(child));
    EXPECT_TRUE(feedback.reasons.last().contains(QStringLiteral("PID %1").arg(child)))
        << feedback.reasons.last().toStdString();

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    link.Open(QString::fromStdString(pty.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus())) << "the lock of a dead process is stale";
}

TEST_F(LockFileTest, AFolderThatTakesNoLockIsNoReasonToRefuse)
{
    SerialPort::setLockDirectory("/nonexistent/lock");
    link.Open(QString::fromStdString(pty.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    ASSERT_TRUE(link.m_hComm.lockNotice());
    EXPECT_EQ(link.m_hComm.lockNotice()->kind, LockNotice::Kind::FolderMissing);
}

// Anyone may make a FIFO in the lock folder. "Open Com Port" must neither
// wait on it (an open() for reading would, for ever, freezing the window)
// nor remove it: the port opens without a lock, and a warning says why.
TEST_F(LockFileTest, AFifoWhereTheLockGoesNeitherBlocksNorIsRemoved)
{
    const QByteArray fifo = QFile::encodeName(lockFile());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
    link.Open(QString::fromStdString(pty.path()));
    EXPECT_TRUE(test::portOpen(link, feedback.lastStatus()));
    ASSERT_TRUE(link.m_hComm.lockNotice());
    EXPECT_EQ(link.m_hComm.lockNotice()->describe(),
              "The port is used without a lock file: " + fifo.toStdString() +
                  " is a FIFO, not a lock file, and was left alone; other serial programs cannot tell that it is in "
                  "use.");
    // Said where the person looks: beside "COM Port open successful.".
    ASSERT_FALSE(feedback.statuses.isEmpty());
    EXPECT_EQ(feedback.statuses.back(), "COM Port open successful.");
    EXPECT_EQ(feedback.reasons.back().toStdString(), link.m_hComm.lockNotice()->describe());
    link.Close();
    EXPECT_FALSE(link.m_hComm.lockNotice());
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace tavrin
