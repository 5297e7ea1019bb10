/*
 * Asks for a path with the system's Save As and Open dialogs, converting between UTF-8 and the
 * wide strings that those take. filterList() turns filter descriptions into the dialog's list of
 * zero-terminated pairs, and filtersFromText() makes such descriptions from one line of text.
 * OPENFILENAMEW holds bare pointers, so the strings behind it are locals that live until the
 * dialog has returned. After a save, the index of the chosen type decides which extension a bare
 * name gets.
 */
#include "win32/file_dialogs.h"

#include <commdlg.h>

#include <algorithm>

#include "win32/win_text.h"

namespace tavrin::win32 {
namespace {

// Room for a long path chosen in the dialog.
constexpr std::size_t kPathBuffer = 32768;

// Folders may come with forward slashes, while the dialogs expect backslashes in the initial
// folder.
std::wstring nativeFolder(const std::string& folder)
{
    std::wstring w = wide(folder);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    return w;
}

// A name the person typed without an extension gets the chosen type's, or
// the request's default where that type has none ("All Files"). Done here,
// not by the dialog, whose default extension would not follow the type.
std::string withFilterExtension(std::string path, const SaveRequest& request, DWORD filterIndex)
{
    std::string extension = request.defaultExtension;
    // The dialog counts its types from 1, so index 2 means filters[1]; 0 or an index past the list
    // keeps the default extension.
    if (filterIndex >= 1 && filterIndex <= request.filters.size() && !request.filters[filterIndex - 1].extension.empty())
        extension = request.filters[filterIndex - 1].extension;
    if (extension.empty())
        return path;
    // A dot counts only after the last separator: with png, `C:\a.b\shot` becomes
    // `C:\a.b\shot.png`, while `shot.v2` stays as it is.
    const std::size_t slash = path.find_last_of("\\/");
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path;  // it has one
    return path + "." + extension;
}

}  // namespace

std::wstring filterList(const std::vector<FileFilter>& filters)
{
    // The zeros are real characters inside the string. Copying it through a plain pointer would
    // stop at the first one, after the first label.
    std::wstring list;
    for (const FileFilter& f : filters) {
        list += wide(f.label);
        list += L'\0';
        std::string patterns;
        for (const std::string& p : f.patterns)
            patterns += (patterns.empty() ? "" : ";") + p;
        // An empty pattern string would put two zeros in a row, which ends the list for the
        // dialog, so a type without patterns matches all files.
        list += wide(patterns.empty() ? std::string("*.*") : patterns);
        list += L'\0';
    }
    list += L'\0';
    return list;
}

// `Profiles (*.ini *.cfg);;All Files (*)` gives two filters, the first with the patterns `*.ini`
// and `*.cfg`. The labels keep their parentheses, and the extensions are left empty.
std::vector<FileFilter> filtersFromText(const std::string& text)
{
    std::vector<FileFilter> filters;
    std::size_t start = 0;
    while (start <= text.size()) {
        // For the last piece find() gives npos, which min() turns into the text's end; start then
        // goes past the size and the loop ends.
        const std::size_t end = std::min(text.find(";;", start), text.size());
        const std::string label = text.substr(start, end - start);
        FileFilter filter{label, {}, {}};
        const std::size_t open = label.rfind('('), close = label.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            const std::string inside = label.substr(open + 1, close - open - 1);
            std::size_t at = 0;
            while (at < inside.size()) {
                const std::size_t space = std::min(inside.find(' ', at), inside.size());
                // Equal positions mean a leading or doubled space, which must not add an empty
                // pattern.
                if (space > at)
                    filter.patterns.push_back(inside.substr(at, space - at));
                at = space + 1;
            }
        }
        if (!label.empty())
            filters.push_back(filter);
        start = end + 2;
    }
    return filters;
}

std::optional<std::string> askSavePath(HWND owner, const SaveRequest& request)
{
    std::vector<wchar_t> file(kPathBuffer, L'\0');
    const std::wstring name = wide(request.fileName);
    // A name too long is cut one short of the buffer, so the terminating zero stays. The dialog
    // starts with this name and writes the chosen path over it.
    std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
    const std::wstring filters = filterList(request.filters);
    const std::wstring title = wide(request.title);
    const std::wstring folder = nativeFolder(request.folder);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // No question before a file is replaced: saving over the last capture is
    // what people do.
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING;
    if (!::GetSaveFileNameW(&ofn))
        return std::nullopt;
    if (request.filterChosen)
        *request.filterChosen = ofn.nFilterIndex >= 1 ? std::size_t(ofn.nFilterIndex - 1) : 0;
    return withFilterExtension(utf8(file.data()), request, ofn.nFilterIndex);
}

std::optional<std::string> askOpenPath(HWND owner, const std::string& title, const std::vector<FileFilter>& filters,
                                       const std::string& folder)
{
    std::vector<wchar_t> file(kPathBuffer, L'\0');
    const std::wstring list = filterList(filters);
    const std::wstring caption = wide(title);
    const std::wstring initial = nativeFolder(folder);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = list.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    ofn.lpstrTitle = caption.c_str();
    // Unlike a save, opening needs a file that is there, so the dialog itself refuses a name that
    // does not exist.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                OFN_ENABLESIZING;
    if (!::GetOpenFileNameW(&ofn))
        return std::nullopt;
    return utf8(file.data());
}

}  // namespace tavrin::win32
