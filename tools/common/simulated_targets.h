// Where the simulated target says which pseudo-terminals it serves, so that
// tavrin-capture --list --with-simulated can name them beside the real ports:
// one small file a running tavrin-target, in a folder of the user's own
// ($XDG_RUNTIME_DIR/tavrin/targets, else /tmp/tavrin-UID/targets, mode 0700).
// A target that was killed leaves its file behind; the list passes over
// any whose process is gone or whose pseudo-terminal is no more.
//
//   SimulatedTargetNotice notice(device.devicePath(), profile.name);   // while serving
//   for (const SimulatedTargetEntry& t : listSimulatedTargets()) ...
#pragma once

#include <string>
#include <vector>

namespace tavrin {

struct SimulatedTargetEntry {
    int pid = 0;
    std::string device;   // "/dev/pts/3"
    std::string profile;  // the profile's name, "vga"
};

// The simulated targets running now, by process number.
std::vector<SimulatedTargetEntry> listSimulatedTargets();

// This process serves `device` for `profile` while the notice lives. A
// notice that could not be left (no folder of our own) is no failure: the
// target serves all the same, it is only not listed.
class SimulatedTargetNotice {
public:
    SimulatedTargetNotice(const std::string& device, const std::string& profile);
    ~SimulatedTargetNotice();
    SimulatedTargetNotice(const SimulatedTargetNotice&) = delete;
    SimulatedTargetNotice& operator=(const SimulatedTargetNotice&) = delete;

private:
    std::string path_;  // empty: none was left
};

}  // namespace tavrin
