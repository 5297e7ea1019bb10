// tavrin: the window. One optional argument names the port to preselect.
#include <cstdio>
#include <cstring>

#include "app/tavrin.h"

int main(int argc, char** argv)
{
    constexpr char usage[] =
        "usage: tavrin [PORT]\n"
        "\n"
        "Opens the Tavrin window. PORT (a device path such as /dev/ttyUSB0, or\n"
        "COMn for /dev/ttyS(n-1)) replaces COM4 as the preselected port.\n";
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "tavrin: unexpected arguments\n\n%s", usage);
        return 2;
    }
    if (argc == 2)
        theApp.m_strPortArgument = QString::fromLocal8Bit(argv[1]);
    return theApp.Run(argc, argv);
}
