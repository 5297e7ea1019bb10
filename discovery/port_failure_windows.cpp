// Windows: the serial layer's own kinds as the error codes the system gives
// for them, so the diagnosis reads one kind of number.
#include "discovery/port_failure.h"

#include <windows.h>

namespace tavrin {

PortFailure failureFrom(const PortError& error)
{
    switch (error.kind) {
    case PortErrorKind::HeldByOther: {
        // Another program has the port: the system refused the open.
        PortFailure f = error.holderPid > 0
                            ? PortFailure::heldBy(ProcessInfo{pid_t(error.holderPid), error.holderCommand})
                            : PortFailure::fromErrno(ERROR_ACCESS_DENIED);
        f.hold = error.hold;
        return f;
    }
    case PortErrorKind::RateNotTaken: return PortFailure::baudRefused(error.requestedRate, error.actualRate);
    case PortErrorKind::NotATerminal: return PortFailure::fromErrno(ERROR_INVALID_FUNCTION);
    case PortErrorKind::SettingNotTaken: {
        PortFailure f = PortFailure::fromErrno(ERROR_INVALID_PARAMETER);
        f.formatRefused = true;
        return f;
    }
    case PortErrorKind::NotOpen: return PortFailure::fromErrno(ERROR_INVALID_HANDLE);
    case PortErrorKind::System: return PortFailure::fromErrno(error.osError);
    case PortErrorKind::None: break;
    }
    return PortFailure::fromErrno(0);
}

}  // namespace tavrin
