// Resource numbers: dialog templates, strings, icon, bitmaps and control ids.
#pragma once

#include "dialog/resource_ids.h"
#include "winframe/resource_module.h"  // IDOK, IDCANCEL
