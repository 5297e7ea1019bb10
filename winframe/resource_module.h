// Where the framework finds a program's resources: dialog templates,
// bitmaps, icons and strings, each by resource number. The program hands
// its own module to AfxSetResourceModule() once at start-up (before any
// dialog is created); until then every look-up finds nothing.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "dialog/dialog_template.h"

// The two results every dialog knows.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class CResourceModule {
public:
    virtual ~CResourceModule() = default;
    // The template with this number, or nullptr.
    virtual const tavrin::DialogTemplate* FindDialogTemplate(int id) const = 0;
    // A null pixmap, icon or empty string when there is none with this number.
    virtual QPixmap LoadBitmap(int id) const = 0;
    virtual QIcon LoadIcon(int id) const = 0;
    virtual QString LoadString(int id) const = 0;
};

void AfxSetResourceModule(const CResourceModule* module);
const CResourceModule* AfxGetResourceModule();
