/*
 * Fills the target list and reports when its selection differs from the one refresh made. A combo
 * index is used directly as an index into items_, so the combo must keep the strings in the order
 * they were added.
 */
#include "win32/target_combo.h"

#include <windowsx.h>

#include <algorithm>

#include "win32/win_text.h"

namespace tavrin::win32 {

void TargetCombo::refresh(const TargetChoice& current)
{
    if (!combo_)
        return;
    items_ = targetItems(current, extra_, &chosen_);
    ComboBox_ResetContent(combo_);
    int widest = 0;
    for (const TargetItem& item : items_) {
        const std::wstring w = wide(item.text);
        ::SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
        widest = std::max(widest, textWidth(combo_, w));
    }
    // The names may be longer than the field: the list shows them whole.
    fitDroppedWidth(combo_, widest);
    ComboBox_SetCurSel(combo_, int(chosen_));
}

const TargetItem* TargetCombo::newlyChosen() const
{
    const int index = ComboBox_GetCurSel(combo_);
    if (index < 0 || std::size_t(index) >= items_.size() || std::size_t(index) == chosen_)
        return nullptr;
    // Points into items_, so the next refresh invalidates it.
    return &items_[std::size_t(index)];
}

}  // namespace tavrin::win32
