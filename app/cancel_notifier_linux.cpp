/*
 * Turns readability of the signal's descriptor into one call of `then`, made from the context's
 * event loop.
 */
#include "app/cancel_notifier.h"

#include <QSocketNotifier>

namespace tavrin {

std::unique_ptr<QObject> notifyOnCancel(const CancelSignal& cancel, QObject* context, std::function<void()> then)
{
    auto notifier = std::make_unique<QSocketNotifier>(cancel.fd(), QSocketNotifier::Read);
    QSocketNotifier* watching = notifier.get();
    QObject::connect(watching, &QSocketNotifier::activated, context, [watching, then = std::move(then)] {
        // Off before `then`: a descriptor that stays readable would activate an enabled notifier
        // again.
        watching->setEnabled(false);
        then();
    });
    return notifier;
}

}  // namespace tavrin
