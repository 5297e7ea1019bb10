// The string table.
#pragma once

#include <QString>

namespace tavrin {

// The string with this resource number; empty when there is none.
QString loadResourceString(int id);

}  // namespace tavrin
