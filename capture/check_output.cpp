#include "capture/check_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

#include "capture/check_texts.h"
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

QJsonObject figures(const AnswerFigures& f, bool screen, const TargetProfile& p)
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
    for (const AnswerFigures::Pause& pause_ : f.pauses) {
        QJsonObject pause{{"ms", optional(pause_.ms, 3)}, {"before", qint64(pause_.before)}, {"gaveUp", pause_.gaveUp}};
        if (screen) {
            const ScreenPlace at = screenPlaceOf(p, pause_.before);
            pause["row"] = qint64(at.row);
            pause["column"] = qint64(at.column);
        }
        pauses.append(pause);
    }
    o["pauses"] = pauses;
    if (screen) {
        const ScreenPlace at = screenPlaceOf(p, f.longestGapBefore);
        o["longestGapRow"] = f.longestGapMs ? QJsonValue(qint64(at.row)) : QJsonValue::Null;
        o["longestGapColumn"] = f.longestGapMs ? QJsonValue(qint64(at.column)) : QJsonValue::Null;
    }
    return o;
}

// "0x35", "0x2A 0x52".
QString requestWords(const std::vector<std::uint8_t>& request)
{
    QStringList bytes;
    for (std::uint8_t b : request)
        bytes << QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0'));
    return bytes.join(u' ');
}

QString screenHeading(const TargetProfile& p)
{
    QString h = p.streams() ? QStringLiteral(" (sent unasked")
                            : QStringLiteral(" (request %1").arg(requestWords(p.screenRequest));
    if (!p.sync.empty())
        h += QStringLiteral(", after the sync marker %1").arg(QString::fromStdString(hexBytesText(p.sync)));
    return h + u')';
}

QString lineText(const TargetProfile& p)
{
    return QString::fromStdString(withThousandsSeparators(p.baudRate) + " baud, " +
                                  std::string(lineFormatName(p.line)));
}

QJsonObject profileJson(const TargetProfile& p)
{
    return QJsonObject{
        {"name", QString::fromStdString(p.name)},
        {"size", QStringLiteral("%1x%2").arg(p.width).arg(p.height)},
        {"format", QLatin1String(pixelFormatName(p.format).data())},
        {"paletteFormat", QLatin1String(paletteFormatName(p.paletteFormat).data())},
        {"screenRequest", QString::fromStdString(hexBytesText(p.screenRequest))},
        {"paletteRequest", QString::fromStdString(hexBytesText(p.paletteRequest))},
        {"sync", QString::fromStdString(hexBytesText(p.sync))},
        {"rows", QLatin1String(rowOrderName(p.rows).data())},
        {"line", QLatin1String(lineFormatName(p.line).data())},
    };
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
    case ExchangeEnd::NoSync: return QStringLiteral("no-sync");
    case ExchangeEnd::Torn: return QStringLiteral("torn");
    }
    return {};
}

QString checkText(const TargetCheck& check, const QString& port)
{
    constexpr int kVerdictWidth = 9, kLabelWidth = 13, kWidth = 100, kIndent = 2 + kVerdictWidth + kLabelWidth;
    const TargetProfile& p = check.profile;
    QString out = qs(text::kCheckHeading).arg(port, lineText(p), number(std::uint64_t(p.bytesPerSecond()))) + u'\n';
    // The default target needs no word; any other is named.
    if (p != vgaTarget())
        out += qs(text::kCheckProfile).arg(QString::fromStdString(p.name), QString::fromStdString(profileSummary(p))) +
               u'\n';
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
                heading += screenHeading(p);
            else if (group == qs(text::kPaletteAnswer) && p.asksForPalette())
                heading += QStringLiteral(" (request %1)").arg(requestWords(p.paletteRequest));
            else if (group == qs(text::kPaletteAnswer) && p.indexed())
                heading += QStringLiteral(" (with the screen)");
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

QByteArray checkJson(const TargetCheck& check, const QString& port, const QJsonObject& more)
{
    const TargetProfile& p = check.profile;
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
    QJsonObject root{
        {"port", port},
        {"baud", qint64(p.baudRate)},
        {"lineBytesPerSecond", p.bytesPerSecond()},
        {"end", check.portOpened ? exchangeEndWord(check.end) : QStringLiteral("not-opened")},
        {"screen", figures(check.screen, true, p)},
        {"palette", figures(check.palette, false, p)},
        {"lineErrors", lineErrors},
        {"frame", QJsonObject{{"entriesUsed", qint64(check.paletteUse.entriesUsed.size())},
                              {"nonZeroFourthBytes", qint64(check.paletteUse.nonZeroFourth.size())},
                              {"blackEntriesUsed", numbers(check.paletteUse.blackEntriesUsed)}}},
        {"checks", items},
        {"verdict", verdictWord(check.verdict())},
        {"faults", check.count(Verdict::Fault)},
        {"warnings", check.count(Verdict::Warning)},
    };
    // The default target needs no word; any other is named, key by key.
    if (p != vgaTarget())
        root["profile"] = profileJson(p);
    for (auto i = more.begin(); i != more.end(); ++i)
        root[i.key()] = i.value();
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace tavrin
