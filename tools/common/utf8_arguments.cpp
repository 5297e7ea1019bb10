#include "tools/common/utf8_arguments.h"

#include <cstdint>
#include <string_view>

#include "base/utf8.h"

#ifdef _WIN32
// windows.h first: shellapi.h takes its types from it.
#include <windows.h>

#include <shellapi.h>
#endif

namespace tavrin {
namespace {

#ifdef _WIN32
// The wide command line, split as the C runtime splits it; empty when it
// cannot be read.
std::vector<std::string> wideArguments()
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return {};
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(utf8FromWideArgument(wide[i]));
    ::LocalFree(wide);
    return texts;
}
#endif

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv)
{
#ifdef _WIN32
    texts_ = wideArguments();
#endif
    if (texts_.empty())
        for (int i = 0; i < argc; ++i)
            texts_.emplace_back(argv[i]);
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

std::string utf8FromWideArgument(const wchar_t* text)
{
    std::wstring_view wide(text);
#ifdef _WIN32
    // Well-formed UTF-16: the system converts it.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size > 0 || wide.empty()) {
        std::string out(std::size_t(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), int(wide.size()), out.data(), size, nullptr,
                              nullptr);
        return out;
    }
#endif
    // By hand, keeping what is no UTF-16 recognisably so: a lone surrogate
    // becomes the three bytes UTF-8 forbids for it.
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = std::uint32_t(wide[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() &&
            std::uint32_t(wide[i + 1]) >= 0xDC00 && std::uint32_t(wide[i + 1]) <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t(wide[++i]) - 0xDC00);
        appendUtf8(out, char32_t(c));
    }
    return out;
}

}  // namespace tavrin
