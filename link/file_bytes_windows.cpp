// Windows: the file is opened once with CreateFileW (shared for reading, so
// another program may read it too), and that handle is asked what it is:
// GetFileType() tells a disk file from a pipe or a device, and the file's
// attributes a folder from a file.
#include "link/file_bytes.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/utf8.h"
#include "serial/system_error.h"

namespace tavrin {
namespace {

std::string systemReason(DWORD error)
{
    return systemErrorText(int(error));
}

}  // namespace

FileRead readProfileBytes(const std::string& path, std::int64_t maxBytes)
{
    FileRead r;
    // The path is UTF-8, never the ANSI code page.
    const std::wstring name = wideFromUtf8(path);
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so it is named as
    // one below instead of failing with "Access is denied".
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        r.problem = FileProblem::CannotOpen;
        r.reason = systemReason(::GetLastError());
        return r;
    }
    const auto fail = [&](FileProblem problem, const std::string& reason) {
        r.problem = problem;
        r.reason = reason;
        ::CloseHandle(file);
        return r;
    };
    switch (::GetFileType(file)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return fail(FileProblem::NotAFile, "a named pipe");
    case FILE_TYPE_CHAR: return fail(FileProblem::NotAFile, "a device");
    default: return fail(FileProblem::NotAFile, "a special file");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return fail(FileProblem::ReadFailed, systemReason(::GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(FileProblem::NotAFile, "a folder");
    r.size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    if (r.size > maxBytes)
        return fail(FileProblem::TooLarge, {});
    // One byte more than allowed, to see a file that grew since.
    r.bytes.resize(std::size_t(r.size) + 1);
    std::size_t got = 0;
    for (;;) {
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::size_t>(r.bytes.size() - got, std::size_t(1) << 30));
        if (!::ReadFile(file, r.bytes.data() + got, want, &n, nullptr))
            return fail(FileProblem::ReadFailed, systemReason(::GetLastError()));
        if (n == 0)
            break;
        got += n;
        if (std::int64_t(got) > maxBytes) {
            r.size = std::int64_t(got);
            return fail(FileProblem::TooLarge, {});
        }
        if (got == r.bytes.size())
            r.bytes.resize(std::min<std::size_t>(r.bytes.size() * 2, std::size_t(maxBytes) + 1));
    }
    ::CloseHandle(file);
    r.bytes.resize(got);
    r.size = std::int64_t(got);
    return r;
}

}  // namespace tavrin
