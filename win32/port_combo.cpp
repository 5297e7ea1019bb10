#include "win32/port_combo.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "win32/win_text.h"

namespace tavrin::win32 {
namespace {

std::string itemText(HWND combo, int index)
{
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR)
        return {};
    std::wstring text(std::size_t(length) + 1, L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(length));
    return utf8(text);
}

}  // namespace

void PortCombo::attach(HWND combo, std::span<const char* const> names)
{
    combo_ = combo;
    for (const char* name : names)
        ::SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(name).c_str()));
    // The field is narrow; the list shows a dozen lines and is as wide as
    // a port's description.
    ::SendMessageW(combo_, CB_SETMINVISIBLE, 12, 0);
    refreshDetected();
}

void PortCombo::refreshDetected()
{
    if (!combo_)
        return;
    const std::string typed = text();
    for (const PortItem& item : detected_) {
        const LRESULT at = ::SendMessageW(combo_, CB_FINDSTRINGEXACT, WPARAM(-1),
                                          reinterpret_cast<LPARAM>(wide(item.text).c_str()));
        if (at != CB_ERR)
            ::SendMessageW(combo_, CB_DELETESTRING, WPARAM(at), 0);
    }
    detected_ = detectedPortItems();
    int widest = 0;
    for (const PortItem& item : detected_) {
        // A port whose description is one of the COM names (no description)
        // is there already.
        const std::wstring w = wide(item.text);
        if (::SendMessageW(combo_, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(w.c_str())) == CB_ERR)
            ::SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
        widest = std::max(widest, textWidth(combo_, w));
    }
    fitDroppedWidth(combo_, widest);
    setText(typed);
}

void PortCombo::preselect(const std::string& port)
{
    // The item that is the name itself: a search by its start would take
    // "COM15 - ..." or "COM1 - ..." for "COM1".
    const LRESULT at = ::SendMessageW(combo_, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(wide(port).c_str()));
    if (at == CB_ERR || ::SendMessageW(combo_, CB_SETCURSEL, WPARAM(at), 0) == CB_ERR)
        setText(port);
}

std::string PortCombo::chosenDetectedName() const
{
    const int index = ComboBox_GetCurSel(combo_);
    if (index < 0)
        return {};
    const std::string chosen = itemText(combo_, index);
    for (const PortItem& item : detected_)
        if (item.text == chosen)
            return item.name;
    return {};
}

std::string PortCombo::text() const
{
    return combo_ ? windowText(combo_) : std::string();
}

void PortCombo::setText(const std::string& text)
{
    if (combo_)
        setWindowText(combo_, text);
}

}  // namespace tavrin::win32
