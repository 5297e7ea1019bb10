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
    QObject::connect(action, &QAction::triggered, menu_.get(), [this, id] {
        if (onCommand_)
            onCommand_(id, lParam_);
    });
    return true;
}

void CMenu::Popup(QPoint globalPos, bool byMouse)
{
    lParam_ = byMouse ? (qintptr(globalPos.y() & 0xFFFF) << 16) | qintptr(globalPos.x() & 0xFFFF) : 0;
    menu_->exec(globalPos);
}
