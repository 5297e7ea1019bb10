// Windows: the system holds a port exclusively and keeps no groups, lock
// files or holders that could be named, so the diagnosis is what the error
// code says, with the ports that exist. (A port another program holds
// refuses the open with "Access is denied".)
#include "discovery/port_diagnosis.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// Windows codes need a table of their own, because the numbers clash with errno:
// ERROR_ACCESS_DENIED is 5, which failureKindForErrno() would read as EIO and call NoDevice.
PortFailureKind failureKindForWindowsError(int error)
{
    switch (DWORD(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return PortFailureKind::Missing;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE: return PortFailureKind::NoDevice;
    // Access denied counts as busy, so PermissionDenied is never returned here.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return PortFailureKind::Busy;
    // failureFrom() also uses ERROR_INVALID_PARAMETER for a refused data format, but sets
    // formatRefused with it, and diagnosePortProblem() tests that flag before it asks this table.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER: return PortFailureKind::NotASerialPort;
    default: return PortFailureKind::Other;
    }
}

std::vector<std::string> existingPorts(const DiscoveryRoots& roots)
{
    std::vector<std::string> list;
    for (const DetectedPort& port : detectPorts(roots))
        list.push_back(port.product.empty() ? port.devicePath : port.devicePath + " (" + port.product + ")");
    return list;
}

}  // namespace

PortFailure PortFailure::fromErrno(int error)
{
    PortFailure f;
    f.osError = error;
    return f;
}

// ERROR_ACCESS_DENIED maps to Busy too, so the code and the holder agree on the kind.
PortFailure PortFailure::heldBy(const ProcessInfo& holder)
{
    PortFailure f;
    f.osError = ERROR_ACCESS_DENIED;
    f.holder = holder;
    return f;
}

// Leaves osError at 0: the diagnosis recognises this failure by wantedBaud, which must therefore
// not be 0.
PortFailure PortFailure::baudRefused(std::uint32_t wanted, std::uint32_t accepted)
{
    PortFailure f;
    f.wantedBaud = wanted;
    f.acceptedBaud = accepted;
    return f;
}

GroupAccess groupAccessFor(const std::string&)
{
    // Windows grants ports to every user: there is no group to be in.
    return {};
}

// Of the sources only the roots are read. The fields for lock files, group access, the chip's rate
// and the two services keep their defaults.
PortProblem diagnosePortProblem(const std::string& givenName, const std::string& devicePath, const PortFailure& failure,
                                const DiagnosisSources& sources)
{
    PortProblem problem;
    problem.givenName = givenName;
    problem.devicePath = devicePath;
    problem.osError = failure.osError;
    const bool held = failure.holder || failure.hold != PortHold::Unknown;
    // The first match wins: what the serial layer reported outranks the error code, which is 0 for
    // a refused rate.
    problem.kind = failure.wantedBaud != 0 ? PortFailureKind::TooSlow
                   : failure.formatRefused ? PortFailureKind::FormatRefused
                   : held                  ? PortFailureKind::Busy
                                           : failureKindForWindowsError(failure.osError);
    switch (problem.kind) {
    case PortFailureKind::Missing:
    case PortFailureKind::NoDevice:
    case PortFailureKind::NotASerialPort: problem.existingPorts = existingPorts(sources.roots); break;
    case PortFailureKind::Busy:
        // Without a usable pid the list stays empty, and the explanation speaks of another program
        // instead.
        if (failure.holder && failure.holder->pid > 0)
            problem.holders.push_back(*failure.holder);
        break;
    case PortFailureKind::TooSlow:
        problem.wantedBaud = failure.wantedBaud;
        problem.acceptedBaud = failure.acceptedBaud;
        break;
    case PortFailureKind::PermissionDenied:
    case PortFailureKind::FormatRefused:
    case PortFailureKind::Other: break;
    }
    return problem;
}

std::string whyPortCannotBeUsed(const std::string& givenName, const std::string& devicePath, const PortFailure& failure,
                                const DiagnosisSources& sources)
{
    return explainPortProblem(diagnosePortProblem(givenName, devicePath, failure, sources));
}

}  // namespace tavrin
