// The serial layer's PortError as the facts explainPortProblem() words:
//
//   whyPortCannotBeUsed(name, device, failureFrom(connection.lastError()));
#pragma once

#include "discovery/port_diagnosis.h"
#include "serial/port_error.h"

namespace tavrin {

PortFailure failureFrom(const PortError& error);

}  // namespace tavrin
