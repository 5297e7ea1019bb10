// tavrin: the window. One optional argument names the port to preselect.
#include <cstdlib>
#include <cstring>

#include "app/tavrin.h"
#include "serial/standard_streams.h"

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard stream must not lend its
    // number to the serial port.
    tavrin::ensureStandardStreams();
    // --help and --version answer without a display: no window system needed.
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--help", "-h", "--version", "-v"})
            if (!std::strcmp(argv[i], option))
                return CTavrinApp::AnswerWithoutWindow(argc, argv);
    // No display (and no platform asked for): bad usage is said first, as
    // everywhere else, not hidden behind Qt's words on the missing display.
    const bool platformGiven = std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    bool platformOption = false;
    for (int i = 1; i < argc; ++i)
        platformOption = platformOption || !std::strcmp(argv[i], "-platform");
    if (!platformGiven && !platformOption && argc > 1)
        if (const int status = CTavrinApp::RefuseBadUsageWithoutWindow(argc, argv); status >= 0)
            return status;
    return theApp.Run(argc, argv);
}
