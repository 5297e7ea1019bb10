/*
 * Puts the dialog framework's lookups behind one CResourceModule, whose overrides pass each
 * resource number to this namespace's free functions.
 */
#include "res/app_resources.h"

#include "res/images.h"
#include "res/strings.h"

namespace tavrin {
namespace {

class AppResources final : public CResourceModule {
public:
    const DialogTemplate* FindDialogTemplate(int id) const override { return findDialogTemplate(id); }
    QPixmap LoadBitmap(int id) const override { return loadBitmap(id); }
    QIcon LoadIcon(int id) const override { return loadIcon(id); }
    QString LoadString(int id) const override { return loadResourceString(id); }
};

}  // namespace

const CResourceModule& appResources()
{
    // Built on the first call and kept until exit, so callers may hold the reference.
    static const AppResources module;
    return module;
}

}  // namespace tavrin
