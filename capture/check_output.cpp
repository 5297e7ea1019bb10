/*
 * Turns the result of a target check into the two forms it is given out in: a report of wrapped
 * lines for reading, and a JSON document for programs. Both go through the check's items in their
 * stored order and take the verdict and its counts from the check itself, so nothing is judged
 * here. The text report groups items by the part of their id before the dot and opens a heading
 * when that part changes, so items of one group have to stand next to each other. The JSON adds
 * the measured figures, with null where a figure was not taken.
 */
#include "capture/check_output.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "base/json_text.h"
#include "base/strings.h"
#include "base/text_format.h"
#include "capture/check_texts.h"
#include "capture/texts.h"
#include "serial/port_error.h"

namespace tavrin {
namespace {

using nlohmann::json;

std::string number(std::uint64_t n)
{
    return withThousandsSeparators(n);
}

// "screen.first-byte" -> "first byte"
std::string label(const std::string& id)
{
    // An id without a dot gives an empty label, while groupOf() takes the whole id as the group.
    const std::size_t dot = id.find('.');
    return replaceAll(dot == std::string::npos ? std::string() : id.substr(dot + 1), "-", " ");
}

// The part of an item's id before the first dot: its group.
std::string groupOf(const std::string& id)
{
    return id.substr(0, id.find('.'));
}

// How many characters a line of `text` takes: its UTF-8 sequences.
std::size_t characters(std::string_view text)
{
    // Continuation bytes have 10 as their top two bits; counting the others counts each character
    // once. "é" is two bytes, 0xC3 0xA9, and counts as one, so columns line up where a byte count
    // would leave them one short.
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// `text` followed by spaces up to `width` characters.
std::string leftJustified(const std::string& text, std::size_t width)
{
    // A text that fills the width gets no space after it, so a column must be wider than its
    // longest word to stay apart from the next one.
    const std::size_t n = characters(text);
    return n >= width ? text : text + std::string(width - n, ' ');
}

// Wraps `text` to lines of at most `width` characters after `indent`.
std::string wrapped(const std::string& text, int indent, int width)
{
    std::string out, line;
    const std::string pad(std::size_t(indent), ' ');
    for (const std::string& word : splitText(text, ' ', true)) {
        // The 1 is the space that would join the word to the line. At width 76, a line of 70
        // characters still takes a word of 5 (70 + 1 + 5 = 76) but not one of 6. A word longer
        // than the width is not cut: it gets a line to itself, and the test for an empty line
        // keeps a blank line from being put out before it.
        if (!line.empty() && characters(line) + 1 + characters(word) > std::size_t(width)) {
            out += pad + line + '\n';
            line.clear();
        }
        line += (line.empty() ? std::string() : std::string(" ")) + word;
    }
    // The last line is still held here. A text without words leaves it empty and gives an empty
    // result, not a blank line.
    if (!line.empty())
        out += pad + line + '\n';
    return out;
}

json optional(const std::optional<double>& v, int decimals)
{
    if (!v)
        return nullptr;
    // Other values than 0 and 1 round to thousandths: 1.23456 with 3 becomes 1234.56, then 1235,
    // then 1.235.
    const double scale = decimals == 0 ? 1.0 : decimals == 1 ? 10.0 : 1000.0;
    return std::round(*v * scale) / scale;
}

json figures(const AnswerFigures& f, bool screen, const TargetProfile& p)
{
    json o{
        {"asked", f.asked},
        {"due", std::int64_t(f.due)},
        {"arrived", std::int64_t(f.arrived)},
        {"firstByteMs", optional(f.firstByteMs, 3)},
        {"bytesPerSecond", optional(f.bytesPerSecond, 0)},
        {"longestGapMs", optional(f.longestGapMs, 3)},
        {"longestGapBefore", f.longestGapMs ? json(std::int64_t(f.longestGapBefore)) : json(nullptr)},
        {"extraBytes", std::int64_t(f.extraBytes)},
        {"lateBytes", std::int64_t(f.lateBytes)},
    };
    // Starting from an array makes an answer without pauses read as [], where a default json value
    // would read as null.
    json pauses = json::array();
    for (const AnswerFigures::Pause& pause_ : f.pauses) {
        json pause{{"ms", optional(pause_.ms, 3)}, {"before", std::int64_t(pause_.before)}, {"gaveUp", pause_.gaveUp}};
        // A byte of the screen has a row and a column in the picture; a byte of the palette has
        // none, so its pauses carry the offset alone.
        if (screen) {
            const ScreenPlace at = screenPlaceOf(p, pause_.before);
            pause["row"] = std::int64_t(at.row);
            pause["column"] = std::int64_t(at.column);
        }
        pauses.push_back(std::move(pause));
    }
    o["pauses"] = std::move(pauses);
    if (screen) {
        // The place is worked out even when no gap was measured; the two members below then hold
        // null, so that offset is not taken for a real one.
        const ScreenPlace at = screenPlaceOf(p, f.longestGapBefore);
        o["longestGapRow"] = f.longestGapMs ? json(std::int64_t(at.row)) : json(nullptr);
        o["longestGapColumn"] = f.longestGapMs ? json(std::int64_t(at.column)) : json(nullptr);
    }
    return o;
}

// "0x35", "0x2A 0x52".
std::string requestWords(const std::vector<std::uint8_t>& request)
{
    std::vector<std::string> bytes;
    for (std::uint8_t b : request)
        bytes.push_back("0x" + hexDigits(b, 2));
    return joinTexts(bytes, " ");
}

std::string screenHeading(const TargetProfile& p)
{
    // Both forms leave the bracket open so that the sync marker can follow inside it; the return
    // closes it. A request of 0x35 without a marker gives " (request 0x35)".
    std::string h =
        p.streams() ? std::string(" (sent unasked") : fillText(" (request %1", requestWords(p.screenRequest));
    if (!p.sync.empty())
        h += fillText(", after the sync marker %1", hexBytesText(p.sync));
    return h + ')';
}

std::string lineText(const TargetProfile& p)
{
    return withThousandsSeparators(p.baudRate) + " baud, " + std::string(lineFormatName(p.line));
}

json profileJson(const TargetProfile& p)
{
    json o{
        {"name", p.name},
        // A JPEG target of no size of its own: each frame's (null).
        {"size", p.sizeFixed() ? json(fillText("%1x%2", p.width, p.height)) : json(nullptr)},
        {"format", std::string(pixelFormatName(p.format))},
        {"paletteFormat", std::string(paletteFormatName(p.paletteFormat))},
        {"screenRequest", hexBytesText(p.screenRequest)},
        {"paletteRequest", hexBytesText(p.paletteRequest)},
        {"sync", hexBytesText(p.sync)},
        {"rows", std::string(rowOrderName(p.rows))},
        {"line", std::string(lineFormatName(p.line))},
    };
    // A reader can tell a target of fixed length by the absence of these two members.
    if (p.variableLength()) {
        o["length"] = std::string(lengthPrefixName(p.length));
        o["maxBytes"] = std::int64_t(p.maxBytes);
    }
    return o;
}

json numbers(const std::vector<int>& values)
{
    json a = json::array();
    for (int v : values)
        a.push_back(v);
    return a;
}

}  // namespace

std::string exchangeEndWord(ExchangeEnd end)
{
    // There is no default case, so a compiler that checks switches can point out an end added
    // without a word. A value outside the list gives an empty string.
    switch (end) {
    case ExchangeEnd::Complete: return "complete";
    case ExchangeEnd::Short: return "short";
    case ExchangeEnd::LineError: return "line-error";
    case ExchangeEnd::HungUp: return "hung-up";
    case ExchangeEnd::ReadFailed: return "read-failed";
    case ExchangeEnd::RequestNotSent: return "request-not-sent";
    case ExchangeEnd::TooLong: return "too-long";
    case ExchangeEnd::Interrupted: return "interrupted";
    case ExchangeEnd::DeadlinePassed: return "deadline-passed";
    case ExchangeEnd::NoSync: return "no-sync";
    case ExchangeEnd::Torn: return "torn";
    case ExchangeEnd::BadFrame: return "bad-frame";
    }
    return {};
}

std::string checkText(const TargetCheck& check, const std::string& port)
{
    // The indent is 2 + 9 + 13 = 24, the two spaces and two columns in front of a finding, which
    // leaves 100 - 24 = 76 characters for its text. The "  %1%2%3" patterns below must keep to the
    // same two spaces and columns.
    constexpr int kVerdictWidth = 9, kLabelWidth = 13, kWidth = 100, kIndent = 2 + kVerdictWidth + kLabelWidth;
    const TargetProfile& p = check.profile;
    std::string out =
        fillText(text::kCheckHeading, port, lineText(p), number(std::uint64_t(p.bytesPerSecond()))) + '\n';
    // The default target needs no word; any other is named.
    if (p != vgaTarget())
        out += fillText(text::kCheckProfile, p.name, profileSummary(p)) + '\n';
    // A group whose checks were all skipped for one reason gets one line.
    auto skippedAlike = [&](std::size_t first) {
        // Counts the run of items from `first` that share its group, and gives 0 as soon as one
        // was not skipped or has another finding. A run of one also gives 0, so that a lone item
        // is printed under its own label.
        const std::string group = groupOf(check.items[first].id);
        std::size_t n = 0;
        for (std::size_t i = first; i < check.items.size() && groupOf(check.items[i].id) == group; ++i, ++n)
            if (check.items[i].verdict != Verdict::Skipped || check.items[i].finding != check.items[first].finding)
                return std::size_t(0);
        return n > 1 ? n : 0;
    };
    std::string group;
    for (std::size_t i = 0; i < check.items.size(); ++i) {
        const CheckItem& item = check.items[i];
        const std::string itemGroup = groupOf(item.id);
        const bool newGroup = itemGroup != group;
        if (newGroup) {
            group = itemGroup;
            std::string heading = group;
            // A palette that is asked for shows its request even when the format is indexed; a
            // palette neither asked for nor indexed gets the bare heading.
            if (group == text::kScreenAnswer)
                heading += screenHeading(p);
            else if (group == text::kPaletteAnswer && p.asksForPalette())
                heading += fillText(" (request %1)", requestWords(p.paletteRequest));
            else if (group == text::kPaletteAnswer && p.indexed())
                heading += " (with the screen)";
            out += '\n' + heading + '\n';
            if (const std::size_t alike = skippedAlike(i)) {
                out += fillText("  %1%2%3\n", leftJustified(verdictWord(Verdict::Skipped), kVerdictWidth),
                                leftJustified(text::kCheckAllSkipped, kLabelWidth), item.finding);
                // The loop's own step adds the last one: three alike from item 4 set i to 6, and
                // the loop goes on with 7.
                i += alike - 1;
                continue;
            }
        }
        // The finding's first line goes after the verdict and the label.
        const std::string lines = wrapped(item.finding, kIndent, kWidth - kIndent);
        // wrapped() indents the first line too, but there the verdict and label take that room, so
        // its 24 spaces are cut off. The size test matters for an empty finding, where substr()
        // past the end would throw. The line break at the end comes from wrapped(), so the pattern
        // below has none.
        const std::string finding =
            lines.size() > std::size_t(kIndent) ? lines.substr(std::size_t(kIndent)) : std::string();
        out += fillText("  %1%2%3", leftJustified(verdictWord(item.verdict), kVerdictWidth),
                        leftJustified(label(item.id), kLabelWidth), finding);
        if (!item.cause.empty())
            out += wrapped(item.cause, kIndent, kWidth - kIndent);
    }
    out += '\n' +
           fillText(text::kCheckVerdict, verdictWord(check.verdict()), check.count(Verdict::Fault),
                    check.count(Verdict::Warning)) +
           '\n';
    return out;
}

std::string checkJson(const TargetCheck& check, const std::string& port)
{
    // The nullptr becomes a JSON null, which is no object, so nothing is added to the document.
    return checkJson(check, port, nullptr);
}

std::string checkJson(const TargetCheck& check, const std::string& port, const nlohmann::json& more)
{
    // When the port was not opened, "end" reads "not-opened" and check.end is not looked at.
    const TargetProfile& p = check.profile;
    json items = json::array();
    for (const CheckItem& item : check.items) {
        json o{{"id", item.id}, {"verdict", verdictWord(item.verdict)}, {"finding", item.finding}};
        if (!item.cause.empty())
            o["cause"] = item.cause;
        items.push_back(std::move(o));
    }
    // Null says that no counts were to be had, which differs from an object of zeros.
    json lineErrors = nullptr;
    if (const auto& e = check.lineErrors)
        lineErrors = json{{"frame", std::int64_t(e->frame)},
                          {"parity", std::int64_t(e->parity)},
                          {"overrun", std::int64_t(e->overrun)},
                          {"break", std::int64_t(e->brk)}};
    // Members in the order of their names, as every document the command prints.
    json root{
        {"port", port},
        {"baud", std::int64_t(p.baudRate)},
        {"lineBytesPerSecond", p.bytesPerSecond()},
        {"end", check.portOpened ? exchangeEndWord(check.end) : std::string("not-opened")},
        {"screen", figures(check.screen, true, p)},
        {"palette", figures(check.palette, false, p)},
        {"lineErrors", lineErrors},
        {"frame", json{{"entriesUsed", std::int64_t(check.paletteUse.entriesUsed.size())},
                       {"nonZeroFourthBytes", std::int64_t(check.paletteUse.nonZeroFourth.size())},
                       {"blackEntriesUsed", numbers(check.paletteUse.blackEntriesUsed)}}},
        {"checks", items},
        {"verdict", verdictWord(check.verdict())},
        {"faults", check.count(Verdict::Fault)},
        {"warnings", check.count(Verdict::Warning)},
    };
    // The default target needs no word; any other is named, key by key.
    if (p != vgaTarget())
        root["profile"] = profileJson(p);
    // The members of `more` go in last, at the top level, so one with a name already used replaces
    // the value set above. Their late arrival does not disturb the order, as a json object keeps
    // its members sorted by name.
    if (more.is_object())
        for (auto i = more.begin(); i != more.end(); ++i)
            root[i.key()] = i.value();
    return jsonText(root);
}

}  // namespace tavrin
