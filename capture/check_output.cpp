#include "capture/check_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

#include "capture/check_texts.h"
#include "capture/screen_format.h"
#include "capture/texts.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

QString qs(const char* t)
{
    return QString::fromLatin1(t);
}

QString number(std::uint64_t n)
{
    return QString::fromStdString(withThousandsSeparators(n));
}

// "screen.first-byte" -> "first byte"
QString label(const QString& id)
{
    QString name = id.section(u'.', 1);
    return name.replace(u'-', u' ');
}

// Wraps `text` to lines of at most `width` characters after `indent`.
QString wrapped(const QString& text, int indent, int width)
{
    QString out, line;
    const QString pad(indent, u' ');
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            out += pad + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += pad + line + u'\n';
    return out;
}

QJsonValue optional(const std::optional<double>& v, int decimals)
{
    if (!v)
        return QJsonValue::Null;
    const double scale = decimals == 0 ? 1.0 : decimals == 1 ? 10.0 : 1000.0;
    return std::round(*v * scale) / scale;
}

QJsonObject figures(const AnswerFigures& f, bool screen)
{
    QJsonObject o{
        {"asked", f.asked},
        {"due", qint64(f.due)},
        {"arrived", qint64(f.arrived)},
        {"firstByteMs", optional(f.firstByteMs, 3)},
        {"bytesPerSecond", optional(f.bytesPerSecond, 0)},
        {"longestGapMs", optional(f.longestGapMs, 3)},
        {"longestGapBefore", f.longestGapMs ? QJsonValue(qint64(f.longestGapBefore)) : QJsonValue::Null},
        {"extraBytes", qint64(f.extraBytes)},
        {"lateBytes", qint64(f.lateBytes)},
    };
    QJsonArray pauses;
    for (const AnswerFigures::Pause& p : f.pauses) {
        QJsonObject pause{{"ms", optional(p.ms, 3)}, {"before", qint64(p.before)}, {"gaveUp", p.gaveUp}};
        if (screen) {
            pause["row"] = qint64(p.before / kScreenWidth);
            pause["column"] = qint64(p.before % kScreenWidth);
        }
        pauses.append(pause);
    }
    o["pauses"] = pauses;
    if (screen) {
        o["longestGapRow"] = f.longestGapMs ? QJsonValue(qint64(f.longestGapBefore / kScreenWidth)) : QJsonValue::Null;
        o["longestGapColumn"] =
            f.longestGapMs ? QJsonValue(qint64(f.longestGapBefore % kScreenWidth)) : QJsonValue::Null;
    }
    return o;
}

QJsonArray numbers(const std::vector<int>& values)
{
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

}  // namespace

QString exchangeEndWord(ExchangeEnd end)
{
    switch (end) {
    case ExchangeEnd::Complete: return QStringLiteral("complete");
    case ExchangeEnd::Short: return QStringLiteral("short");
    case ExchangeEnd::LineError: return QStringLiteral("line-error");
    case ExchangeEnd::HungUp: return QStringLiteral("hung-up");
    case ExchangeEnd::ReadFailed: return QStringLiteral("read-failed");
    case ExchangeEnd::RequestNotSent: return QStringLiteral("request-not-sent");
    case ExchangeEnd::TooLong: return QStringLiteral("too-long");
    case ExchangeEnd::Interrupted: return QStringLiteral("interrupted");
    case ExchangeEnd::DeadlinePassed: return QStringLiteral("deadline-passed");
    }
    return {};
}

