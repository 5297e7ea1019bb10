// The target chooser (combo 1013): the named profiles, a target from the
// command line or a file, and "Open profile file..." last, as
// dialog/target_choice.h lists them.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "dialog/target_choice.h"

namespace tavrin::win32 {

class TargetCombo {
public:
    void attach(HWND combo) { combo_ = combo; }
    // The lines again, with `current` chosen.
    void refresh(const TargetChoice& current);
    // The line the person chose, when it is another than the one shown
    // chosen before; nullptr otherwise.
    const TargetItem* newlyChosen() const;
    std::optional<TargetChoice>& extra() { return extra_; }
    HWND hwnd() const { return combo_; }

private:
    HWND combo_ = nullptr;
    std::vector<TargetItem> items_;
    std::optional<TargetChoice> extra_;
    std::size_t chosen_ = 0;
};

}  // namespace tavrin::win32
