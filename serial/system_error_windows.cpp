#include "serial/system_error.h"

#include <windows.h>

#include <string_view>

namespace tavrin {

std::string systemErrorText(int osError)
{
    const DWORD code = DWORD(osError);
    wchar_t* text = nullptr;
    // The system's message in the user's language. IGNORE_INSERTS: some
    // messages have %1 placeholders that nothing here can fill.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0 && text) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            utf8.resize(std::size_t(bytes));
            ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), bytes, nullptr, nullptr);
        }
    }
    if (text)
        ::LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied": one phrase, as
    // the texts around it expect.
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    if (utf8.empty())
        return "system error " + std::to_string(code);
    return utf8;
}

}  // namespace tavrin
