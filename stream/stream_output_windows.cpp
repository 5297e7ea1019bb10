// Windows: a handle, opened once with CreateFileW and asked what it is
// (GetFileType, its attributes). A write to a pipe waits inside WriteFile
// for as long as the reader likes, so the writing thread writes a megabyte
// at a time and looks between pieces at whether to give up; the stream
// leaves a thread that never comes back to end with the process.
#include "stream/stream_output.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "base/text_format.h"
#include "base/utf8.h"
#include "stream/texts.h"

namespace tavrin {
namespace {

std::string systemWords(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length > 0 && text ? utf8FromWide(std::wstring_view(text, length)) : std::string();
    if (text)
        ::LocalFree(text);
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "system error " + std::to_string(code) : words;
}

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// A name that Windows takes as a device wherever it stands (CON, NUL,
// COM1, LPT1, ...: "COM1.mkv" too), or one in the device namespace other
// than a named pipe's (which the caller has told apart). Opening such a name could change the device (a
// serial port's lines), so it is refused by its name alone.
bool namesDevice(const std::wstring& name)
{
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    if (lower.starts_with(L"\\\\.\\"))
        return true;
    if (lower.starts_with(L"\\\\?\\"))
        lower = lower.substr(4);  // a long name: its last part is looked at as any other's
    const std::size_t slash = lower.find_last_of(L"\\:");
    std::wstring last = slash == std::wstring::npos ? lower : lower.substr(slash + 1);
    last = last.substr(0, last.find(L'.'));
    while (!last.empty() && last.back() == L' ')
        last.pop_back();
    if (last == L"con" || last == L"prn" || last == L"aux" || last == L"nul" || last == L"conin$" || last == L"conout$")
        return true;
    return last.size() == 4 && (last.starts_with(L"com") || last.starts_with(L"lpt")) && last[3] >= L'0' &&
           last[3] <= L'9';
}

// Which file a handle holds: its volume and its index there.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0, indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool identify(HANDLE h, FileIdentity* id, ULONGLONG* size = nullptr)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (size)
        *size = (ULONGLONG(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

// A file on a disk opened by its name: emptied at the first write, and,
// when this run made it, removed again at the end if it took nothing.
struct NamedFile {
    std::wstring name;
    bool made = false;  // claimed by this run (CREATE_NEW), with the right to delete it
    FileIdentity id;
};

class HandleOutput final : public StreamOutput {
public:
    HandleOutput(HANDLE h, bool own, bool disk, std::string shown, std::optional<NamedFile> file = {})
        : h_(h), own_(own), disk_(disk), shown_(std::move(shown)), file_(std::move(file))
    {
    }
    ~HandleOutput() override
    {
        if (h_ == INVALID_HANDLE_VALUE)
            return;
        removeIfUnused();
        closeOwn();
    }

    bool write(std::span<const std::uint8_t> bytes, const std::atomic<bool>& giveUp, std::string* reason) override
    {
        // The file is emptied only now, just before the stream's first
        // bytes: a run that writes none leaves what was there. (Touched
        // once tried: a failed SetEndOfFile may still have changed it.)
        const bool first = !touched_;
        touched_ = true;
        if (file_ && first) {
            LARGE_INTEGER start{};
            if (!::SetFilePointerEx(h_, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(h_))
                return failWith(reason, systemWords(::GetLastError()));
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (giveUp.load())
                return failWith(reason, text::kStreamGaveUp);
            const DWORD want = DWORD(std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 20));
            DWORD n = 0;
            if (!::WriteFile(h_, bytes.data() + done, want, &n, nullptr)) {
                const DWORD err = ::GetLastError();
                if (err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA)
                    return failWith(reason, fillText(text::kStreamReaderGone, systemWords(err)));
                return failWith(reason, systemWords(err));
            }
            if (n == 0)
                return failWith(reason, systemWords(ERROR_WRITE_FAULT));
            done += n;
        }
        return true;
    }

    bool close(std::string* reason) override
    {
        if (h_ == INVALID_HANDLE_VALUE)
            return true;
        if (removeIfUnused()) {
            closeOwn();
            return true;
        }
        if (disk_ && touched_ && !::FlushFileBuffers(h_)) {
            const DWORD err = ::GetLastError();
            closeOwn();
            return failWith(reason, systemWords(err));
        }
        if (!closeOwn())
            return failWith(reason, systemWords(::GetLastError()));
        return true;
    }

    LeftBehind leftBehind(std::string* reason) const override
    {
        if (left_ == LeftBehind::EmptyFile && reason)
            *reason = removeFailure_;
        return left_;
    }

    const std::string& shownName() const override { return shown_; }

private:
    // A file this run made that is still empty, and still the one at its
    // name, is marked to be deleted when the handle closes (by the handle:
    // never another file that took its name): true then, or when marking
    // it failed, which leftBehind() says.
    bool removeIfUnused()
    {
        if (!file_)
            return false;
        if (!file_->made) {
            if (!touched_)
                left_ = LeftBehind::FileAsItWas;
            return false;
        }
        FileIdentity held, named;
        ULONGLONG size = 0;
        if (!identify(h_, &held, &size) || size != 0 || !(held == file_->id))
            return false;
        // What the name leads to now: renamed or replaced since, it is no
        // longer this run's to remove.
        const HANDLE look = ::CreateFileW(file_->name.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (look == INVALID_HANDLE_VALUE)
            return false;
        const bool same = identify(look, &named) && named == held;
        ::CloseHandle(look);
        if (!same)
            return false;
        FILE_DISPOSITION_INFO gone{TRUE};
        if (::SetFileInformationByHandle(h_, FileDispositionInfo, &gone, sizeof gone)) {
            left_ = LeftBehind::NoFile;
        } else {
            left_ = LeftBehind::EmptyFile;
            removeFailure_ = systemWords(::GetLastError());
        }
        return true;
    }

    bool closeOwn()
    {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return !own_ || ::CloseHandle(h);
    }

    HANDLE h_;
    bool own_;
    bool disk_;
    bool touched_ = false;  // a write was tried (on the writing thread; read once it has ended)
    std::string shown_;
    std::optional<NamedFile> file_;
    LeftBehind left_ = LeftBehind::Stream;
    std::string removeFailure_;
};

std::unique_ptr<StreamOutput> openStandardOutput(std::string* error)
{
    const std::string shown = text::kStreamStandardOutput;
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(1));
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        failWith(error, fillText(text::kStreamCannotOpen, shown, systemWords(ERROR_INVALID_HANDLE)));
        return nullptr;
    }
    const DWORD type = ::GetFileType(h);
    DWORD mode = 0;
    if (type == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode)) {
        failWith(error, text::kStreamTerminal);
        return nullptr;
    }
    return std::make_unique<HandleOutput>(h, false, type == FILE_TYPE_DISK, shown);
}

}  // namespace

std::unique_ptr<StreamOutput> StreamOutput::open(const std::string& path, std::string* error, bool /*waitForReader*/)
{
    if (path.empty()) {
        failWith(error, text::kStreamNoName);
        return nullptr;
    }
    if (path == "-")
        return openStandardOutput(error);
    std::wstring name = wideFromUtf8(path);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    const bool pipe = name.size() > 9 && std::equal(name.begin(), name.begin() + 9, L"\\\\.\\pipe\\",
                                                    [](wchar_t a, wchar_t b) { return std::towlower(a) == b; });
    if (!pipe && namesDevice(name)) {
        failWith(error, fillText(text::kStreamNotAFile, path, "a device"));
        return nullptr;
    }
    if (!pipe) {
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            failWith(error, fillText(text::kStreamNotAFile, path, "a folder"));
            return nullptr;
        }
    }
    // A new file is claimed (CREATE_NEW: this run made it, and may delete
    // it again); one that is there is opened as it is, nothing emptied yet.
    // A name removed between the two opens is claimed again.
    bool made = false;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = ERROR_SUCCESS;
    if (pipe) {
        h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        err = ::GetLastError();
    } else {
        for (int attempt = 0; attempt < 3; ++attempt) {
            h = ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                made = true;
                break;
            }
            err = ::GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
                break;
            h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            err = ::GetLastError();
            if (h != INVALID_HANDLE_VALUE || err != ERROR_FILE_NOT_FOUND)
                break;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        failWith(error, fillText(text::kStreamCannotOpen, path, systemWords(err)));
        return nullptr;
    }
    auto refuse = [&](const char* kind) -> std::unique_ptr<StreamOutput> {
        ::CloseHandle(h);
        failWith(error, fillText(text::kStreamNotAFile, path, kind));
        return nullptr;
    };
    const DWORD type = ::GetFileType(h);
    if (pipe)
        return type == FILE_TYPE_PIPE ? std::make_unique<HandleOutput>(h, true, false, path) : refuse("no named pipe");
    if (type == FILE_TYPE_PIPE)
        return refuse("a named pipe");
    if (type != FILE_TYPE_DISK)
        return refuse("a device");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse("a folder");
    // A file: emptied at the first write, not now.
    const FileIdentity id{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return std::make_unique<HandleOutput>(h, true, true, path, NamedFile{name, made, id});
}

void prepareWritingThread() {}

}  // namespace tavrin
