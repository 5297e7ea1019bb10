/*
 * Serialises a dialog description into the extended template that the Win32 dialog functions read
 * from memory. buildDialogTemplate() writes the dialog's header and then one record per control
 * through a Writer, which collects 16-bit words and keeps the alignment, while the style functions
 * translate the description's flags into Windows style bits. The order and width of the writes are
 * the binary layout itself: a field left out or moved makes the system misread what follows it.
 */
#include "win32/dialog_template_builder.h"

#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "win32/win_text.h"

namespace tavrin::win32 {
namespace {

// The predefined classes' ordinals in a dialog template.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kComboBoxClass = 0x0085;

// Appends WORDs, then is cut into DWORDs; every item starts DWORD-aligned.
class Writer {
public:
    void word(WORD w) { words_.push_back(w); }
    // Low word first, the little-endian order that done() relies on when it copies the words into
    // DWORDs: 0x00010002 is stored as 0x0002, 0x0001.
    void dword(DWORD d)
    {
        word(WORD(d & 0xFFFF));
        word(WORD(d >> 16));
    }
    // By way of int16_t, so that a negative value keeps its two's complement bits: -1 becomes
    // 0xFFFF.
    void shortValue(int v) { word(WORD(std::int16_t(v))); }
    // A UTF-16 string with its terminator. Null counts as empty and gives the single zero word, so
    // the field is still there for the system to read.
    void text(const char* utf8Text)
    {
        for (wchar_t c : wide(utf8Text ? utf8Text : ""))
            word(WORD(c));
        word(0);
    }
    // 0xFFFF where a string would begin tells the system that a number follows, either a class
    // ordinal or a resource id.
    void ordinal(WORD value)
    {
        word(0xFFFF);
        word(value);
    }
    // Words are counted from the template's start, so an odd count means two bytes past a DWORD
    // boundary, and one zero word is enough to reach the next.
    void alignToDword()
    {
        if (words_.size() % 2)
            word(0);
    }
    void byte2(BYTE low, BYTE high) { word(WORD(low | (high << 8))); }

    std::vector<DWORD> done()
    {
        // The division below would drop an odd last word, so it is padded first: 7 words become 8,
        // then 4 DWORDs.
        alignToDword();
        std::vector<DWORD> out(words_.size() / 2);
        std::memcpy(out.data(), words_.data(), out.size() * sizeof(DWORD));
        return out;
    }

private:
    std::vector<WORD> words_;
};

// Flags are mapped one by one, so a new flag has no effect until it gets a line here or in
// controlStyle().
DWORD commonStyle(unsigned style)
{
    DWORD s = 0;
    if (style & kVisible)
        s |= WS_VISIBLE;
    if (style & kTabStop)
        s |= WS_TABSTOP;
    if (style & kGroup)
        s |= WS_GROUP;
    if (style & kBorder)
        s |= WS_BORDER;
    if (style & kVScroll)
        s |= WS_VSCROLL;
    return s;
}

void writeClass(Writer& out, ControlKind kind)
{
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::AutoCheckBox: out.ordinal(kButtonClass); return;
    case ControlKind::StaticText:
    case ControlKind::StaticBitmap:
    case ControlKind::StaticIcon: out.ordinal(kStaticClass); return;
    case ControlKind::Edit: out.ordinal(kEditClass); return;
    case ControlKind::ComboBox: out.ordinal(kComboBoxClass); return;
    case ControlKind::ProgressBar: {
        // The progress bar has no predefined ordinal, so its class is written by name. Windows
        // knows that name only after the common controls are registered, which has to happen
        // before the dialog is made.
        for (const wchar_t* c = PROGRESS_CLASSW; *c; ++c)
            out.word(WORD(*c));
        out.word(0);
        return;
    }
    }
}

}  // namespace

