/*
 * Fills a combo box with the listed profiles, at most one extra target and an item that opens a
 * file, and reports what the user picks. A pick goes through onActivated(), which resolves it to a
 * TargetChoice; show() then rebuilds the list around it and calls the handler. When a pick fails
 * or is cancelled, the list is rebuilt around current_ instead and the handler is not called. The
 * extra target lives in extra_, so it stays listed after another one is picked.
 */
#include "app/target_chooser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>

#include "app/texts.h"
#include "app/window_settings.h"
#include "app/frame_image.h"
#include "link/profile_file.h"
#include "winframe/controls.h"
#include "winframe/win_app.h"

using namespace tavrin;

namespace {

const QString kLastTargetKey = QStringLiteral("targets/lastOpened");
// The item that opens a file rather than naming a target.
const QString kOpenFileItem = QStringLiteral("\x01open");

// A target by what --profile takes, shown by the profile's one name.
std::optional<TargetChoice> choiceFor(const QString& source)
{
    // The error text is dropped: the caller falls back to the default target without a message.
    std::string error;
    const std::optional<TargetProfile> profile = findProfile(source.toStdString(), &error);
    if (!profile)
        return std::nullopt;
    // The source is kept as it was given, so that remember() stores something this function can
    // look up again.
    return TargetChoice{*profile, source, QString::fromStdString(profile->name)};
}

// An item's tooltip: what the target is, and where its file is (or that the
// built-in target is used instead of the user's vga.ini).
QString tipFor(const TargetProfile& profile, const QString& path, const QString& notice = {})
{
    QString tip = QString::fromStdString(profileSummary(profile));
    if (!path.isEmpty())
        tip += QStringLiteral("\n") + path;
    if (!notice.isEmpty())
        tip += QStringLiteral("\n") + notice;
    return tip;
}

}  // namespace

TargetChooser::TargetChooser(CComboBox& combo, QWidget* dialogParent, Chosen onChosen)
    : combo_(qobject_cast<QComboBox*>(combo.GetSafeHwnd())), parent_(dialogParent), onChosen_(std::move(onChosen))
{
    if (combo_) {
        combo_->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        // `activated` comes only from a user's pick, so the clearing and index changes in
        // refresh() do not come back here as choices.
        QObject::connect(combo_, &QComboBox::activated, this, [this](int index) { onActivated(index); });
    }
}

TargetChoice TargetChooser::initialChoice(const std::optional<TargetChoice>& commandLine)
{
    if (commandLine)
        return *commandLine;
    const QString last = windowSettings().value(kLastTargetKey).toString();
    if (!last.isEmpty())
        if (auto remembered = choiceFor(last))
            return *remembered;
    // Reached when nothing was remembered, or when the remembered profile can no longer be found
    // or read.
    return {vgaTarget(), QString::fromLatin1(kVgaTargetName), QString::fromLatin1(kVgaTargetName)};
}

void TargetChooser::remember() const
{
    if (!current_.source.isEmpty())
        windowSettings().setValue(kLastTargetKey, current_.source);
}

void TargetChooser::refresh(const TargetChoice& current)
{
    // Callers may pass current_ itself to put the list back as it was; the assignment then changes
    // nothing.
    current_ = current;
    if (!combo_)
        return;
    combo_->clear();
    bool listed = false;
    QString notice;  // the user's vga.ini is not used
    // The built-in target first; each profile by its one name.
    for (const ProfileEntry& e : listProfiles()) {
        if (!e.profile)
            continue;  // tavrin-capture --profiles says why
        combo_->addItem(qs(e.name), qs(e.name));
        combo_->setItemData(combo_->count() - 1, tipFor(*e.profile, qs(e.path), qs(e.notice)), Qt::ToolTipRole);
        if (e.builtIn)
            notice = qs(e.notice);
    }
    // A choice with no source, or with a file as its source, is not among the listed profiles, so
    // it is kept for an item of its own. Picking a named profile later leaves extra_ alone.
    if (current.source.isEmpty() || namesProfileFile(current.source.toStdString()))
        extra_ = current;
    if (extra_) {
        combo_->addItem(extra_->label, extra_->source);
        combo_->setItemData(combo_->count() - 1,
                            tipFor(extra_->profile, namesProfileFile(extra_->source.toStdString()) ? extra_->source : QString()),
                            Qt::ToolTipRole);
    }
    combo_->addItem(QString::fromLatin1(text::kOpenProfileFile), kOpenFileItem);
    // Source and label must both match, since either alone may be shared: a file's profile can
    // bear the same name as a listed one and differ only in its source.
    for (int i = 0; i < combo_->count() && !listed; ++i)
        if (combo_->itemData(i).toString() == current.source && combo_->itemText(i) == current.label) {
            combo_->setCurrentIndex(i);
            listed = true;
        }
    if (!listed)
        combo_->setCurrentIndex(0);
    // The names may be longer than the field: the list shows them whole.
    combo_->view()->setMinimumWidth(combo_->view()->sizeHintForColumn(0) + 8);
    // The notice concerns the built-in target, so the field's tooltip carries it only while that
    // target is chosen.
    const bool builtInChosen = current.source == QLatin1String(kVgaTargetName);
    combo_->setToolTip(tipFor(current.profile, namesProfileFile(current.source.toStdString()) ? current.source : QString(),
                              builtInChosen ? notice : QString()));
}

void TargetChooser::show(const TargetChoice& choice)
{
    // Before the handler, so that current() already gives the new choice when the handler asks for
    // it.
    refresh(choice);
    if (onChosen_)
        onChosen_(choice);
}

void TargetChooser::onActivated(int index)
{
    const QString source = combo_->itemData(index).toString();
    // Tested first, because this item's data is a marker and would fail as a profile name in the
    // lookup below.
    if (source == kOpenFileItem) {
        openFile();
        return;
    }
    // Taken from memory rather than looked up: a target made from options has an empty source,
    // which names nothing to find. A file's target is likewise not read again.
    if (extra_ && source == extra_->source && combo_->itemText(index) == extra_->label) {
        show(*extra_);
        return;
    }
    std::string error;
    const std::optional<TargetProfile> profile = findProfile(source.toStdString(), &error);
    // The combo already shows the item that failed; refreshing with current_ puts the target still
    // in use back in the field.
    if (!profile) {
        AfxMessageBox(qs(error));
        refresh(current_);
        return;
    }
    // Source and label are both the name, just as refresh() stores them for a listed profile, so
    // its search finds this item.
    show({*profile, source, source});
}

void TargetChooser::openFile()
{
    QFileDialog dialog(parent_, QString::fromLatin1(text::kOpenProfileTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(QString::fromLatin1(text::kProfileFileFilter).split(QStringLiteral(";;")));
    dialog.setDirectory(qs(userProfileFolder()));
    // On cancel the field would otherwise be left showing the "open file" item, which is not a
    // target.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        refresh(current_);
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    std::string error;
    const std::optional<TargetProfile> profile = readProfileFile(path.toStdString(), &error);
    if (!profile) {
        AfxMessageBox(qs(error));
        refresh(current_);
        return;
    }
    const TargetChoice choice{*profile, path, QString::fromStdString(profile->name)};
    // Set here because refresh() takes over a choice only if its source is empty or
    // namesProfileFile() accepts it; this way the opened file is listed whatever its path looks
    // like. It replaces an earlier extra target.
    extra_ = choice;
    show(choice);
}
