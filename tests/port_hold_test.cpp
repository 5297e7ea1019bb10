// How tavrin-capture holds a port and lets go of it, run as a user runs it
// against tavrin-target: after a capture was killed (SIGKILL), and when
// started with signals ignored (nohup, a script's background job). Each run
// has a private /run/lock (a mount namespace with a tmpfs), so the
// machine's lock folder is never touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>

#include "support/processes.h"

namespace tavrin {
namespace {

// Starts `program` with `args` in a mount namespace of its own with an
// empty /run/lock; `prelude` runs in the shell first (a trap, say). The
// process becomes the program itself (exec), so its PID is the program's.
void startIsolated(QProcess& p, const QString& prelude, const QString& program, const QStringList& args)
{
    const QString script = QStringLiteral("mount -t tmpfs tavrin-lock /run/lock && %1 exec \"$0\" \"$@\"").arg(prelude);
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral("unshare"), QStringList{"-m", "sh", "-c", script, program} + args);
}

bool canIsolate()
{
    const test::RunResult r = test::run("unshare", {"-m", "sh", "-c", "mount -t tmpfs tavrin-lock /run/lock"});
    return r.exitCode == 0;
}

QString lastLine(const QString& text)
{
    return text.trimmed().section(u'\n', -1);
}

// A capture that keeps the port open: one picture, then a minute's wait.
QStringList seriesArgs(const QString& port, const QString& folder)
{
    return {"--port", port, "--count", "0", "--interval", "60", "--output", folder + "/"};
}

// The tty's exclusive flag outlives a killed capture while another process
// keeps the port open (the target's side of a pseudo-terminal always does).
// The next run must say so, and not blame the target, which merely has the
// port open. As root the flag is read; as another user open() is refused.
TEST(KilledCapture, TheNextRunSaysThePortIsMarkedExclusiveAndBlamesNobody)
{
    if (!canIsolate())
        GTEST_SKIP() << "no mount namespace here (needs root)";
    test::TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(::chmod(QFile::encodeName(target.port).constData(), 0666), 0);
    QTemporaryDir shots;
    ASSERT_TRUE(shots.isValid());
    // Another user's capture must be able to write its picture there.
    ASSERT_EQ(::chmod(QFile::encodeName(shots.path()).constData(), 0777), 0);
    {
        QProcess capture;
        startIsolated(capture, {}, TAVRIN_CAPTURE_PATH, seriesArgs(target.port, shots.path()));
        QString seen;
        ASSERT_TRUE(test::waitForLine(capture, "Saved capture 1 to .*", seen)) << seen.toStdString();
        ::kill(pid_t(capture.processId()), SIGKILL);
        capture.waitForFinished(30000);
    }
    const QString marked = target.port +
                           " is marked exclusive, probably by an earlier program that was killed; it clears when every "
                           "program has closed the port.";
    const QString targetOpen =
        QStringLiteral(" tavrin-target (PID %1) has it open, but holds no lock on it.").arg(target.process.processId());
    const struct {
        const char* who;
        QString prelude;
        QString expected;  // how the last line ends
    } cases[] = {
        // Root sees every process, and the target's open descriptor.
        {"root", {}, marked + targetOpen},
        // Another user sees none of root's: no process is named at all.
        {"another user", "setpriv --reuid=65534 --regid=65534 --clear-groups", marked},
    };
    for (const auto& c : cases) {
        QProcess next;
        // setpriv runs the program in its place, so it goes in front of it.
        const QString script =
            QStringLiteral("mount -t tmpfs tavrin-lock /run/lock && exec %1 \"$0\" \"$@\"").arg(c.prelude);
        next.start("unshare", {"-m", "sh", "-c", script, TAVRIN_CAPTURE_PATH, "--port", target.port, "--output",
                               shots.filePath("next.png")});
        ASSERT_TRUE(next.waitForFinished(60000)) << c.who;
        EXPECT_EQ(next.exitCode(), 1) << c.who;
        const QString err = QString::fromLocal8Bit(next.readAllStandardError());
        EXPECT_TRUE(lastLine(err).endsWith(": " + c.expected)) << c.who << "\n" << err.toStdString();
        EXPECT_FALSE(err.contains("in use by")) << c.who << "\n" << err.toStdString();
    }
}

// The signals a process ignores, from /proc/PID/status (SigIgn).
std::uint64_t ignoredSignals(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// nohup ignores SIGHUP, and a shell ignores SIGINT for a script's
// background job: such a signal must stay ignored while the capture runs,
// and must not end it. The ignored signal is sent, then SIGTERM, which ends
// it; a signal that was not ignored is sent alone, and ends it.
TEST(IgnoredSignals, StayIgnoredWhileTheCaptureRuns)
{
    if (!canIsolate())
        GTEST_SKIP() << "no mount namespace here (needs root)";
    test::TargetProcess target;
    ASSERT_TRUE(target.ready());
    const struct {
        const char* what;
        QString prelude;
        int signal;
        bool ignored;
    } cases[] = {
        {"nohup", "trap '' HUP &&", SIGHUP, true},
        {"a background job", "trap '' INT &&", SIGINT, true},
        {"SIGPIPE ignored", "trap '' PIPE &&", SIGPIPE, true},
        // The test itself may run with signals ignored: env gives SIGHUP
        // its default first.
        {"SIGHUP not ignored", "exec env --default-signal=HUP \"$0\" \"$@\" ||", SIGHUP, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir shots;
        ASSERT_TRUE(shots.isValid());
        QProcess capture;
        startIsolated(capture, c.prelude, TAVRIN_CAPTURE_PATH, seriesArgs(target.port, shots.path()));
        QString seen;
        ASSERT_TRUE(test::waitForLine(capture, "Saved capture 1 to .*", seen)) << c.what << seen.toStdString();
        const auto pid = pid_t(capture.processId());
        const bool ignoredNow = ignoredSignals(pid) & (std::uint64_t(1) << (c.signal - 1));
        EXPECT_EQ(ignoredNow, c.ignored) << c.what;
        ::kill(pid, c.signal);
        if (c.ignored)
            ::kill(pid, SIGTERM);
        ASSERT_TRUE(capture.waitForFinished(60000)) << c.what;
        EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(capture.exitCode(), 128 + (c.ignored ? SIGTERM : c.signal)) << c.what;
    }
}

}  // namespace
}  // namespace tavrin
