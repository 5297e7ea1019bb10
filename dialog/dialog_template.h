// Dialog templates as data: the controls of a dialog with their ids, texts,
// positions and sizes in dialog units, and styles, in tab order.
#pragma once

#include <span>

namespace tavrin {

enum class ControlKind {
    PushButton,
    DefPushButton,
    StaticText,
    StaticBitmap,
    StaticIcon,
    Edit,
    ComboBox,
    ProgressBar,
    AutoCheckBox,  // toggles itself when clicked
};

enum ControlStyle : unsigned {
    kVisible = 1u << 0,
    kTabStop = 1u << 1,
    kGroup = 1u << 2,
    kBorder = 1u << 3,
    kAutoHScroll = 1u << 4,
    kVScroll = 1u << 5,
    kDropDown = 1u << 6,       // combo box with an editable field
    kSort = 1u << 7,           // list kept in sort order
    kRealSizeImage = 1u << 8,  // picture keeps its natural size
    kNoPrefix = 1u << 9,       // ampersands shown as written
    kPushLike = 1u << 10,      // a check box drawn as a push button, down while checked
    kCenter = 1u << 11,        // static text centred
};

enum DialogStyle : unsigned {
    kDlgVisible = 1u << 0,
    kDlgCaption = 1u << 1,
    kDlgSysMenu = 1u << 2,
    kDlgThickFrame = 1u << 3,  // sizing border
    kDlgModalFrame = 1u << 4,
    kDlgAppWindow = 1u << 5,  // own taskbar entry
};

struct ControlTemplate {
    int id;  // -1: a static that nothing refers to
    ControlKind kind;
    const char* text;
    int resource;      // bitmap or icon number, 0 for none
    int x, y, cx, cy;  // dialog units
    unsigned style;
};

struct ComboInitData {
    int controlId;
    std::span<const char* const> strings;  // added in this order
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;  // client area, dialog units
    const char* fontFamily;
    int fontPointSize;
    unsigned style;
    std::span<const ControlTemplate> controls;
    std::span<const ComboInitData> comboInit;
};

}  // namespace tavrin
