// tavrin-target: a simulated target on a pseudo-terminal, so the tool can
// be tried, and tested, without hardware.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/target/simulated_target.h"

namespace {

constexpr char kUsage[] =
    "usage: tavrin-target [--image FILE] [--baud N] [fault options]\n"
    "\n"
    "Creates a pseudo-terminal, prints the device path of its port as the\n"
    "first line on standard output, and answers screen (0x35) and palette\n"
    "(0x41) requests on it until interrupted.\n"
    "\n"
    "  --image FILE         show this picture (fitted to 640 x 480, 256 colours)\n"
    "                       instead of the built-in test screen\n"
    "  --baud N             send as fast as a line of N baud would (10 bits a\n"
    "                       byte); by default as fast as possible\n"
    "Faults, for testing a host:\n"
    "  --silent             never answer\n"
    "  --stop-after N       send N screen bytes, then fall silent\n"
    "  --hang-up-after N    send N screen bytes, then hang up and exit\n"
    "  --pause-after N      pause after N screen bytes, then go on\n"
    "  --pause-ms MS        length of that pause (default 200)\n"
    "  --stale N            leave N bytes waiting before the host opens the port\n"
    "  --help               show this text\n";

tavrin::SimulatedTarget* g_target = nullptr;

extern "C" void onSignal(int)
{
    if (g_target)
        g_target->stop();
}

int usageError(const std::string& what)
{
    std::fprintf(stderr, "tavrin-target: %s\n\n%s", what.c_str(), kUsage);
    return 2;
}

bool parseCount(const char* text, std::size_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || end == text || *end || text[0] == '-')
        return false;
    value = std::size_t(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    tavrin::TargetOptions options;
    const char* imagePath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--silent") {
            options.faults.silent = true;
            continue;
        }
        const bool known = arg == "--image" || arg == "--baud" || arg == "--stop-after" ||
                           arg == "--hang-up-after" || arg == "--pause-after" || arg == "--pause-ms" ||
                           arg == "--stale";
        if (!known)
            return usageError("unknown argument: " + arg);
        if (i + 1 >= argc)
            return usageError(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--image") {
            imagePath = value;
            continue;
        }
        std::size_t n = 0;
        if (!parseCount(value, n))
            return usageError(arg + " needs a whole number, not \"" + value + "\"");
        if (arg == "--baud") {
            if (n == 0 || n > 100000000)
                return usageError("--baud must be between 1 and 100000000");
            options.baud = std::uint32_t(n);
        } else if (arg == "--stop-after") {
            options.faults.stopAfter = n;
        } else if (arg == "--hang-up-after") {
            options.faults.hangUpAfter = n;
        } else if (arg == "--pause-after") {
            options.faults.pauseAfter = n;
        } else if (arg == "--pause-ms") {
            options.faults.pause = std::chrono::milliseconds(n);
        } else {
            options.faults.staleBytes = n;
        }
    }

    QCoreApplication app(argc, argv);  // image reader plug-ins
    if (imagePath) {
        QString error;
        auto screen = tavrin::screenFromImageFile(QString::fromLocal8Bit(imagePath), &error);
        if (!screen) {
            std::fprintf(stderr, "tavrin-target: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        options.screen = std::move(*screen);
    } else {
        options.screen = tavrin::makeTestScreen();
    }

    tavrin::SimulatedTarget target(std::move(options));
    if (!target.ok()) {
        std::fprintf(stderr, "tavrin-target: %s\n", target.error().c_str());
        return 1;
    }
    g_target = &target;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);

    std::printf("%s\n", target.devicePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "tavrin-target: serving on %s; interrupt (Ctrl+C) to stop\n",
                 target.devicePath().c_str());
    target.serve();
    g_target = nullptr;
    std::fprintf(stderr, "tavrin-target: stopped after %zu screen and %zu palette answers\n",
                 target.screensServed(), target.palettesServed());
    return 0;
}
