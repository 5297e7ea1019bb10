// tavrin-capture's command line: the options, their help, and the checks
// that make a bad combination a usage error (exit 2) before any port opens.
#pragma once

#include <optional>
#include <string>

#include "link/target_profile.h"
#include "serial/standard_streams.h"
#include "tools/capture/expectation.h"

namespace tavrin {

struct CaptureCommand {
    std::string port;
    std::string output;                   // a file; with count, a name with a counter or a folder
    std::string partial;                  // a broken capture's picture
    std::string raw;                      // the bytes as received
    std::string fromRaw;                  // a capture file to make the picture from, instead of a port
    TargetProfile profile = vgaTarget();  // --profile and the target options
    std::string profileNotice;            // to be said before anything else: the user's vga.ini is not used
    double timeoutSeconds = 0;            // left out: no time limit
    bool timeoutGiven = false;
    double silenceSeconds = 1;  // the line may stay silent this long inside an answer
    bool check = false;
    bool json = false;
    bool indexed = false;
    std::optional<int> count;  // a series; 0 until interrupted
    double intervalSeconds = 0;
    bool stopOnError = false;
    bool list = false;                  // list the detected ports and exit
    bool withSimulated = false;         // and the simulated targets' pseudo-terminals
    bool profiles = false;              // list the named profiles and exit
    std::optional<Expectation> expect;  // --expect, with --mask and --tolerance: read before the port opens
    std::string diff;                   // the difference picture; with count, a name with a counter
    int retries = 0;                    // more tries of a capture that failed on the line
    bool quiet = false;                 // nothing printed but errors
    std::string saveProfile;            // the profile file to write the target to
    std::string stream;                 // a series' frames as a video stream: a file, a named pipe, "-"
    bool streamJpeg = false;            // a JPEG target's frames in the stream as they arrived
    bool profileOnly = false;           // --save-profile and nothing else: no port, no capture
};

// What --save-profile writes: `profile`, named by the file's name, as a
// named profile is found by it.
TargetProfile profileToSave(const TargetProfile& profile, const std::string& file);

// The most --retries takes.
inline constexpr int kMostRetries = 100;

// Parses `argv`. nullopt when the program ends here: `exitCode` is 0 after
// --help or --version (printed on standard output; 1 when that failed), 2
// after a usage error (printed with the help on standard error).
std::optional<CaptureCommand> parseCaptureCommand(int argc, char** argv, int* exitCode,
                                                  const StandardStreams& streams = {});

}  // namespace tavrin
