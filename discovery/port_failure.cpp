/*
 * Translates the serial layer's PortError into a PortFailure, as an errno value, a named holder or
 * a refused rate, so that the diagnosis can sort it into a kind.
 */
#include "discovery/port_failure.h"

#include <cerrno>

namespace tavrin {

PortFailure failureFrom(const PortError& error)
{
    switch (error.kind) {
    case PortErrorKind::HeldByOther:
        // Naming a holder takes a pid; without one, EBUSY alone still leads to a busy diagnosis.
        if (error.holderPid > 0)
            return PortFailure::heldBy(ProcessInfo{pid_t(error.holderPid), error.holderCommand});
        return PortFailure::fromErrno(EBUSY);
    case PortErrorKind::RateNotTaken: return PortFailure::baudRefused(error.requestedRate, error.actualRate);
    case PortErrorKind::NotATerminal: return PortFailure::fromErrno(ENOTTY);
    case PortErrorKind::SettingNotTaken: return PortFailure::fromErrno(EINVAL);
    case PortErrorKind::NotOpen: return PortFailure::fromErrno(EBADF);
    case PortErrorKind::System: return PortFailure::fromErrno(error.osError);
    case PortErrorKind::None: break;
    }
    return PortFailure::fromErrno(0);
}

}  // namespace tavrin
