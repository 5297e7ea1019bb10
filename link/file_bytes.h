// Reading a small file whole, safely: opened once, by descriptor, without
// waiting (a FIFO or a device must not hang the program), checked to be a
// regular file with fstat on that descriptor, and read to its end.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavrin {

enum class FileProblem {
    None,
    CannotOpen,  // see `reason`
    NotAFile,    // a folder, a FIFO, a device, a socket: see `reason`
    TooLarge,    // more than the bytes allowed
    ReadFailed,  // see `reason`
};

struct FileRead {
    QByteArray bytes;
    FileProblem problem = FileProblem::None;
    QString reason;   // the system's words, or what the node is ("a folder")
    qint64 size = 0;  // the file's size as fstat saw it
};

// Reads the regular file at `path` if it holds at most `maxBytes`.
FileRead readProfileBytes(const QString& path, qint64 maxBytes);

}  // namespace tavrin
