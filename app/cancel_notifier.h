// The window learns of a cancel signal (Ctrl+C, a signal that ends the
// program) through its event loop: a notifier on the signal's descriptor
// (Linux, cancel_notifier_linux.cpp) or event (Windows, _windows.cpp).
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "serial/cancel_signal.h"

namespace tavrin {

// Calls `then` once, on `context`'s thread, when `cancel` is triggered.
// Watching stops when the returned object goes.
std::unique_ptr<QObject> notifyOnCancel(const CancelSignal& cancel, QObject* context, std::function<void()> then);

}  // namespace tavrin
