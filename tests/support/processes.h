// The programs as child processes, as a user runs them: tavrin-target
// serving a pseudo-terminal, tavrin-capture run to the end.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace tavrin::test {

struct RunResult {
    int exitCode = -1;  // -1: crashed or did not finish
    QString out, err;
};

inline RunResult run(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

// Reads the process's current read channel into `seen` until a whole line
// of it matches `pattern` (a regular expression for the whole line, so
// "Saved capture 1 to .*" never matches "Saved capture 10 to ..."). False
// when the process ended, or `timeoutMs` passed, first.
inline bool waitForLine(QProcess& p, const QString& pattern, QString& seen, int timeoutMs = 60000)
{
    const QRegularExpression line(QRegularExpression::anchoredPattern(pattern));
    QElapsedTimer clock;
    clock.start();
    qsizetype from = 0;  // the start of the first line not yet looked at
    for (;;) {
        for (qsizetype end; (end = seen.indexOf(u'\n', from)) >= 0; from = end + 1)
            if (line.match(QStringView(seen).mid(from, end - from)).hasMatch())
                return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !p.waitForReadyRead(int(left)))
            return false;
        seen += QString::fromLocal8Bit(p.readAll());
    }
}

// tavrin-target as a child process; the first line it prints is its port.
// ready() says whether it printed one, and if not, why: what it printed on
// standard output and on standard error, whether it still runs, and how it
// ended.
class TargetProcess {
public:
    explicit TargetProcess(const QStringList& args = {}) : args_(args)
    {
        process.start(TAVRIN_TARGET_PATH, args);
        QString seen;
        const bool printed = waitForLine(process, QStringLiteral(".*"), seen, kPortWithinMs);
        if (printed)
            port = seen.section(u'\n', 0, 0).trimmed();
        if (!port.startsWith(QStringLiteral("/dev/")))
            whyNot_ = explain(printed, seen);
    }
    ~TargetProcess()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;

    // Success when the target printed its port.
    ::testing::AssertionResult ready() const
    {
        if (whyNot_.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << whyNot_.toStdString();
    }

    QProcess process;
    QString port;

private:
    static constexpr int kPortWithinMs = 10000;

    QString explain(bool printed, const QString& seen)
    {
        QString why = QStringLiteral("tavrin-target %1 ").arg(args_.join(u' '));
        why += printed ? QStringLiteral("printed \"%1\" where its port was due").arg(seen.section(u'\n', 0, 0))
                       : QStringLiteral("printed no whole line within %1 s (\"%2\" so far)")
                             .arg(kPortWithinMs / 1000)
                             .arg(seen);
        if (process.error() == QProcess::FailedToStart)
            why += QStringLiteral("; it did not start: ") + process.errorString();
        else if (process.state() != QProcess::NotRunning)
            why += QStringLiteral("; it still runs");
        else if (process.exitStatus() == QProcess::CrashExit)
            why += QStringLiteral("; it was killed by signal %1").arg(process.exitCode());
        else
            why += QStringLiteral("; it exited with status %1").arg(process.exitCode());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return why + (err.isEmpty() ? QStringLiteral("; nothing on standard error")
                                    : QStringLiteral("; on standard error: ") + err);
    }

    QStringList args_;
    QString whyNot_;
};

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace tavrin::test
