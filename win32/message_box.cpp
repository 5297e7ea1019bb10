#include "win32/message_box.h"

#include <vector>

#include "win32/win_text.h"

namespace tavrin::win32 {

std::wstring programName()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (got == 0)
            return L"tavrin";
        if (got < buffer.size()) {
            std::wstring path(buffer.data(), got);
            const std::size_t slash = path.find_last_of(L"\\/");
            std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
            const std::size_t dot = name.rfind(L'.');
            if (dot != std::wstring::npos && dot > 0)
                name.resize(dot);
            return name.empty() ? L"tavrin" : name;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void showMessageBox(HWND owner, const std::string& text)
{
    ::MessageBoxW(owner, wide(text).c_str(), programName().c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void showInformationBox(HWND owner, const std::string& text)
{
    ::MessageBoxW(owner, wide(text).c_str(), programName().c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace tavrin::win32
