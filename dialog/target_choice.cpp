/*
 * Builds the lines of the target chooser and turns a chosen line, a file or a remembered setting
 * back into a TargetChoice. initialTarget picks the first target, targetItems lists it,
 * chooseTargetItem or targetFromFile makes the next one, and rememberTarget stores its source for
 * the following start. The caller owns the extra target: targetItems may replace it, and
 * chooseTargetItem needs the same one to resolve an Extra line.
 */
#include "dialog/target_choice.h"

#include "base/text_format.h"
#include "dialog/texts.h"
#include "link/profile_file.h"

namespace tavrin {
namespace {

// A target by what --profile takes, shown by the profile's one name.
std::optional<TargetChoice> choiceFor(const std::string& source, std::string* error)
{
    const std::optional<TargetProfile> profile = findProfile(source, error);
    if (!profile)
        return std::nullopt;
    return TargetChoice{*profile, source, profile->name};
}

// What the target is, and where its file is (or that the built-in target is
// used instead of the user's vga.ini).
std::string tipFor(const TargetProfile& profile, const std::string& path, const std::string& notice = {})
{
    std::string tip = profileSummary(profile);
    if (!path.empty())
        tip += "\n" + path;
    if (!notice.empty())
        tip += "\n" + notice;
    return tip;
}

}  // namespace

std::vector<TargetItem> targetItems(const TargetChoice& current, std::optional<TargetChoice>& extra,
                                    std::size_t* chosen)
{
    std::vector<TargetItem> items;
    // The built-in target first; each profile by its one name.
    for (const ProfileEntry& e : listProfiles()) {
        if (!e.profile)
            continue;  // tavrin-capture --profiles says why
        items.push_back({TargetItem::Kind::Named, e.name, e.name, tipFor(*e.profile, e.path, e.notice), e.name});
    }
    // A target made of options or read from a file takes over the extra line. With a named target
    // the previous extra stays listed and can be chosen again.
    if (current.source.empty() || namesProfileFile(current.source))
        extra = current;
    if (extra) {
        // A file's target says which file: a named profile may have its name.
        const bool fromFile = namesProfileFile(extra->source);
        items.push_back({TargetItem::Kind::Extra, extra->label, extra->source,
                         tipFor(extra->profile, fromFile ? extra->source : std::string()),
                         fromFile ? fillText(text::kTargetFromFile, extra->label, extra->source) : extra->label});
    }
    items.push_back({TargetItem::Kind::OpenFile, text::kOpenProfileFile, {}, {}, text::kOpenProfileFile});
    std::size_t at = 0;
    // Source and label must both match. OpenFile lines are passed over by kind, because their
    // source is empty like that of an options-only target. With no match the first line is chosen.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].kind != TargetItem::Kind::OpenFile && items[i].source == current.source &&
            items[i].label == current.label) {
            at = i;
            break;
        }
    if (chosen)
        *chosen = at;
    return items;
}

std::string targetTip(const TargetChoice& current)
{
    const bool builtInChosen = current.source == kVgaTargetName;
    return tipFor(current.profile, namesProfileFile(current.source) ? current.source : std::string(),
                  builtInChosen ? builtInTargetNotice() : std::string());
}

std::optional<TargetChoice> chooseTargetItem(const TargetItem& item, const std::optional<TargetChoice>& extra,
                                             std::string* error)
{
    switch (item.kind) {
    // No error text is set here, so the caller has to tell this case from a failed read by the
    // item's kind.
    case TargetItem::Kind::OpenFile: return std::nullopt;
    case TargetItem::Kind::Extra:
        // Handed back as held: a target made of options has no source to read it from again.
        if (extra && extra->source == item.source && extra->label == item.label)
            return extra;
        break;
    case TargetItem::Kind::Named: break;
    }
    const std::optional<TargetProfile> profile = findProfile(item.source, error);
    if (!profile)
        return std::nullopt;
    // The label is the source, as in the Named lines of targetItems, so the search there finds
    // this line again.
    return TargetChoice{*profile, item.source, item.source};
}

std::optional<TargetChoice> targetFromFile(const std::string& path, std::string* error)
{
    const std::optional<TargetProfile> profile = readProfileFile(path, error);
    if (!profile)
        return std::nullopt;
    return TargetChoice{*profile, path, profile->name};
}

TargetChoice initialTarget(const SettingsStore& settings, const std::optional<TargetChoice>& commandLine)
{
    if (commandLine)
        return *commandLine;
    const std::string last = settings.value(kLastTargetKey);
    // The reason is dropped: a remembered profile that cannot be read gives way to the default.
    std::string ignored;
    if (!last.empty())
        if (auto remembered = choiceFor(last, &ignored))
            return *remembered;
    return {};
}

void rememberTarget(SettingsStore& settings, const TargetChoice& current)
{
    // An options-only target leaves the one remembered earlier in place.
    if (!current.source.empty())
        settings.setValue(kLastTargetKey, current.source);
}

}  // namespace tavrin
