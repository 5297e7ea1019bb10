/*
 * Loads the pictures from Qt resources compiled into the program; both loaders first call
 * initResources(), without which the paths would not be found.
 */
#include "res/images.h"

#include "res/resource.h"

// The resources live in a static library: register them explicitly, once.
static void registerImages()
{
    // The macro declares a function, so it must be used outside any namespace.
    Q_INIT_RESOURCE(images);
}

static void initResources()
{
    // The initialiser of a local static runs a single time, even when threads race here.
    static const bool registered = (registerImages(), true);
    (void)registered;
}

namespace tavrin {

QPixmap loadBitmap(int id)
{
    initResources();
    switch (id) {
    case IDB_PORT_OPEN: return QPixmap(QStringLiteral(":/tavrin/images/port-open.png"));
    case IDB_PORT_CLOSED: return QPixmap(QStringLiteral(":/tavrin/images/port-closed.png"));
    default: return {};
    }
}

QIcon loadIcon(int id)
{
    initResources();
    if (id != IDR_MAINFRAME)
        return {};
    QIcon icon;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256})
        icon.addFile(QStringLiteral(":/tavrin/images/tavrin-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace tavrin
