// Why a port could not be opened, in words, with what to do about it.
#pragma once

#include <QString>

#include <string>

#include "serial/port_error.h"

namespace tavrin {

// The reason the port layer gave for `device`, and what to check.
QString openAdvice(const PortError& error, const std::string& device);

}  // namespace tavrin
