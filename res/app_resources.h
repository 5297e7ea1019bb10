// Tavrin's resources as the dialog framework looks them up: the two dialog
// templates, the icon, the port indicator's bitmaps and the string table.
#pragma once

#include "dialog/dialogs.h"
#include "winframe/resource_module.h"

namespace tavrin {

// The program's resource module; hand it to AfxSetResourceModule() at start.
const CResourceModule& appResources();

}  // namespace tavrin
