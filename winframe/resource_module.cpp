/*
 * Keeps the current module as a plain pointer, never deleted here.
 */
#include "winframe/resource_module.h"

namespace {
const CResourceModule* g_module = nullptr;
}

void AfxSetResourceModule(const CResourceModule* module)
{
    g_module = module;
}

const CResourceModule* AfxGetResourceModule()
{
    return g_module;
}