DWORD controlStyle(const ControlTemplate& c)
{
    DWORD s = WS_CHILD | commonStyle(c.style);
    switch (c.kind) {
    case ControlKind::PushButton: s |= BS_PUSHBUTTON; break;
    case ControlKind::DefPushButton: s |= BS_DEFPUSHBUTTON; break;
    case ControlKind::AutoCheckBox: s |= BS_AUTOCHECKBOX; break;
    case ControlKind::StaticText: s |= (c.style & kCenter) ? SS_CENTER : SS_LEFT; break;
    case ControlKind::StaticBitmap: s |= SS_BITMAP; break;
    case ControlKind::StaticIcon: s |= SS_ICON; break;
    case ControlKind::Edit:
        s |= ES_LEFT;
        if (c.style & kAutoHScroll)
            s |= ES_AUTOHSCROLL;
        break;
    case ControlKind::ComboBox:
        // CBS_DROPDOWN has a field one can type in; CBS_DROPDOWNLIST only lets a line be chosen.
        s |= (c.style & kDropDown) ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
        if (c.style & kSort)
            s |= CBS_SORT;
        if (c.style & kAutoHScroll)
            s |= CBS_AUTOHSCROLL;
        break;
    case ControlKind::ProgressBar: break;
    }
    // The low style bits mean different things to different window classes, so these are added
    // just for the kinds that understand them.
    if (c.kind == ControlKind::AutoCheckBox || c.kind == ControlKind::PushButton ||
        c.kind == ControlKind::DefPushButton) {
        if (c.style & kPushLike)
            s |= BS_PUSHLIKE;
    }
    if (c.kind == ControlKind::StaticText || c.kind == ControlKind::StaticBitmap || c.kind == ControlKind::StaticIcon) {
        if (c.style & kRealSizeImage)
            s |= SS_REALSIZEIMAGE;
        if (c.style & kNoPrefix)
            s |= SS_NOPREFIX;
    }
    return s;
}

DWORD dialogStyle(const DialogTemplate& d)
{
    // DS_SHELLFONT: the font named is "MS Shell Dlg", the system's dialog font.
    DWORD s = WS_POPUP | DS_SHELLFONT;
    if (d.style & kDlgVisible)
        s |= WS_VISIBLE;
    if (d.style & kDlgCaption)
        s |= WS_CAPTION;
    if (d.style & kDlgSysMenu)
        s |= WS_SYSMENU;
    if (d.style & kDlgThickFrame)
        s |= WS_THICKFRAME;
    if (d.style & kDlgModalFrame)
        s |= DS_MODALFRAME;
    return s;
}

DWORD dialogExStyle(const DialogTemplate& d)
{
    return (d.style & kDlgAppWindow) ? WS_EX_APPWINDOW : 0;
}

DialogTemplateData buildDialogTemplate(const DialogTemplate& d, std::span<const ControlTemplate> added)
{
    Writer out;
    // DLGTEMPLATEEX
    out.word(1);       // dlgVer
    out.word(0xFFFF);  // signature
    out.dword(0);      // helpID
    out.dword(dialogExStyle(d));
    out.dword(dialogStyle(d));
    // The system reads exactly this many records, so the added controls have to be counted as
    // well.
    out.word(WORD(d.controls.size() + added.size()));
    out.shortValue(0);  // x, y: placed by the window once it is made
    out.shortValue(0);
    out.shortValue(d.cx);
    out.shortValue(d.cy);
    out.word(0);  // no menu
    out.word(0);  // the dialog class
    out.text(d.caption);
    // The font fields, from the size to the typeface, are expected only because dialogStyle() sets
    // DS_SHELLFONT, which includes DS_SETFONT. Without that bit the system would take them for the
    // first control.
    out.word(WORD(d.fontPointSize));
    out.word(FW_NORMAL);
    out.byte2(FALSE, DEFAULT_CHARSET);  // italic, charset
    out.text(d.fontFamily);

    auto item = [&out](const ControlTemplate& c) {
        // The header and the records contain strings of any length, so the DWORD alignment is
        // restored before each record.
        out.alignToDword();
        // DLGITEMTEMPLATEEX
        out.dword(0);  // helpID
        out.dword(0);  // exStyle
        out.dword(controlStyle(c));
        out.shortValue(c.x);
        out.shortValue(c.y);
        out.shortValue(c.cx);
        out.shortValue(c.cy);
        out.dword(DWORD(c.id));  // -1 for a static nothing refers to
        writeClass(out, c.kind);
        // A static image names its resource by number; with resource 0 it falls back to its text,
        // as the other kinds do.
        if (c.resource != 0 && (c.kind == ControlKind::StaticBitmap || c.kind == ControlKind::StaticIcon))
            out.ordinal(WORD(c.resource));
        else
            out.text(c.text);
        out.word(0);  // no creation data
    };
    for (const ControlTemplate& c : d.controls)
        item(c);
    for (const ControlTemplate& c : added)
        item(c);
    return DialogTemplateData(out.done());
}

}  // namespace tavrin::win32
