/*
 * Wraps a QMenu whose actions carry their command number as data, which later look-ups compare.
 * Popup() stores the packed cursor position before opening the menu, and the triggered handler
 * passes it on with the chosen number.
 */
#include "winframe/menu.h"

#include <QMenu>

CMenu::CMenu(QWidget* owner, std::function<void(unsigned, qintptr)> onCommand)
    : menu_(std::make_unique<QMenu>(owner)), onCommand_(std::move(onCommand))
{
}

CMenu::~CMenu() = default;

bool CMenu::AppendMenu(unsigned flags, unsigned id, const QString& text)
{
    if (flags & MF_SEPARATOR) {
        menu_->addSeparator();
        return true;
    }
    QAction* action = menu_->addAction(text);
    action->setData(id);
    action->setEnabled(!(flags & MF_GRAYED));
    if (flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    // The menu is the connection's context, so this handler, which holds `this`, is disconnected
    // when the menu is destroyed.
    QObject::connect(action, &QAction::triggered, menu_.get(), [this, id] {
        if (onCommand_)
            onCommand_(id, lParam_);
    });
    return true;
}

QAction* CMenu::find(unsigned id) const
{
    // The first of duplicate numbers wins. Separators carry no data, which reads as 0 and would
    // match id 0.
    for (QAction* action : menu_->actions())
        if (!action->isSeparator() && action->data().toUInt() == id)
            return action;
    return nullptr;
}

int CMenu::CheckMenuItem(unsigned id, unsigned check)
{
    QAction* action = find(id);
    if (!action)
        return -1;
    const int before = action->isChecked() ? int(MF_CHECKED) : int(MF_UNCHECKED);
    // Choosing an item does not check it: the program decides.
    action->setCheckable(check & MF_CHECKED);
    action->setChecked(check & MF_CHECKED);
    return before;
}

bool CMenu::EnableMenuItem(unsigned id, unsigned enable)
{
    QAction* action = find(id);
    if (action)
        action->setEnabled(!(enable & MF_GRAYED));
    return action != nullptr;
}

void CMenu::Popup(QPoint globalPos, bool byMouse)
{
    // The masks keep negative coordinates within 16 bits: x = -1, y = 2 gives 0x2FFFF.
    lParam_ = byMouse ? (qintptr(globalPos.y() & 0xFFFF) << 16) | qintptr(globalPos.x() & 0xFFFF) : 0;
    menu_->exec(globalPos);
}
