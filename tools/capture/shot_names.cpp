#include "tools/capture/shot_names.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "tools/capture/texts.h"

namespace tavrin {
namespace {

constexpr int kWidestCounter = 9;
constexpr char kFolderStem[] = "tavrin-";
constexpr char kFolderExtension[] = ".png";

bool fail(QString* error, const char* text, const QString& output)
{
    if (error)
        *error = QString::fromLatin1(text).arg(output);
    return false;
}

}  // namespace

std::optional<ShotNames> ShotNames::fromOutput(const QString& output, QString* error)
{
    ShotNames names;
    if (QFileInfo(output).isDir()) {
        names.folder_ = output;
        return names;
    }
    // One conversion: '%', flags '0' and '-', a width, 'd'. "%%" is a '%'.
    int counters = 0;
    QString* part = &names.prefix_;
    for (qsizetype i = 0; i < output.size(); ++i) {
        const QChar c = output[i];
        if (c != u'%') {
            part->append(c);
            continue;
        }
        if (i + 1 < output.size() && output[i + 1] == u'%') {
            part->append(u'%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool zero = false, left = false;
        for (; j < output.size() && (output[j] == u'0' || output[j] == u'-'); ++j)
            (output[j] == u'0' ? zero : left) = true;
        int width = 0;
        for (; j < output.size() && output[j].isDigit() && output[j].unicode() < 128; ++j)
            width = std::min(width * 10 + (output[j].unicode() - '0'), kWidestCounter + 1);  // never overflows
        if (j >= output.size() || output[j] != u'd' || width > kWidestCounter) {
            fail(error, text::kBadCounter, output);
            return std::nullopt;
        }
        if (++counters > 1) {
            fail(error, text::kTwoCounters, output);
            return std::nullopt;
        }
        names.zeroPadded_ = zero && !left;  // as printf: '-' wins over '0'
        names.leftAligned_ = left;
        names.width_ = width;
        part = &names.suffix_;
        i = j;
    }
    if (counters == 0) {
        fail(error, text::kNoCounter, output);
        return std::nullopt;
    }
    return names;
}

QString ShotNames::name(int number, const QDateTime& startedAt, int attempt) const
{
    if (!inFolder()) {
        QString digits = QString::number(number);
        if (digits.size() < width_) {
            const QString pad(width_ - digits.size(), zeroPadded_ ? u'0' : u' ');
            digits = leftAligned_ ? digits + pad : pad + digits;
        }
        return prefix_ + digits + suffix_;
    }
    const QString stem = QString::fromLatin1(kFolderStem) + startedAt.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString extension = QString::fromLatin1(kFolderExtension);
    return QDir(folder_).filePath(attempt <= 1 ? stem + extension : stem + u'-' + QString::number(attempt) + extension);
}

QString ShotNames::formatName() const
{
    return inFolder() ? QString::fromLatin1(kFolderExtension) : prefix_ + suffix_;
}

}  // namespace tavrin
