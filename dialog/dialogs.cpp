/*
 * Holds the dialogs as constant tables and hands them out by number. A template refers to its
 * control rows and combo strings through spans, so nothing is copied and what the lookups return
 * stays valid for the whole run. The arrays must be defined before the template table that views
 * them. Row order is tab order, so moving a row changes how the keyboard walks the window.
 */
#include "dialog/dialogs.h"

#include "dialog/resource_ids.h"

namespace tavrin {
namespace {

constexpr unsigned kButton = kVisible | kTabStop;

// The lowest row ends 7 units above the client area's foot: Quit starts at 328, is 23 high and
// ends at 351 of 358. Cancel lacks kVisible, so it starts hidden.
constexpr ControlTemplate kMainControls[] = {
    {kOkButtonId, ControlKind::DefPushButton, "Quit", 0, 389, 328, 59, 23, kVisible | kTabStop},
    {kCancelButtonId, ControlKind::PushButton, "Cancel", 0, 389, 276, 50, 14, kTabStop},
    {IDC_SCREEN, ControlKind::StaticBitmap, "", 0, 7, 7, 15, 13, kVisible | kRealSizeImage},
    {IDC_GET_VGA_SCREEN, ControlKind::PushButton, "Get VGA Screen", 0, 177, 312, 60, 16, kButton},
    {IDC_STATUS, ControlKind::Edit, "", 0, 249, 335, 126, 16, kVisible | kBorder | kTabStop | kAutoHScroll},
    {IDC_OPEN_COM_PORT, ControlKind::PushButton, "Open Com Port", 0, 76, 312, 55, 17, kButton},
    {IDC_CLOSE_COM_PORT, ControlKind::PushButton, "Close Com Port", 0, 75, 333, 55, 18, kButton},
    {IDC_PORT_COMBO, ControlKind::ComboBox, "", 0, 7, 314, 68, 18, kVisible | kTabStop | kVScroll | kDropDown | kSort},
    {IDC_SAVE_SCREEN, ControlKind::PushButton, "Save Screen", 0, 177, 333, 58, 18, kButton},
    {IDC_PORT_STATE, ControlKind::StaticBitmap, "", IDB_PORT_CLOSED, 23, 328, 24, 23, kVisible},
    {IDC_PROGRESS, ControlKind::ProgressBar, "", 0, 252, 315, 121, 12, kVisible | kBorder},
};

// Ports 10 and up in the device-path form Windows needs for them.
constexpr const char* kPortNames[] = {
    "COM1",         "COM2",         "COM3",         "COM4",         "COM5",         "COM6",
    "COM7",         "COM8",         "COM9",         "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
    "\\\\.\\COM13", "\\\\.\\COM14", "\\\\.\\COM29", "\\\\.\\COM23", "\\\\.\\COM34",
};

// The combo has kSort, so the order of the names above does not decide the order shown.
constexpr ComboInitData kMainComboInit[] = {{IDC_PORT_COMBO, kPortNames}};

// The OK button shares its id with Quit in the main window, so an id is unique only within one
// dialog.
constexpr ControlTemplate kAboutControls[] = {
    {-1, ControlKind::StaticIcon, "", IDR_MAINFRAME, 14, 14, 21, 20, kVisible},
    {-1, ControlKind::StaticText, "Tavrin, Version 1.0", 0, 42, 14, 114, 8, kVisible | kGroup | kNoPrefix},
    {-1, ControlKind::StaticText, "VGA screens over a serial line", 0, 42, 26, 114, 8, kVisible | kGroup},
    {kOkButtonId, ControlKind::DefPushButton, "OK", 0, 113, 41, 50, 14, kVisible | kGroup | kTabStop},
};

constexpr DialogTemplate kTemplates[] = {
    {IDD_TAVRIN_DIALOG, "Tavrin", 455, 358, "MS Shell Dlg", 8,
     kDlgVisible | kDlgCaption | kDlgSysMenu | kDlgThickFrame | kDlgAppWindow, kMainControls, kMainComboInit},
    {IDD_ABOUTBOX,
     "About Tavrin",
     170,
     62,
     "MS Shell Dlg",
     8,
     kDlgCaption | kDlgSysMenu | kDlgModalFrame,
     kAboutControls,
     {}},
};

// Positions must fit around the template's controls: Live spans 137 to 171, between Open Com Port
// ending at 131 and Get VGA Screen starting at 177. The hidden Cancel button (276 to 290) overlaps
// the recording label and Record, so showing it would need a new layout.
constexpr ControlTemplate kAddedMainControls[] = {
    {IDC_LIVE, ControlKind::AutoCheckBox, "Live", 0, 137, 312, 34, 16, kVisible | kTabStop | kPushLike},
    {IDC_STOP, ControlKind::PushButton, "Stop", 0, 137, 333, 34, 18, kVisible | kTabStop},
    {IDC_FRAME_RATE, ControlKind::StaticText, "", 0, 384, 314, 64, 10, kVisible | kCenter},
    {IDC_TARGET_LABEL, ControlKind::StaticText, "Target:", 0, 389, 7, 59, 8, kVisible},
    {IDC_TARGET_COMBO, ControlKind::ComboBox, "", 0, 389, 17, 59, 100, kVisible | kTabStop | kVScroll},
    {IDC_FRAME_SIZE, ControlKind::StaticText, "", 0, 389, 36, 59, 8, kVisible},
    {IDC_ZOOM, ControlKind::StaticText, "", 0, 389, 46, 59, 8, kVisible},
    // The whole status text and its reason where the status line cuts it
    // or the reason says more (a failure), word-wrapped.
    // (It ends where the recording's label begins.)
    {IDC_STATUS_DETAILS, ControlKind::StaticText, "", 0, 389, 62, 59, 186, kVisible},
    // Recording live view: the frames in the file and their time, three
    // lines, and Record (Stop Recording while it runs), right of the
    // picture's foot above the frame rate and Quit.
    {IDC_RECORDING, ControlKind::StaticText, "", 0, 389, 252, 59, 28, kVisible},
    {IDC_RECORD, ControlKind::PushButton, "Record", 0, 389, 288, 59, 17, kVisible | kTabStop},
};

}  // namespace

std::span<const ControlTemplate> addedMainControls()
{
    return kAddedMainControls;
}

std::string resourceString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return "&About Tavrin...";
    // An unknown number is no error, so a caller has to check for an empty string.
    default: return {};
    }
}

const DialogTemplate* findDialogTemplate(int id)
{
    // The loop variable must stay a reference: the address returned is that of the table's own
    // entry, and a copy's would dangle.
    for (const auto& t : kTemplates)
        if (t.id == id)
            return &t;
    return nullptr;
}

}  // namespace tavrin
