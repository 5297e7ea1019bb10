/*
 * Runs the About box as a modal dialog built in memory from its description: the template is
 * looked up, turned into bytes and handed to the system, whose loop calls aboutProc until a button
 * ends it. Without a template nothing is shown.
 */
#include "win32/about_box.h"

#include "dialog/dialogs.h"
#include "dialog/resource_ids.h"
#include "win32/dialog_template_builder.h"
#include "win32/window_placement.h"

namespace tavrin::win32 {
namespace {

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: centreOverOwner(dialog, ::GetWindow(dialog, GW_OWNER)); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

void showAboutBox(HINSTANCE instance, HWND owner)
{
    const DialogTemplate* about = findDialogTemplate(IDD_ABOUTBOX);
    if (!about)
        return;
    // Kept in a local so that the bytes outlive the modal call, which reads them through a bare
    // pointer.
    const DialogTemplateData data = buildDialogTemplate(*about);
    ::DialogBoxIndirectParamW(instance, data.get(), owner, aboutProc, 0);
}

}  // namespace tavrin::win32
