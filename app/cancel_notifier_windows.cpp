/*
 * Waits on the signal's event handle through Qt's event loop and runs `then` in the context's
 * thread.
 */
#include "app/cancel_notifier.h"

#include <QWinEventNotifier>

namespace tavrin {

std::unique_ptr<QObject> notifyOnCancel(const CancelSignal& cancel, QObject* context, std::function<void()> then)
{
    auto notifier = std::make_unique<QWinEventNotifier>(cancel.event());
    QWinEventNotifier* watching = notifier.get();
    QObject::connect(watching, &QWinEventNotifier::activated, context, [watching, then = std::move(then)] {
        // Disabled first, so an event loop run inside `then` cannot activate it again.
        watching->setEnabled(false);
        then();
    });
    return notifier;
}

}  // namespace tavrin
