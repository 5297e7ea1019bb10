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
    return utf8(std::wstring_view(buffer.data(), std::size_t(got > 0 ? got : 0)));
}

void setWindowText(HWND hwnd, std::string_view utf8Text)
{
    ::SetWindowTextW(hwnd, wide(utf8Text).c_str());
}

std::string lastErrorText(DWORD code)
{
    return systemErrorText(int(code));
}

}  // namespace tavrin::win32
