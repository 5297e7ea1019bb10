/*
 * Words a failed open for the user: the first branch that matches the error returns its text, with
 * advice where there is some.
 */
#include "tools/capture/open_advice.h"

#include <cerrno>

namespace tavrin {

QString openAdvice(const PortError& error, const std::string& device)
{
    const QString dev = QString::fromStdString(device);
    const QString reason = QString::fromStdString(error.describe());
    // The two-argument arg() fills both places in one pass, so a "%2" within a device name stays
    // as it is.
    if (error.kind == PortErrorKind::System && error.osError == ENOENT)
        return QStringLiteral("%1 does not exist (%2). Check the device name and that the adapter is plugged in.")
            .arg(dev, reason);
    if (error.kind == PortErrorKind::System && (error.osError == EACCES || error.osError == EPERM))
        return QStringLiteral("%1: %2. Add yourself to its group (often \"dialout\"), then log out and in again.")
            .arg(dev, reason);
    if (error.kind == PortErrorKind::HeldByOther)
        return QStringLiteral("%1 is %2. Close the other program, or wait until it is done.").arg(dev, reason);
    if (error.kind == PortErrorKind::NotATerminal)
        return QStringLiteral("%1 is %2.").arg(dev, reason);
    // Also reached by a System error with another errno, such as EIO.
    return QStringLiteral("%1: %2.").arg(dev, reason);
}

}  // namespace tavrin
