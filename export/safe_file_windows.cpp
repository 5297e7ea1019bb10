// Windows: the bytes go to a temporary file in the target's folder, which
// then takes the name in one step with MoveFileExW: replacing the old file
// (MOVEFILE_REPLACE_EXISTING), or, for a name that must be new, only while
// nothing has that name (without it, the move fails when the name is taken).
// Every file is opened once with CreateFileW and that handle is asked what
// it is (GetFileType, its attributes), so a pipe, device or folder is
// refused, never written through or waited on. A file with other hard links
// is written in place, its old bytes kept to put back if that fails.
// Names arrive as UTF-8 and reach the system as UTF-16, never through the
// ANSI code page.
#include "export/safe_file.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>

#include "base/text_format.h"
#include "export/path_parts.h"
#include "export/texts.h"
#include "serial/system_error.h"

namespace tavrin {
namespace {

std::string systemReason(DWORD error)
{
    return systemErrorText(int(error));
}

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// UTF-8 to UTF-16, as the system's W functions take names.
std::wstring utf16(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(std::max(n, 0)), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// A name for the system: absolute, with backslashes.
std::wstring wide(const std::string& path)
{
    std::wstring name = utf16(path);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return name;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n)
        return name;
    full.resize(written);
    return full;
}

// A handle that closes itself.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle()
    {
        if (*this)
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

private:
    HANDLE h_;
};

// Opens `path` as it is, without waiting and without changing it: for
// reading, or only to look at it (access 0). Folders open too, so they can
// be named.
Handle openExisting(const std::string& path, DWORD access)
{
    return Handle(::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// What an open handle is, when it is no regular file; empty for one.
std::string kindOf(HANDLE h, BY_HANDLE_FILE_INFORMATION* info)
{
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return "a named pipe";
    case FILE_TYPE_CHAR: return "a device";
    default: return "a special file";
    }
    BY_HANDLE_FILE_INFORMATION local{};
    BY_HANDLE_FILE_INFORMATION& i = info ? *info : local;
    if (!::GetFileInformationByHandle(h, &i))
        return "a special file";
    if (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "a folder";
    return {};
}

// Every byte, then the flush: each checked.
bool writeAll(HANDLE h, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 30));
        if (!::WriteFile(h, bytes.data() + done, want, &n, nullptr))
            return false;
        if (n == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += n;
    }
    return ::FlushFileBuffers(h) != 0;
}

// A new file beside `path`, under a random name, holding `bytes`. Empty
// with the error in `err` when it could not be made or written (and then
// it is gone again).
std::string writeTemporary(const std::string& path, std::span<const std::uint8_t> bytes, DWORD* err)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    const PathParts parts = splitPath(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            parts.folder + '/' + "." + parts.name + "." + hexDigits(std::uint32_t(generator()), 8) + ".tmp";
        Handle file(
            ::CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            *err = ::GetLastError();
            if (*err == ERROR_FILE_EXISTS || *err == ERROR_ALREADY_EXISTS)
                continue;
            return {};
        }
        if (!writeAll(file.get(), bytes)) {
            *err = ::GetLastError();
            ::CloseHandle(file.get());
            ::DeleteFileW(wide(name).c_str());
            return {};
        }
        return name;
    }
    return {};
}

// Writes `bytes` over the file itself; puts `old` back when that fails.
bool writeInPlace(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> old, const std::string& path,
                  std::string* error)
{
    Handle file(::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(::GetLastError())));
    if (!writeAll(file.get(), bytes) || !::SetEndOfFile(file.get())) {
        const DWORD err = ::GetLastError();
        ::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
        if (writeAll(file.get(), old))
            ::SetEndOfFile(file.get());
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(err)));
    }
    return true;
}

}  // namespace

bool saveFileBytes(std::span<const std::uint8_t> bytes, const std::string& path, std::string* error,
                   const CancelSignal* cancel)
{
    bool inPlace = false;
    if (Handle old = openExisting(path, 0)) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (const std::string kind = kindOf(old.get(), &info); !kind.empty())
            return failWith(error, fillText(text::kNotARegularFile, shownPath(path), kind));
        // Replacing a file with other hard links would leave them on the
        // old bytes.
        inPlace = info.nNumberOfLinks > 1;
    } else if (const DWORD err = ::GetLastError(); err != ERROR_FILE_NOT_FOUND) {
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(err)));
    }
    if (inPlace) {
        std::string reason;
        const std::optional<std::vector<std::uint8_t>> old =
            readRegularFile(path, std::numeric_limits<int>::max() - 1, &reason);
        if (!old)
            return failWith(error, fillText(text::kCouldNotSave, shownPath(path), reason));
        if (cancel && cancel->triggered())
            return failWith(error, fillText(text::kSaveInterrupted, shownPath(path)));
        return writeInPlace(bytes, *old, path, error);
    }
    DWORD err = 0;
    const std::string temp = writeTemporary(path, bytes, &err);
    if (temp.empty())
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(err)));
    if (cancel && cancel->triggered()) {
        ::DeleteFileW(wide(temp).c_str());
        return failWith(error, fillText(text::kSaveInterrupted, shownPath(path)));
    }
    if (!::MoveFileExW(wide(temp).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = ::GetLastError();
        ::DeleteFileW(wide(temp).c_str());
        return failWith(error, fillText(text::kCouldNotSave, shownPath(path), systemReason(err)));
    }
    return true;
}

