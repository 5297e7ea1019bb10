/*
 * Switches on the resource number, with an empty string as the default.
 */
#include "res/strings.h"

#include "res/resource.h"

namespace tavrin {

QString loadResourceString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return QStringLiteral("&About Tavrin...");
    default: return {};
    }
}

}  // namespace tavrin
