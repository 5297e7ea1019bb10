// tavrin: the window. One optional argument names the port to preselect.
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
    return theApp.Run(argc, argv);
}
