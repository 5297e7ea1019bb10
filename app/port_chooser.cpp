#include "app/port_chooser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

#include "app/frame_image.h"
#include "app/window_settings.h"
#include "dialog/port_memory.h"
#include "winframe/controls.h"

namespace {

// The item's data: the name that goes into the field when it is chosen.
constexpr int kNameRole = Qt::UserRole + 1;

}  // namespace

PortChooser::PortChooser(CComboBox& combo)
    : QObject(combo.GetSafeHwnd()), combo_(qobject_cast<QComboBox*>(combo.GetSafeHwnd()))
{
    if (!combo_)
        return;
    combo_->installEventFilter(this);
    // Choosing a detected port puts its name, not its description, in the field.
    connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString name = combo_->itemData(index, kNameRole).toString();
        if (!name.isEmpty())
            combo_->setEditText(name);
    });
}

void PortChooser::refresh()
{
    if (!combo_)
        return;
    const QString typed = combo_->currentText();
    for (const QString& item : std::as_const(detectedItems_)) {
        const int at = combo_->findText(item, Qt::MatchExactly);
        if (at >= 0)
            combo_->removeItem(at);
    }
    detectedItems_.clear();
    int widest = 0;
    for (const tavrin::PortItem& port : tavrin::detectedPortItems()) {
        const QString text = tavrin::qs(port.text);
        // Sorted like the other items (case does not count): "/dev/..." before "COM1".
        int at = 0;
        while (at < combo_->count() && QString::compare(combo_->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
        combo_->insertItem(at, text);
        combo_->setItemData(at, tavrin::qs(port.name), kNameRole);
        combo_->setItemData(at, tavrin::qs(port.tip), Qt::ToolTipRole);
        detectedItems_ << text;
        widest = std::max(widest, combo_->fontMetrics().horizontalAdvance(text));
    }
    // The field is narrow; the list opens as wide as its longest description.
    if (widest)
        combo_->view()->setMinimumWidth(widest + 40);
    combo_->setEditText(typed);
}

bool PortChooser::eventFilter(QObject* watched, QEvent* event)
{
    // List the ports again just before the list opens: by mouse, F4 or Alt+Down.
    if (watched == combo_) {
        if (event->type() == QEvent::MouseButtonPress)
            refresh();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && key->modifiers() & Qt::AltModifier))
                refresh();
        }
    }
    return false;
}

QString PortChooser::initialChoice(const QString& commandLinePort)
{
    return tavrin::qs(tavrin::initialPort(tavrin::QtSettingsStore(), commandLinePort.toStdString()));
}

void PortChooser::remember(const QString& name, const std::string& devicePath)
{
    tavrin::QtSettingsStore settings;
    tavrin::rememberPort(settings, name.toStdString(), devicePath);
}