// The bytes wait here and are written by commit(): Windows has no file
// without a name to write ahead, and a named temporary file would be left
// behind by a process that is ended before it can delete it.
struct StagedFile::State {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

StagedFile::StagedFile() = default;
StagedFile::StagedFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

StagedFile stageFileBytes(std::span<const std::uint8_t> bytes, const std::string& path, std::string*)
{
    return StagedFile(std::make_unique<StagedFile::State>(
        StagedFile::State{path, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}));
}

bool StagedFile::commit(std::string* error, const CancelSignal* cancel)
{
    if (!state_)
        return failWith(error, "nothing was staged to be saved");
    const std::unique_ptr<State> s = std::move(state_);
    return saveFileBytes(s->bytes, s->path, error, cancel);
}

std::optional<std::string> saveNewFileBytes(std::span<const std::uint8_t> bytes,
                                            const std::function<std::string(int attempt)>& nameFor, std::string* error,
                                            const CancelSignal* cancel)
{
    const std::string first = nameFor(1);
    DWORD err = 0;
    const std::string temp = writeTemporary(first, bytes, &err);
    if (temp.empty()) {
        // Named by its folder: `first` may be another file's already.
        failWith(error, fillText(text::kCouldNotSaveNew, shownPath(splitPath(first).folder), systemReason(err)));
        return std::nullopt;
    }
    const auto giveUp = [&](std::string text) -> std::optional<std::string> {
        ::DeleteFileW(wide(temp).c_str());
        failWith(error, std::move(text));
        return std::nullopt;
    };
    if (cancel && cancel->triggered())
        return giveUp(fillText(text::kSaveInterrupted, shownPath(first)));
    constexpr int kMostAttempts = 10000;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const std::string name = attempt == 1 ? first : nameFor(attempt);
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name
        // is taken: the name is claimed in one step.
        if (::MoveFileExW(wide(temp).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH))
            return name;
        err = ::GetLastError();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS)
            return giveUp(fillText(text::kCouldNotSave, shownPath(name), systemReason(err)));
    }
    return giveUp(fillText(text::kCouldNotSave, shownPath(first), systemReason(ERROR_FILE_EXISTS)));
}

std::string outputNameProblem(const std::string& path)
{
    if (Handle file = openExisting(path, 0)) {
        if (const std::string kind = kindOf(file.get(), nullptr); !kind.empty())
            return fillText(text::kNotARegularFile, shownPath(path), kind);
        return {};
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND)
        return fillText(text::kCannotWrite, shownPath(path), systemReason(err));
    // A new name: its folder must be there.
    const DWORD folder = ::GetFileAttributesW(wide(splitPath(path).folder).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES)
        return fillText(text::kCannotWrite, shownPath(path), systemReason(::GetLastError()));
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY))
        return fillText(text::kCannotWrite, shownPath(path), systemReason(ERROR_DIRECTORY));
    return {};
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    // One name spelt two ways: the file system ignores letter case.
    const std::wstring wa = wide(a), wb = wide(b);
    if (::CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL)
        return true;
    // Two names of one file (hard links): the same volume and file index.
    Handle fa = openExisting(a, 0), fb = openExisting(b, 0);
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return fa && fb && ::GetFileInformationByHandle(fa.get(), &ia) && ::GetFileInformationByHandle(fb.get(), &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::int64_t maxBytes,
                                                         std::string* reason)
{
    Handle file = openExisting(path, GENERIC_READ);
    if (!file) {
        if (reason)
            *reason = systemReason(::GetLastError());
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (const std::string kind = kindOf(file.get(), &info); !kind.empty()) {
        if (reason)
            *reason = fillText(text::kIsNotAFile, kind);
        return std::nullopt;
    }
    const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const auto most = std::uint64_t(std::max<std::int64_t>(maxBytes, 0));
    std::vector<std::uint8_t> bytes(std::size_t(std::min(size, most) + 1));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > most)
                break;
            bytes.resize(std::size_t(std::min<std::uint64_t>(bytes.size() * 2, most + 1)));
        }
        DWORD n = 0;
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - got, std::size_t(1) << 30));
        if (!::ReadFile(file.get(), bytes.data() + got, want, &n, nullptr)) {
            if (reason)
                *reason = systemReason(::GetLastError());
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace tavrin
