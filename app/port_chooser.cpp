#include "app/port_chooser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>

#include "app/frame_image.h"
#include "app/window_settings.h"
#include "discovery/detected_ports.h"
#include "discovery/port_choice.h"
#include "discovery/port_failure.h"
#include "discovery/port_text.h"
#include "winframe/controls.h"

namespace {

// The item's data: the name that goes into the field when it is chosen.
constexpr int kNameRole = Qt::UserRole + 1;

const QString kLastPortKey = QStringLiteral("ports/lastOpened");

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
    for (const tavrin::DetectedPort& port : tavrin::detectPorts()) {
        const QString text = tavrin::qs(tavrin::portSummary(port));
        // Sorted like the other items (case does not count): "/dev/..." before "COM1".
        int at = 0;
        while (at < combo_->count() && QString::compare(combo_->itemText(at), text, Qt::CaseInsensitive) <= 0)
            ++at;
        combo_->insertItem(at, text);
        combo_->setItemData(at, tavrin::qs(tavrin::preferredName(port)), kNameRole);
        combo_->setItemData(at, tavrin::qs(tavrin::portListLine(port)), Qt::ToolTipRole);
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
    return tavrin::qs(tavrin::preselectPort(commandLinePort.toStdString(),
                                            tavrin::windowSettings().value(kLastPortKey).toString().toStdString(),
                                            tavrin::detectPorts()));
}

void PortChooser::remember(const QString& name, const std::string& devicePath)
{
    // A detected port is remembered by its stable name, which survives the
    // adapter coming back as another ttyUSB number after a replug.
    QString keep = name;
    const std::string device = tavrin::deviceForName(devicePath);
    for (const tavrin::DetectedPort& port : tavrin::detectPorts())
        if (port.devicePath == device)
            keep = tavrin::qs(tavrin::preferredName(port));
    tavrin::windowSettings().setValue(kLastPortKey, keep);
}

QString PortChooser::whyNotOpened(const QString& name, const std::string& devicePath, const tavrin::PortError& error)
{
    return tavrin::qs(tavrin::whyPortCannotBeUsed(name.toStdString(), devicePath, tavrin::failureFrom(error)));
}
