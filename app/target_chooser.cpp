/*
 * Fills a combo box with target items and turns the user's pick into the current target. refresh()
 * rebuilds items_ and the combo's lines together, so a line's index is also its index in items_. A
 * pick goes through onActivated(), and for a file on through openFile(). Success ends in show(); a
 * failure or a cancelled dialog refreshes with the old target instead.
 */
#include "app/target_chooser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>

#include "app/frame_image.h"
#include "app/window_settings.h"
#include "dialog/texts.h"
#include "link/profile_file.h"
#include "winframe/controls.h"
#include "winframe/win_app.h"

using namespace tavrin;

TargetChooser::TargetChooser(CComboBox& combo, QWidget* dialogParent, Chosen onChosen)
    : combo_(qobject_cast<QComboBox*>(combo.GetSafeHwnd())), parent_(dialogParent), onChosen_(std::move(onChosen))
{
    if (combo_) {
        combo_->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        // Qt sends activated only for the user's own choice, so setCurrentIndex() in refresh()
        // does not lead back here.
        QObject::connect(combo_, &QComboBox::activated, this, [this](int index) { onActivated(index); });
    }
}

TargetChoice TargetChooser::initialChoice(const std::optional<TargetChoice>& commandLine)
{
    return initialTarget(QtSettingsStore(), commandLine);
}

void TargetChooser::remember() const
{
    QtSettingsStore settings;
    rememberTarget(settings, current_);
}

void TargetChooser::refresh(const TargetChoice& current)
{
    current_ = current;
    std::size_t chosen = 0;
    // Done before the null check, so current_ and items_ stay up to date even without a combo.
    items_ = targetItems(current, extra_, &chosen);
    if (!combo_)
        return;
    combo_->clear();
    for (const TargetItem& item : items_) {
        combo_->addItem(qs(item.text));
        if (!item.tip.empty())
            combo_->setItemData(combo_->count() - 1, qs(item.tip), Qt::ToolTipRole);
    }
    combo_->setCurrentIndex(int(chosen));
    // The names may be longer than the field: the list shows them whole.
    combo_->view()->setMinimumWidth(combo_->view()->sizeHintForColumn(0) + 8);
    combo_->setToolTip(qs(targetTip(current)));
}

void TargetChooser::show(const TargetChoice& choice)
{
    // First, so that current() already returns the new choice when onChosen_ runs.
    refresh(choice);
    if (onChosen_)
        onChosen_(choice);
}

void TargetChooser::onActivated(int index)
{
    if (index < 0 || std::size_t(index) >= items_.size())
        return;
    // A copy, which stays valid when a refresh() further on replaces items_.
    const TargetItem item = items_[std::size_t(index)];
    if (item.kind == TargetItem::Kind::OpenFile) {
        openFile();
        return;
    }
    std::string error;
    const std::optional<TargetChoice> choice = chooseTargetItem(item, extra_, &error);
    if (!choice) {
        AfxMessageBox(qs(error));
        // The combo already shows the refused line; rebuilding it selects the current target
        // again.
        refresh(current_);
        return;
    }
    show(*choice);
}

void TargetChooser::openFile()
{
    QFileDialog dialog(parent_, QString::fromLatin1(text::kOpenProfileTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(QString::fromLatin1(text::kProfileFileFilter).split(QStringLiteral(";;")));
    dialog.setDirectory(qs(userProfileFolder()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        refresh(current_);
        return;
    }
    std::string error;
    const std::optional<TargetChoice> choice = targetFromFile(dialog.selectedFiles().constFirst().toStdString(), &error);
    if (!choice) {
        AfxMessageBox(qs(error));
        refresh(current_);
        return;
    }
    // Set before show(), whose refresh() hands extra_ to targetItems(); a file opened later
    // replaces it.
    extra_ = *choice;
    show(*choice);
}
