// Whole processes, as a user pays for them: tavrin-capture from its start to
// its exit (the picture written, the port given back), against the
// simulated target unpaced and paced at the line's rate, to a BMP and to a
// PNG, beside the time the bytes need on the wire; and start-up alone:
// `tavrin-capture --version` against a C++ program that prints a line, and
// `import tavrin` against the import of a one-function pybind11 module. The
// in-process benchmarks never see start-up: loading libraries, looking the
// port up.
//
//   tavrin_process_bench [--runs N] [--profile NAME|FILE]
//
// With --profile both programs are given the profile; the paced target
// paces at its line rate and format (--paced).
//
// The runs of each kind are interleaved, so a machine that gets busier or
// quieter during the bench shifts every kind alike. Medians are reported.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/profile_file.h"
#include "link/target_profile.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    std::string firstLine;  // a target's port
};

// Starts `argv`; with `readFirstLine`, waits for the first line of its
// standard output. Standard error goes to /dev/null.
Child spawn(const std::vector<std::string>& args, bool readFirstLine)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readFirstLine) {
        if (::pipe(out) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (readFirstLine) {
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            child.firstLine += c;
        ::close(out[0]);
    }
    return child;
}

// Runs a command to its end: the wall time, or a negative value when it
// failed.
double timedRun(const std::vector<std::string>& args)
{
    const auto start = Clock::now();
    const Child child = spawn(args, false);
    if (child.pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(child.pid, &status, 0) != child.pid)
        return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 9;
    std::string profileName;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            profileName = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--profile NAME|FILE]\n", argv[0]);
            return 2;
        }
    }
    if (runs < 1)
        runs = 1;

    const std::string capture = TAVRIN_CAPTURE_PATH;
    const std::string target = TAVRIN_TARGET_PATH;
    tavrin::TargetProfile profile = tavrin::vgaTarget();
    std::vector<std::string> profileArgs;
    if (!profileName.empty()) {
        std::string error;
        const auto found = tavrin::findProfile(profileName, &error);
        if (!found) {
            std::fprintf(stderr, "process_bench: %s\n", error.c_str());
            return 2;
        }
        profile = *found;
        profileArgs = {"--profile", profileName};
    }
    const std::uint32_t baud = profile.baudRate;
    auto withProfile = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, profileArgs.begin(), profileArgs.end());
        return args;
    };
    Child unpaced = spawn(withProfile({target}), true);
    Child paced = spawn(profileArgs.empty() ? std::vector<std::string>{target, "--baud", std::to_string(baud)}
                                            : withProfile({target, "--paced"}),
                        true);
    if (unpaced.firstLine.empty() || paced.firstLine.empty()) {
        std::fprintf(stderr, "process_bench: the simulated target did not start\n");
        return 1;
    }
    char folder[] = "/tmp/tavrin-process-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("process_bench: mkdtemp");
        return 1;
    }
    const std::string bmp = std::string(folder) + "/screen.bmp";
    const std::string png = std::string(folder) + "/screen.png";

    struct Kind {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> ms;
    };
    std::vector<Kind> kinds = {
        {"trivial C++ program", {TAVRIN_TRIVIAL_PATH}, {}},
        {"tavrin-capture --version", {capture, "--version"}, {}},
        {"capture, unpaced, BMP", withProfile({capture, "--port", unpaced.firstLine, "--output", bmp}), {}},
        {"capture, paced, BMP", withProfile({capture, "--port", paced.firstLine, "--output", bmp}), {}},
        {"capture, paced, PNG", withProfile({capture, "--port", paced.firstLine, "--output", png}), {}},
    };
    // The imports, where the module was built: python3 with the module's folder first on its path.
    const std::string python = TAVRIN_PYTHON;
    const bool imports = !python.empty() && std::filesystem::exists(TAVRIN_PYTHON_MODULE_DIR);
    if (imports) {
        auto importFrom = [&](const char* moduleFolder, const char* module) {
            return std::vector<std::string>{
                python, "-c", std::string("import sys; sys.path.insert(0, '") + moduleFolder + "'); import " + module};
        };
        kinds.push_back({"import trivial (pybind11)", importFrom(TAVRIN_TRIVIAL_MODULE_DIR, "trivial"), {}});
        kinds.push_back({"import tavrin", importFrom(TAVRIN_PYTHON_MODULE_DIR, "tavrin"), {}});
    }
    bool failed = false;
    for (int r = 0; r < runs && !failed; ++r)
        for (Kind& k : kinds) {
            const double ms = timedRun(k.args);
            if (ms < 0) {
                std::fprintf(stderr, "process_bench: %s failed\n", k.name);
                failed = true;
                break;
            }
            k.ms.push_back(ms);
        }
    ::kill(unpaced.pid, SIGTERM);
    ::kill(paced.pid, SIGTERM);
    ::waitpid(unpaced.pid, nullptr, 0);
    ::waitpid(paced.pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (failed)
        return 1;

    // Every byte of the answers: the sync marker, the screen and the palette,
    // at the bits a character takes in the profile's line format.
    const double wireMs = profile.wireSeconds() * 1000.0;
    std::printf("%d runs of each, interleaved; process start to exit (picture written, port given back)\n", runs);
    std::printf("target %s: %s\n", profile.name.c_str(), tavrin::profileSummary(profile).c_str());
    for (const Kind& k : kinds)
        std::printf("  %-30s median %8.1f ms   fastest %8.1f ms\n", k.name, median(k.ms),
                    *std::min_element(k.ms.begin(), k.ms.end()));
    const double trivial = median(kinds[0].ms), version = median(kinds[1].ms), fast = median(kinds[2].ms),
                 toBmp = median(kinds[3].ms), toPng = median(kinds[4].ms);
    std::printf("--version against a trivial program: %.2f ms / %.2f ms = %.2f x\n", version, trivial,
                version / trivial);
    std::printf("unpaced capture beyond start-up:     %.1f ms\n", fast - version);
    std::printf("paced capture to BMP against the wire: %.1f ms / %.1f ms = %.3f x\n", toBmp, wireMs, toBmp / wireMs);
    std::printf("paced capture to PNG against the wire: %.1f ms / %.1f ms = %.3f x\n", toPng, wireMs, toPng / wireMs);
    if (imports) {
        const double trivialImport = median(kinds[5].ms), tavrinImport = median(kinds[6].ms);
        std::printf("import tavrin against a trivial module: %.2f ms / %.2f ms = %.2f x\n", tavrinImport, trivialImport,
                    tavrinImport / trivialImport);
    }
    return 0;
}
