// tavrin-capture: one capture from a serial port into an image file, with
// the same connection, exchange and saving code as the window.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "capture/screen_capture.h"
#include "export/image_export.h"
#include "link/com_connection.h"
#include "serial/port_name.h"
#include "link/texts.h"
#include "tools/capture/terminal_feedback.h"

namespace {

constexpr char kUsage[] =
    "usage: tavrin-capture --port DEVICE --output FILE\n"
    "\n"
    "Opens DEVICE at 3000000 baud, 8N1, asks the target for its screen and\n"
    "palette, and saves the 640 x 480 picture to FILE in the format its\n"
    "extension names (.bmp, .png, ...). DEVICE is a device path such as\n"
    "/dev/ttyUSB0, or COMn for /dev/ttyS(n-1).\n"
    "\n"
    "  --port DEVICE   the serial port the target is on\n"
    "  --output FILE   where to save the picture; an existing FILE is replaced\n"
    "                  only when the new one is complete\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 saved, 1 port, capture or save failed, 2 bad usage.\n";

int usageError(const char* what)
{
    std::fprintf(stderr, "tavrin-capture: %s\n\n%s", what, kUsage);
    return 2;
}

// Why a port might not open, judged from the outside: the status line only
// says that it did not.
QString openHint(const QString& port)
{
    const QString device = QString::fromStdString(
        tavrin::devicePathForPortName(QFile::encodeName(port).toStdString()));
    if (!QFileInfo::exists(device))
        return QStringLiteral("%1 does not exist. Check the device name and that the adapter "
                              "is plugged in.").arg(device);
    if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0)
        return QStringLiteral("you may not open %1 for reading and writing. Add yourself to "
                              "its group (often \"dialout\") or change its permissions.")
            .arg(device);
    return QStringLiteral("%1 may be held by another program, or is not a serial port.").arg(device);
}

}  // namespace

int main(int argc, char** argv)
{
    QString port, output;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takesValue = !std::strcmp(arg, "--port") || !std::strcmp(arg, "--output");
        if (!takesValue)
            return usageError((std::string("unknown argument: ") + arg).c_str());
        if (i + 1 >= argc)
            return usageError((std::string(arg) + " needs a value").c_str());
        (!std::strcmp(arg, "--port") ? port : output) = QString::fromLocal8Bit(argv[++i]);
    }
    if (port.isEmpty())
        return usageError("--port is required");
    if (output.isEmpty())
        return usageError("--output is required");

    QCoreApplication app(argc, argv);  // image writer plug-ins
    tavrin::TerminalFeedback feedback(stderr);
    CComConnection link(feedback, feedback);

    link.Open(port);
    if (!link.m_bPortReady) {
        feedback.print(QStringLiteral("tavrin-capture: cannot use port %1: %2").arg(port, openHint(port)));
        return 1;
    }

    QImage image;
    tavrin::TransferCounts counts;
    const auto outcome =
        tavrin::captureScreen(link, image, counts, {feedback, feedback, feedback, feedback});
    int status = 0;
    if (outcome != tavrin::CaptureOutcome::Complete) {
        feedback.print(QStringLiteral("tavrin-capture: no picture was captured; %1 was not written.")
                           .arg(output));
        status = 1;
    } else {
        QString error;
        if (tavrin::saveScreenImage(image, output, &error)) {
            feedback.print(QStringLiteral("Saved the 640 x 480 screen to %1").arg(output));
        } else {
            feedback.print(QStringLiteral("tavrin-capture: %1").arg(error));
            status = 1;
        }
    }
    link.Close();
    return status;
}
