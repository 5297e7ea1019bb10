// Windows: the bytes go to a temporary file in the target's folder, which
// then takes the name in one step with MoveFileExW: replacing the old file
// (MOVEFILE_REPLACE_EXISTING), or, for a name that must be new, only while
// nothing has that name (without it, the move fails when the name is taken).
// Every file is opened once with CreateFileW and that handle is asked what
// it is (GetFileType, its attributes), so a pipe, device or folder is
// refused, never written through or waited on. A file with other hard links
// is written in place, its old bytes kept to put back if that fails.
#include "export/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "export/texts.h"
#include "serial/system_error.h"

namespace tavrin {
namespace {

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

QString systemReason(DWORD error)
{
    return QString::fromStdString(systemErrorText(int(error)));
}

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A name as the user reads it in a message: a very long one is cut short.
QString shown(const QString& path)
{
    constexpr qsizetype kLongest = 120;
    return path.size() <= kLongest ? path : path.left(kLongest / 2) + QStringLiteral("...") + path.right(kLongest / 2);
}

std::wstring wide(const QString& path)
{
    return QFileInfo(path).absoluteFilePath().replace(u'/', u'\\').toStdWString();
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
Handle openExisting(const QString& path, DWORD access)
{
    return Handle(::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// What an open handle is, when it is no regular file; empty for one.
QString kindOf(HANDLE h, BY_HANDLE_FILE_INFORMATION* info)
{
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: return QStringLiteral("a named pipe");
    case FILE_TYPE_CHAR: return QStringLiteral("a device");
    default: return QStringLiteral("a special file");
    }
    BY_HANDLE_FILE_INFORMATION local{};
    BY_HANDLE_FILE_INFORMATION& i = info ? *info : local;
    if (!::GetFileInformationByHandle(h, &i))
        return QStringLiteral("a special file");
    if (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("a folder");
    return {};
}

bool writeAll(HANDLE h, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        if (!::WriteFile(h, bytes.constData() + done, want, &n, nullptr))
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
QString writeTemporary(const QString& path, const QByteArray& bytes, DWORD* err)
{
    const QFileInfo info(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            info.dir().filePath(QStringLiteral(".%1.%2.tmp")
                                    .arg(info.fileName())
                                    .arg(qulonglong(QRandomGenerator::global()->generate()), 8, 16, QChar(u'0')));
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
bool writeInPlace(const QByteArray& bytes, const QByteArray& old, const QString& path, QString* error)
{
    Handle file(::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(::GetLastError())));
    if (!writeAll(file.get(), bytes) || !::SetEndOfFile(file.get())) {
        const DWORD err = ::GetLastError();
        ::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
        if (writeAll(file.get(), old))
            ::SetEndOfFile(file.get());
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(err)));
    }
    return true;
}

}  // namespace

bool saveFileBytes(const QByteArray& bytes, const QString& path, QString* error, const CancelSignal* cancel)
{
    bool inPlace = false;
    if (Handle old = openExisting(path, 0)) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (const QString kind = kindOf(old.get(), &info); !kind.isEmpty())
            return failWith(error, qs(text::kNotARegularFile).arg(shown(path), kind));
        // Replacing a file with other hard links would leave them on the
        // old bytes.
        inPlace = info.nNumberOfLinks > 1;
    } else if (const DWORD err = ::GetLastError(); err != ERROR_FILE_NOT_FOUND) {
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(err)));
    }
    if (inPlace) {
        QString reason;
        const std::optional<QByteArray> old = readRegularFile(path, std::numeric_limits<int>::max() - 1, &reason);
        if (!old)
            return failWith(error, qs(text::kCouldNotSave).arg(shown(path), reason));
        if (cancel && cancel->triggered())
            return failWith(error, qs(text::kSaveInterrupted).arg(shown(path)));
        return writeInPlace(bytes, *old, path, error);
    }
    DWORD err = 0;
    const QString temp = writeTemporary(path, bytes, &err);
    if (temp.isEmpty())
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(err)));
    if (cancel && cancel->triggered()) {
        ::DeleteFileW(wide(temp).c_str());
        return failWith(error, qs(text::kSaveInterrupted).arg(shown(path)));
    }
    if (!::MoveFileExW(wide(temp).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = ::GetLastError();
        ::DeleteFileW(wide(temp).c_str());
        return failWith(error, qs(text::kCouldNotSave).arg(shown(path), systemReason(err)));
    }
    return true;
}

std::optional<QString> saveNewFileBytes(const QByteArray& bytes, const std::function<QString(int attempt)>& nameFor,
                                        QString* error, const CancelSignal* cancel)
{
    const QString first = nameFor(1);
    DWORD err = 0;
    const QString temp = writeTemporary(first, bytes, &err);
    if (temp.isEmpty()) {
        failWith(error, qs(text::kCouldNotSave).arg(shown(first), systemReason(err)));
        return std::nullopt;
    }
    const auto giveUp = [&](const QString& text) -> std::optional<QString> {
        ::DeleteFileW(wide(temp).c_str());
        failWith(error, text);
        return std::nullopt;
    };
    if (cancel && cancel->triggered())
        return giveUp(qs(text::kSaveInterrupted).arg(shown(first)));
    constexpr int kMostAttempts = 10000;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const QString name = attempt == 1 ? first : nameFor(attempt);
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name
        // is taken: the name is claimed in one step.
        if (::MoveFileExW(wide(temp).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH))
            return name;
        err = ::GetLastError();
        if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS)
            return giveUp(qs(text::kCouldNotSave).arg(shown(name), systemReason(err)));
    }
    return giveUp(qs(text::kCouldNotSave).arg(shown(first), systemReason(ERROR_FILE_EXISTS)));
}

QString outputNameProblem(const QString& path)
{
    if (Handle file = openExisting(path, 0)) {
        if (const QString kind = kindOf(file.get(), nullptr); !kind.isEmpty())
            return qs(text::kNotARegularFile).arg(shown(path), kind);
        return {};
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND)
        return qs(text::kCannotWrite).arg(shown(path), systemReason(err));
    // A new name: its folder must be there.
    const DWORD folder = ::GetFileAttributesW(wide(QFileInfo(path).path()).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES)
        return qs(text::kCannotWrite).arg(shown(path), systemReason(::GetLastError()));
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY))
        return qs(text::kCannotWrite).arg(shown(path), systemReason(ERROR_DIRECTORY));
    return {};
}

bool sameFile(const QString& a, const QString& b)
{
    if (a == b || QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), Qt::CaseInsensitive) == 0)
        return true;
    // Two names of one file (hard links): the same volume and file index.
    Handle fa = openExisting(a, 0), fb = openExisting(b, 0);
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return fa && fb && ::GetFileInformationByHandle(fa.get(), &ia) && ::GetFileInformationByHandle(fb.get(), &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* reason)
{
    Handle file = openExisting(path, GENERIC_READ);
    if (!file) {
        if (reason)
            *reason = systemReason(::GetLastError());
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (const QString kind = kindOf(file.get(), &info); !kind.isEmpty()) {
        if (reason)
            *reason = qs(text::kIsNotAFile).arg(kind);
        return std::nullopt;
    }
    const qint64 size = qint64((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    QByteArray bytes(qsizetype(std::min(size, maxBytes) + 1), '\0');
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
        }
        DWORD n = 0;
        const DWORD want = DWORD(std::min<qsizetype>(bytes.size() - got, 1 << 30));
        if (!::ReadFile(file.get(), bytes.data() + got, want, &n, nullptr)) {
            if (reason)
                *reason = systemReason(::GetLastError());
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

}  // namespace tavrin
