// tavrin-window-probe.exe: what the window checks under Wine read from the
// running window, the way a screen reader would: the texts, states and
// places of a top-level window's controls, in UTF-8, one line each.
//
//   tavrin-window-probe windows
//     window <handle> <pid> <enabled> <owner> <x> <y> <width> <height> <class>|<title>
//     (handles in hex, the owner 0 for none)
//   tavrin-window-probe controls TITLE
//     client <x> <y> <width> <height>                 (the client area, screen pixels)
//     control <id> <enabled> <visible> <checked> <x> <y> <width> <height> <class>|<text>
//   tavrin-window-probe focus TITLE
//     focus <id>                                      (the control with the keyboard focus)
//   tavrin-window-probe clipboard FILE.bmp
//     dib <width> <height> <bits>                     (the clipboard's CF_DIB, written as a BMP file)
//
// Exit status 0; 3 when no visible window has the title, or the clipboard
// holds no picture.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace {

void out(const std::string& line)
{
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A text on one line: line ends shown as \n.
std::string oneLine(const std::wstring& text)
{
    std::string s = tavrin::utf8FromWide(text), o;
    for (char c : s) {
        if (c == '\n')
            o += "\\n";
        else if (c != '\r')
            o += c;
    }
    return o;
}

std::string handleText(HWND hwnd)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
    return text;
}

std::wstring textOf(HWND hwnd)
{
    // Another process's window: never wait long for it.
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        // Said on the error output, which the checks keep: a window that
        // did not answer is not the same as one that is not there.
        std::fprintf(stderr, "window %s did not answer WM_GETTEXTLENGTH within 5 s (error %lu)\n",
                     handleText(hwnd).c_str(), ::GetLastError());
        return L"";
    }
    std::vector<wchar_t> buffer(length + 2, L'\0');
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                          5000, &got);
    return std::wstring(buffer.data());
}

std::wstring classOf(HWND hwnd)
{
    wchar_t name[256] = {};
    ::GetClassNameW(hwnd, name, 256);
    return name;
}

std::string rectText(const RECT& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
           std::to_string(r.bottom - r.top);
}

struct Found {
    std::wstring title;
    HWND hwnd = nullptr;
};

BOOL CALLBACK listWindow(HWND hwnd, LPARAM)
{
    if (!::IsWindowVisible(hwnd))
        return TRUE;
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    out("window " + handleText(hwnd) + " " + std::to_string(pid) + " " + (::IsWindowEnabled(hwnd) ? "1 " : "0 ") +
        handleText(::GetWindow(hwnd, GW_OWNER)) + " " + rectText(r) + " " +
        oneLine(classOf(hwnd)) + "|" + oneLine(textOf(hwnd)));
    return TRUE;
}

BOOL CALLBACK findWindow(HWND hwnd, LPARAM data)
{
    auto* found = reinterpret_cast<Found*>(data);
    if (::IsWindowVisible(hwnd) && textOf(hwnd) == found->title) {
        found->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK listControl(HWND hwnd, LPARAM top)
{
    // The window's own controls; not the parts of a control (a combo box's
    // field, which has id 1001 too).
    if (::GetParent(hwnd) != reinterpret_cast<HWND>(top))
        return TRUE;
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    const std::wstring cls = classOf(hwnd);
    int checked = 0;
    if (::lstrcmpiW(cls.c_str(), L"Button") == 0) {
        DWORD_PTR state = 0;
        ::SendMessageTimeoutW(hwnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        checked = state == BST_CHECKED ? 1 : 0;
    }
    out("control " + std::to_string(::GetDlgCtrlID(hwnd)) + " " + (::IsWindowEnabled(hwnd) ? "1" : "0") + " " +
        (::IsWindowVisible(hwnd) ? "1" : "0") + " " + std::to_string(checked) + " " + rectText(r) + " " +
        oneLine(cls) + "|" + oneLine(textOf(hwnd)));
    return TRUE;
}

}  // namespace

// The clipboard's device-independent bitmap as a BMP file: the file header,
// then the DIB as it is.
int saveClipboard(const wchar_t* path)
{
    if (!::OpenClipboard(nullptr))
        return 3;
    int status = 3;
    if (HANDLE data = ::GetClipboardData(CF_DIB)) {
        const SIZE_T size = ::GlobalSize(data);
        const auto* dib = static_cast<const BYTE*>(::GlobalLock(data));
        if (dib && size >= sizeof(BITMAPINFOHEADER)) {
            const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
            DWORD colours = header->biClrUsed;
            if (!colours && header->biBitCount <= 8)
                colours = 1u << header->biBitCount;
            const DWORD masks = header->biCompression == BI_BITFIELDS ? 12 : 0;
            BITMAPFILEHEADER file{};
            file.bfType = 0x4D42;  // "BM"
            file.bfSize = DWORD(sizeof file + size);
            file.bfOffBits = DWORD(sizeof file + header->biSize + masks + colours * sizeof(RGBQUAD));
            if (FILE* out = _wfopen(path, L"wb")) {
                const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(dib, size, 1, out) == 1;
                if (std::fclose(out) == 0 && written) {
                    ::out("dib " + std::to_string(header->biWidth) + " " + std::to_string(header->biHeight) + " " +
                          std::to_string(header->biBitCount));
                    status = 0;
                }
            }
        }
        if (dib)
            ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    return status;
}

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring what = argc > 1 ? argv[1] : L"";
    if (what == L"windows") {
        ::EnumWindows(listWindow, 0);
        return 0;
    }
    if ((what == L"controls" || what == L"focus") && argc > 2) {
        Found found{argv[2]};
        ::EnumWindows(findWindow, reinterpret_cast<LPARAM>(&found));
        if (!found.hwnd) {
            std::fprintf(stderr, "no visible window titled \"%s\"\n", oneLine(found.title).c_str());
            return 3;
        }
        if (what == L"focus") {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            const DWORD thread = ::GetWindowThreadProcessId(found.hwnd, nullptr);
            if (::GetGUIThreadInfo(thread, &info) && info.hwndFocus)
                out("focus " + std::to_string(::GetDlgCtrlID(info.hwndFocus)));
            else
                out("focus none");
            return 0;
        }
        RECT client{};
        ::GetClientRect(found.hwnd, &client);
        POINT origin{0, 0};
        ::ClientToScreen(found.hwnd, &origin);
        ::OffsetRect(&client, origin.x, origin.y);
        out("client " + rectText(client));
        ::EnumChildWindows(found.hwnd, listControl, reinterpret_cast<LPARAM>(found.hwnd));
        return 0;
    }
    if (what == L"clipboard" && argc > 2)
        return saveClipboard(argv[2]);
    std::fputs("usage: tavrin-window-probe windows | controls TITLE | focus TITLE | clipboard FILE.bmp\n", stderr);
    return 2;
}