QString checkText(const TargetCheck& check, const QString& port)
{
    constexpr int kVerdictWidth = 9, kLabelWidth = 13, kWidth = 100, kIndent = 2 + kVerdictWidth + kLabelWidth;
    const TargetProfile& p = vgaTarget();
    QString out =
        qs(text::kCheckHeading).arg(port, number(p.baudRate), number(std::uint64_t(p.bytesPerSecond()))) + u'\n';
    // A group whose checks were all skipped for one reason gets one line.
    auto skippedAlike = [&](std::size_t first) {
        const QString group = check.items[first].id.section(u'.', 0, 0);
        std::size_t n = 0;
        for (std::size_t i = first; i < check.items.size() && check.items[i].id.section(u'.', 0, 0) == group; ++i, ++n)
            if (check.items[i].verdict != Verdict::Skipped || check.items[i].finding != check.items[first].finding)
                return std::size_t(0);
        return n > 1 ? n : 0;
    };
    QString group;
    for (std::size_t i = 0; i < check.items.size(); ++i) {
        const CheckItem& item = check.items[i];
        const QString itemGroup = item.id.section(u'.', 0, 0);
        const bool newGroup = itemGroup != group;
        if (newGroup) {
            group = itemGroup;
            QString heading = group;
            if (group == qs(text::kScreenAnswer))
                heading += QStringLiteral(" (request 0x%1)").arg(kScreenRequest, 2, 16, QLatin1Char('0'));
            else if (group == qs(text::kPaletteAnswer))
                heading += QStringLiteral(" (request 0x%1)").arg(kPaletteRequest, 2, 16, QLatin1Char('0'));
            out += u'\n' + heading + u'\n';
            if (const std::size_t alike = skippedAlike(i)) {
                out += QStringLiteral("  %1%2%3\n")
                           .arg(verdictWord(Verdict::Skipped).leftJustified(kVerdictWidth),
                                qs(text::kCheckAllSkipped).leftJustified(kLabelWidth), item.finding);
                i += alike - 1;
                continue;
            }
        }
        const QString finding = wrapped(item.finding, kIndent, kWidth - kIndent).mid(kIndent);
        out += QStringLiteral("  %1%2%3")
                   .arg(verdictWord(item.verdict).leftJustified(kVerdictWidth),
                        label(item.id).leftJustified(kLabelWidth), finding);
        if (!item.cause.isEmpty())
            out += wrapped(item.cause, kIndent, kWidth - kIndent);
    }
    out += u'\n' +
           qs(text::kCheckVerdict)
               .arg(verdictWord(check.verdict()), QString::number(check.count(Verdict::Fault)),
                    QString::number(check.count(Verdict::Warning))) +
           u'\n';
    return out;
}

QByteArray checkJson(const TargetCheck& check, const QString& port)
{
    const TargetProfile& p = vgaTarget();
    QJsonArray items;
    for (const CheckItem& item : check.items) {
        QJsonObject o{{"id", item.id}, {"verdict", verdictWord(item.verdict)}, {"finding", item.finding}};
        if (!item.cause.isEmpty())
            o["cause"] = item.cause;
        items.append(o);
    }
    QJsonValue lineErrors = QJsonValue::Null;
    if (const auto& e = check.lineErrors)
        lineErrors = QJsonObject{{"frame", qint64(e->frame)},
                                 {"parity", qint64(e->parity)},
                                 {"overrun", qint64(e->overrun)},
                                 {"break", qint64(e->brk)}};
    const QJsonObject root{
        {"port", port},
        {"baud", qint64(p.baudRate)},
        {"lineBytesPerSecond", p.bytesPerSecond()},
        {"end", exchangeEndWord(check.end)},
        {"screen", figures(check.screen, true)},
        {"palette", figures(check.palette, false)},
        {"lineErrors", lineErrors},
        {"frame", QJsonObject{{"entriesUsed", qint64(check.paletteUse.entriesUsed.size())},
                              {"nonZeroFourthBytes", qint64(check.paletteUse.nonZeroFourth.size())},
                              {"blackEntriesUsed", numbers(check.paletteUse.blackEntriesUsed)}}},
        {"checks", items},
        {"verdict", verdictWord(check.verdict())},
        {"faults", check.count(Verdict::Fault)},
        {"warnings", check.count(Verdict::Warning)},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace tavrin
