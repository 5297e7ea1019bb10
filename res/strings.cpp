#include "res/strings.h"

#include "dialog/dialogs.h"

namespace tavrin {

QString loadResourceString(int id)
{
    return QString::fromStdString(resourceString(id));
}

}  // namespace tavrin
