// A window's system menu: the window's usual commands, to which a program
// may append items of its own. Each item carries a system command number.
#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;

inline constexpr unsigned MF_STRING = 0x0000u;
inline constexpr unsigned MF_GRAYED = 0x0001u;
inline constexpr unsigned MF_UNCHECKED = 0x0000u;
inline constexpr unsigned MF_CHECKED = 0x0008u;
inline constexpr unsigned MF_SEPARATOR = 0x0800u;

inline constexpr unsigned SC_SIZE = 0xF000u;
inline constexpr unsigned SC_MOVE = 0xF010u;
inline constexpr unsigned SC_MINIMIZE = 0xF020u;
inline constexpr unsigned SC_MAXIMIZE = 0xF030u;
inline constexpr unsigned SC_CLOSE = 0xF060u;
inline constexpr unsigned SC_RESTORE = 0xF120u;

class CMenu {
public:
    // `onCommand` receives each chosen command with the cursor position
    // packed as y << 16 | x when chosen by mouse, and 0 from the keyboard.
    CMenu(QWidget* owner, std::function<void(unsigned, qintptr)> onCommand);
    ~CMenu();

    bool AppendMenu(unsigned flags, unsigned id = 0, const QString& text = {});
    // Puts a check mark beside the item `id`, or takes it away. Returns the
    // state before (MF_CHECKED or MF_UNCHECKED), or -1 when there is no such item.
    int CheckMenuItem(unsigned id, unsigned check);
    // Greys the item `id` (MF_GRAYED) or makes it choosable (0).
    bool EnableMenuItem(unsigned id, unsigned enable);
    // Opens the menu at `globalPos` and waits until an item is chosen or the
    // menu is dismissed.
    void Popup(QPoint globalPos, bool byMouse);
    QMenu* menu() const { return menu_.get(); }

private:
    QAction* find(unsigned id) const;

    std::unique_ptr<QMenu> menu_;
    std::function<void(unsigned, qintptr)> onCommand_;
    qintptr lParam_ = 0;
};
