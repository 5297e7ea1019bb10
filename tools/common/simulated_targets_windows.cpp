#include "tools/common/simulated_targets.h"

// The simulated target serves pseudo-terminals, which Windows does not have.
namespace tavrin {

std::vector<SimulatedTargetEntry> listSimulatedTargets()
{
    return {};
}

SimulatedTargetNotice::SimulatedTargetNotice(const std::string&, const std::string&) {}

SimulatedTargetNotice::~SimulatedTargetNotice() = default;

}  // namespace tavrin
