// Linux: the serial layer's own kinds as the errno values the system gives
// for them, so the diagnosis reads one kind of number.
#include "discovery/port_failure.h"

#include <cerrno>

namespace tavrin {

PortFailure failureFrom(const PortError& error)
{
    switch (error.kind) {
    case PortErrorKind::HeldByOther: {
        PortFailure f = error.holderPid > 0
                            ? PortFailure::heldBy(ProcessInfo{pid_t(error.holderPid), error.holderCommand})
                            : PortFailure::fromErrno(EBUSY);
        f.hold = error.hold;
        f.lockFile = error.lockFile;
        return f;
    }
    case PortErrorKind::RateNotTaken: return PortFailure::baudRefused(error.requestedRate, error.actualRate);
    case PortErrorKind::NotATerminal: return PortFailure::fromErrno(ENOTTY);
    case PortErrorKind::SettingNotTaken: {
        PortFailure f = PortFailure::fromErrno(EINVAL);
        f.formatRefused = true;
        return f;
    }
    case PortErrorKind::NotOpen: return PortFailure::fromErrno(EBADF);
    case PortErrorKind::System: return PortFailure::fromErrno(error.osError);
    case PortErrorKind::None: break;
    }
    return PortFailure::fromErrno(0);
}

}  // namespace tavrin
