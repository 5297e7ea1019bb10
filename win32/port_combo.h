// The port chooser (combo 1004): the COM names of the template, kept sorted
// by the combo itself, and the serial ports this machine has, listed again
// each time the list opens. Choosing a detected port puts its name, not its
// description, into the field.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "dialog/port_memory.h"

namespace tavrin::win32 {

class PortCombo {
public:
    void attach(HWND combo, std::span<const char* const> names);
    // Lists the detected ports again, keeping what the field holds.
    void refreshDetected();
    // `port` chosen from the list where an item starts with it (searched
    // from after the first item, as CB_SELECTSTRING does), else typed in.
    void preselect(const std::string& port);
    // The name a just-chosen detected item stands for, if one is chosen.
    std::string chosenDetectedName() const;
    std::string text() const;
    void setText(const std::string& text);
    HWND hwnd() const { return combo_; }

private:
    HWND combo_ = nullptr;
    std::vector<PortItem> detected_;
};

}  // namespace tavrin::win32
