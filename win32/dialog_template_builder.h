// A dialog described in dialog/dialogs.cpp, as the in-memory template the
// dialog functions take (DLGTEMPLATEEX): its caption, size, styles and font
// ("MS Shell Dlg" 8 pt as DS_SHELLFONT), then each control with its id,
// class, text or resource number, place and styles, in tab order; controls
// the window adds come after the template's own.
//
//   const DialogTemplateData data = buildDialogTemplate(*findDialogTemplate(IDD_ABOUTBOX));
//   DialogBoxIndirectParamW(instance, data.get(), owner, proc, 0);
#pragma once

#include <windows.h>

#include <span>
#include <vector>

#include "dialog/dialog_template.h"

namespace tavrin::win32 {

class DialogTemplateData {
public:
    explicit DialogTemplateData(std::vector<DWORD> words) : words_(std::move(words)) {}
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }
    std::size_t bytes() const { return words_.size() * sizeof(DWORD); }

private:
    std::vector<DWORD> words_;  // DWORD-aligned, as the dialog functions require
};

DialogTemplateData buildDialogTemplate(const DialogTemplate& dialog, std::span<const ControlTemplate> added = {});

// The window styles a described control and dialog are made with.
DWORD controlStyle(const ControlTemplate& control);
DWORD dialogStyle(const DialogTemplate& dialog);
DWORD dialogExStyle(const DialogTemplate& dialog);

}  // namespace tavrin::win32
