// The programs as child processes, as a user runs them: tavrin-target
// serving a pseudo-terminal, tavrin-capture run to the end.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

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

// tavrin-target as a child process; the first line it prints is its port.
class TargetProcess {
public:
    explicit TargetProcess(const QStringList& args = {})
    {
        process.start(TAVRIN_TARGET_PATH, args);
        if (process.waitForReadyRead(10000))
            port = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~TargetProcess()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;

    QProcess process;
    QString port;
};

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
