// Both dialogs, described once for both windows: the main window (102) and
// the About box (100) as templates in dialog units, the controls the main
// window adds beside its template's, and the string table.
//
//   const DialogTemplate* main = findDialogTemplate(IDD_TAVRIN_DIALOG);
//   for (const ControlTemplate& c : addedMainControls()) ... create c after the template's
#pragma once

#include <span>
#include <string>

#include "dialog/dialog_template.h"

namespace tavrin {

// The template with this resource number, or nullptr.
const DialogTemplate* findDialogTemplate(int id);

// Controls the template does not have, created after its own (so last in the
// tab order): Live and Stop between the port buttons and Get VGA Screen, the
// frame rate above Quit, the target chooser, the picture's size and zoom,
// the status line's whole text and reason, and the recording's label and
// Record right of the picture.
std::span<const ControlTemplate> addedMainControls();

// String `id` of the string table (UTF-8); empty for a number it lacks.
std::string resourceString(int id);

// The result numbers the templates give their OK and Cancel buttons.
inline constexpr int kOkButtonId = 1;
inline constexpr int kCancelButtonId = 2;

}  // namespace tavrin
