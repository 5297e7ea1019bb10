/*
 * Converts text between UTF-8 and UTF-16 and measures it for combo lists: callers pass the largest
 * textWidth of their items to fitDroppedWidth.
 */
#include "win32/win_text.h"

#include <vector>

#include "base/utf8.h"
#include "serial/system_error.h"

namespace tavrin::win32 {

std::wstring wide(std::string_view utf8Text)
{
    return wideFromUtf8(utf8Text);
}

std::string utf8(std::wstring_view text)
{
    return utf8FromWide(text);
}

std::string windowText(HWND hwnd)
{
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0)
        return {};
    std::vector<wchar_t> buffer(std::size_t(length) + 1);
    const int got = ::GetWindowTextW(hwnd, buffer.data(), int(buffer.size()));
    // Fewer characters may be copied than the length promised, so the returned count ends the
    // text.
    return utf8(std::wstring_view(buffer.data(), std::size_t(got > 0 ? got : 0)));
}

void setWindowText(HWND hwnd, std::string_view utf8Text)
{
    ::SetWindowTextW(hwnd, wide(utf8Text).c_str());
}

int textWidth(HWND control, std::wstring_view text)
{
    HDC dc = ::GetDC(control);
    if (!dc)
        return 0;
    // With no font set, WM_GETFONT gives null and the context keeps its default font.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    const bool measured = ::GetTextExtentPoint32W(dc, text.data(), int(text.size()), &size) != 0;
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return measured ? int(size.cx) : 0;
}

void fitDroppedWidth(HWND combo, int widestText)
{
    RECT r{};
    ::GetWindowRect(combo, &r);
    // The box is the lower limit: for a box of 120, text 200 gives 224 and text 80 gives 120.
    const int box = int(r.right - r.left);
    // Room for the list's margins and its scroll bar.
    ::SendMessageW(combo, CB_SETDROPPEDWIDTH, WPARAM(widestText + 24 > box ? widestText + 24 : box), 0);
}

std::string lastErrorText(DWORD code)
{
    return systemErrorText(int(code));
}

}  // namespace tavrin::win32
