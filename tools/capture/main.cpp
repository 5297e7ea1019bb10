// tavrin-capture: one capture from a serial port into an image file, with
// the same connection, exchange and saving code as the window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cerrno>
#include <cstdio>

#include "capture/screen_capture.h"
#include "export/image_export.h"
#include "link/com_connection.h"
#include "serial/port_error.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/terminal_feedback.h"
#include "tools/common/exact_name.h"
#include "serial/signal_guard.h"

namespace {

constexpr char kDescription[] =
    "Opens PORT at 3,000,000 baud, 8N1, asks the target for its screen and palette,\n"
    "and saves the 640 x 480 picture to FILE in the format its extension names\n"
    "(.bmp, .png, ...). PORT is a device path such as /dev/ttyUSB0, a stable name\n"
    "under /dev/serial/by-id/, or COMn for /dev/ttyS(n-1); without --port, the one\n"
    "USB serial adapter present is used. The port is given back with the settings\n"
    "it had, also when interrupted.\n"
    "\n"
    "Exit status: 0 saved; 1 the port, the capture or the save failed; 2 bad usage;\n"
    "128+N interrupted by signal N (the port given back, FILE untouched).";

int usageError(const QCommandLineParser& parser, const QString& what)
{
    std::fprintf(stderr, "tavrin-capture: %s\n\n%s", what.toLocal8Bit().constData(),
                 parser.helpText().toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // image writer plug-ins
    QCoreApplication::setApplicationName(QStringLiteral("tavrin-capture"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption portOption({"p", "port"}, "The serial port the target is on.", "PORT");
    const QCommandLineOption outputOption(
        {"o", "output"}, "Where to save the picture; an existing FILE is replaced only when the new one is complete.",
        "FILE");
    const QCommandLineOption listOption("list", "List the serial ports found, with their adapters, and exit.");
    const QCommandLineOption timeoutOption(
        "timeout", "Give up when the whole capture takes longer than SECONDS (default 30).", "SECONDS", "30");
    parser.addOption(portOption);
    parser.addOption(outputOption);
    parser.addOption(timeoutOption);
    parser.addOption(listOption);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();

    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("tavrin-capture %s\n", TAVRIN_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    if (parser.isSet(listOption)) {
        std::printf("%s\n", tavrin::detectedPortList(tavrin::kVgaTarget.baudRate).toLocal8Bit().constData());
        return 0;
    }
    QString port = parser.value(portOption);
    const QString output = parser.value(outputOption);
    if (port.isEmpty()) {
        QString why;
        port = tavrin::onlyUsbAdapter(&why);
        if (port.isEmpty())
            return usageError(parser, why);
    }
    if (output.isEmpty())
        return usageError(parser, QStringLiteral("--output is required"));
    bool numberOk = false;
    const double seconds = parser.value(timeoutOption).toDouble(&numberOk);
    if (!numberOk || seconds <= 0 || seconds > 24 * 3600)
        return usageError(parser, QStringLiteral("--timeout needs a number of seconds above 0"));
    for (const QString& name : {port, output})
        if (!tavrin::carriedExactly(name, argc, argv))
            return usageError(parser, QStringLiteral("the name \"%1\" is not valid UTF-8, so it cannot be used exactly "
                                                     "as given; rename it or give it another way")
                                          .arg(name));

    tavrin::SignalGuard guard;
    tavrin::TerminalFeedback feedback(stderr);
    CComConnection link(feedback, feedback);
    link.setCancelSignal(&guard.cancel());
    if (const QString warning = tavrin::rateWarning(port, tavrin::kVgaTarget.baudRate); !warning.isEmpty())
        feedback.print(warning);

    link.Open(port);
    int status = 0;
    if (!link.m_bPortReady) {
        feedback.print(QStringLiteral("tavrin-capture: cannot use port %1: %2")
                           .arg(port, tavrin::whyPortFailed(port, link.devicePath(), link.lastError())));
        status = 1;
    } else {
        QImage image;
        tavrin::TransferCounts counts;
        tavrin::CaptureOptions options;
        options.timeLimit = std::chrono::milliseconds(qint64(seconds * 1000));
        const auto outcome =
            tavrin::captureScreen(link, image, counts, {feedback, feedback, feedback, feedback}, options);
        if (outcome != tavrin::CaptureOutcome::Complete) {
            feedback.print(QStringLiteral("tavrin-capture: no picture was captured; %1 was not written.").arg(output));
            status = 1;
        } else if (QString error; !tavrin::saveScreenImage(image, output, &error, &guard.cancel())) {
            feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
            status = 1;
        } else {
            feedback.print(QStringLiteral("Saved the 640 x 480 screen to %1").arg(output));
        }
        link.Close();
    }
    if (const int signal = guard.caught()) {
        feedback.print(QStringLiteral("tavrin-capture: interrupted by %1; the port was given back as it was.")
                           .arg(QString::fromLatin1(tavrin::SignalGuard::name(signal))));
        return 128 + signal;
    }
    return status;
}
