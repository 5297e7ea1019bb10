#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Turns a port name as a user gives it into the device to open. "COMn" and
// "\\.\COMn" (any letter case, n from 1) name the n-th built-in port, which
// Linux numbers from zero: /dev/ttyS(n-1). Windows opens it as "\\.\COMn",
// the device-path form that every port number takes (from COM10 on, the
// bare name is refused). Any other text is a device path and is used
// exactly as given.
std::string devicePathForPortName(std::string_view name);

}  // namespace tavrin
