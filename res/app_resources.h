// Tavrin's resources as the dialog framework looks them up: the two dialog
// templates, the icon, the port indicator's bitmaps and the string table.
#pragma once

#include "winframe/resource_module.h"

namespace tavrin {

// The template with this resource number, or nullptr (res/dialogs.cpp).
const DialogTemplate* findDialogTemplate(int id);

// The program's resource module; hand it to AfxSetResourceModule() at start.
const CResourceModule& appResources();

}  // namespace tavrin
