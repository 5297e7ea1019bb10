/*
 * Runs the main window on Win32: makes the dialog from its template, passes commands, keys, wheel
 * and pointer to the logic, and carries out what the logic wants shown. Input goes through
 * handle() and command() to logic_; output comes back through the show, set, enable and ask
 * methods. While a batch of posted calls runs, status, progress, picture and labels are only
 * recorded and marked pending, and flush() then sends the last state of each. create() has to
 * succeed before run(), and quit() ends logic_ before it destroys the window, after which handlers
 * find logic_ null.
 */
#include "win32/main_window.h"

#include <commctrl.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "dialog/dialogs.h"
#include "dialog/port_memory.h"
#include "dialog/resource_ids.h"
#include "dialog/texts.h"
#include "link/profile_file.h"
#include "win32/about_box.h"
#include "win32/clipboard.h"
#include "win32/dialog_template_builder.h"
#include "win32/file_dialogs.h"
#include "win32/message_box.h"
#include "win32/win_text.h"
#include "win32/window_placement.h"

namespace tavrin::win32 {
namespace {

// Messages of the window's own, after PostedCalls' (WM_APP + 1).
constexpr UINT kPortNameMessage = WM_APP + 2;     // a detected port was chosen: its name into the field
constexpr UINT kChooseTargetMessage = WM_APP + 3;  // a line of the target chooser was chosen

// Room for the longest reason on the status line's tip.
constexpr int kTipWidth = 480;

// The lines that the template lists for this combo box; empty when it lists none.
std::span<const char* const> comboStrings(const DialogTemplate& d, int controlId)
{
    for (const ComboInitData& init : d.comboInit)
        if (init.controlId == controlId)
            return init.strings;
    return {};
}

// LR_SHARED leaves the icon in the system's ownership, so the destructor must not destroy it.
HICON loadIcon(HINSTANCE instance, int id, int sizeMetric)
{
    const int size = ::GetSystemMetrics(sizeMetric);
    return static_cast<HICON>(
        ::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

// Not shared, so the caller owns the bitmap, and the destructor deletes it. The sizes of 0 keep
// the resource's own size.
HBITMAP loadBitmap(HINSTANCE instance, int id)
{
    return static_cast<HBITMAP>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the folder test by itself, so it is
    // ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether `window` is an edit field (the status line, a combo's field),
// where Ctrl+C copies the field's own text.
bool isEditField(HWND window)
{
    // Sixteen characters are enough: a longer class name arrives cut and cannot equal the four
    // letters compared.
    wchar_t name[16] = {};
    return window && ::GetClassNameW(window, name, 16) && ::lstrcmpiW(name, L"Edit") == 0;
}

// A text of several lines as Win32 controls break them: CR LF.
std::string withWindowsLineEnds(const std::string& text)
{
    // Expects plain LF; a text that already has CR LF would get a second CR.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int clientWidth(HWND control)
{
    RECT r{};
    ::GetClientRect(control, &r);
    return int(r.right - r.left);
}

}  // namespace

// The logic receives this object as its view while there is no dialog yet, so it is only started
// in initDialog(), once the controls exist.
MainWindow::MainWindow(HINSTANCE instance, SettingsStore& settings)
    : instance_(instance), settings_(settings), logic_(std::make_unique<MainDialog>(*this, settings))
{
}

MainWindow::~MainWindow()
{
    // The capture first, then the port, while the window still exists.
    logic_.reset();
    posted_.clear();
    // Null when quit() has already destroyed the window, since WM_NCDESTROY clears it.
    if (dialog_)
        ::DestroyWindow(dialog_);
    if (accelerators_)
        ::DestroyAcceleratorTable(accelerators_);
    // After the window, whose port state control shows one of these bitmaps for as long as it
    // exists.
    for (HBITMAP b : {portOpen_, portClosed_})
        if (b)
            ::DeleteObject(b);
}

bool MainWindow::create(const std::string& commandLinePort, const std::optional<TargetChoice>& commandLineTarget)
{
    const DialogTemplate* main = findDialogTemplate(IDD_TAVRIN_DIALOG);
    if (!main)
        return false;
    // Kept in members because initDialog() reads them while the call that creates the dialog is
    // still running.
    startPort_ = initialPort(settings_, commandLinePort);
    startTarget_ = initialTarget(settings_, commandLineTarget);
    const ACCEL keys[] = {
        {FCONTROL | FVIRTKEY, 'S', WORD(ID_FILE_QUICK_SAVE)},
        {FCONTROL | FVIRTKEY, 'C', WORD(ID_EDIT_COPY)},
        // The zoom: the main keyboard's keys and the keypad's.
        {FCONTROL | FVIRTKEY, VK_OEM_PLUS, WORD(ID_VIEW_ZOOM_IN)},
        {FCONTROL | FVIRTKEY, VK_ADD, WORD(ID_VIEW_ZOOM_IN)},
        {FCONTROL | FVIRTKEY, VK_OEM_MINUS, WORD(ID_VIEW_ZOOM_OUT)},
        {FCONTROL | FVIRTKEY, VK_SUBTRACT, WORD(ID_VIEW_ZOOM_OUT)},
        {FCONTROL | FVIRTKEY, '0', WORD(ID_VIEW_ZOOM_FIT)},
        {FCONTROL | FVIRTKEY, VK_NUMPAD0, WORD(ID_VIEW_ZOOM_FIT)},
    };
    accelerators_ = ::CreateAcceleratorTableW(const_cast<ACCEL*>(keys), int(std::size(keys)));
    const DialogTemplateData data = buildDialogTemplate(*main, addedMainControls());
    ::CreateDialogIndirectParamW(instance_, data.get(), nullptr, dialogProc, reinterpret_cast<LPARAM>(this));
    // dialogProc sets dialog_ on WM_INITDIALOG, before the creating call returns, and clears it
    // again if the window is destroyed meanwhile.
    return dialog_ != nullptr;
}

int MainWindow::run()
{
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both,
    // where a plain truth test would go on after -1.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Only messages for the dialog and its controls get the special keys; dialog_ is null once
        // the window is gone.
        if (dialog_ && (msg.hwnd == dialog_ || ::IsChild(dialog_, msg.hwnd))) {
            // Ctrl with the wheel zooms the picture, wherever the pointer is
            // in the window.
            if (msg.message == WM_MOUSEWHEEL && (GET_KEYSTATE_WPARAM(msg.wParam) & MK_CONTROL) && logic_) {
                // Signed: turning the wheel towards the person gives a negative value. Each
                // message zooms by one step, however large its delta is.
                const short delta = GET_WHEEL_DELTA_WPARAM(msg.wParam);
                if (delta > 0)
                    logic_->zoomIn();
                else if (delta < 0)
                    logic_->zoomOut();
                continue;
            }
            // Ctrl+C in an edit field has to reach that field, so the accelerators are passed over
            // for it. They are otherwise tried before IsDialogMessageW, which would consume the
            // keys itself.
            const bool copyInField = msg.message == WM_KEYDOWN && msg.wParam == 'C' && isEditField(msg.hwnd);
            if (!copyInField && accelerators_ && ::TranslateAcceleratorW(dialog_, accelerators_, &msg))
                continue;
            if (::IsDialogMessageW(dialog_, &msg))
                continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return exitCode_;
}

// Messages that come before WM_INITDIALOG find no pointer in DWLP_USER and are left to the system.
// The pointer arrives as the `this` that create() passed along.
INT_PTR CALLBACK MainWindow::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    MainWindow* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<MainWindow*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(self));
        // Set before handle() is called, because initDialog() reaches the window and its controls
        // through it.
        self->dialog_ = dialog;
    } else {
        self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    }
    if (!self)
        return FALSE;
    const INT_PTR result = self->handle(message, wParam, lParam);
    // The last message a window gets. Clearing comes after handle(), so that handlers still have
    // dialog_, and keeps flush(), quit() and the destructor from using a dead handle.
    if (message == WM_NCDESTROY) {
        self->dialog_ = nullptr;
        ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
    }
    return result;
}

// TRUE means that the message is dealt with; FALSE leaves it to the dialog manager's own handling.
INT_PTR MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initDialog();
        return TRUE;  // the focus on the first control, Quit
    case WM_COMMAND: command(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a WM_SYSCOMMAND id for itself, so they are masked
        // off. IDM_ABOUTBOX must have those bits zero or it would not match.
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            showAboutBox(instance_, dialog_);
            return TRUE;
        }
        return FALSE;  // the system's own commands
    case WM_CLOSE: quit(); return TRUE;
    case WM_ENDSESSION:
        // Zero means that the session goes on after all. Otherwise the process may be ended as
        // soon as this message returns, so the capture and the port are finished here and now.
        if (wParam)
            quit();
        return TRUE;
    case kPostedCallsMessage: runPostedBatch(); return TRUE;
    case WM_TIMER:
        if (wParam == kPostedCallsTimer)
            runPostedBatch();
        return TRUE;
    case kPortNameMessage: {
        const std::string name = ports_.chosenDetectedName();
        if (!name.empty())
            ports_.setText(name);
        return TRUE;
    }
    case kChooseTargetMessage: chooseTarget(); return TRUE;
    case WM_SETCURSOR:
        // A dialog procedure hands back the result of this message through DWLP_MSGRESULT; TRUE
        // there stops the system from putting its own pointer over the busy one.
        if (busy_) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
            ::SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_CONTEXTMENU:
        // wParam is the window that was clicked, so the other controls, such as an edit field,
        // keep the system's menu.
        if (reinterpret_cast<HWND>(wParam) == picture_.hwnd()) {
            pictureMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return TRUE;
        }
        return FALSE;
    // Posts the WM_QUIT that ends the loop in run().
    case WM_DESTROY: ::PostQuitMessage(exitCode_); return TRUE;
    default: return FALSE;
    }
}

// The controls, pictures, choosers and tips are attached before logic_->start(), because the logic
// can call back into the show methods from there on.
void MainWindow::initDialog()
{
    posted_.setWindow(dialog_);

    // The About box on the system menu.
    if (HMENU system = ::GetSystemMenu(dialog_, FALSE)) {
        // Cut to the length that was loaded. Without such a resource the length is 0 and
        // resourceString() is asked instead; if that is empty too, the system menu stays as it
        // was.
        std::wstring about(256, L'\0');
        const int length = ::LoadStringW(instance_, IDS_ABOUTBOX, about.data(), int(about.size()));
        about.resize(length > 0 ? std::size_t(length) : 0);
        if (about.empty())
            about = wide(resourceString(IDS_ABOUTBOX));
        if (!about.empty()) {
            ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(system, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    largeIcon_ = loadIcon(instance_, IDR_MAINFRAME, SM_CXICON);
    smallIcon_ = loadIcon(instance_, IDR_MAINFRAME, SM_CXSMICON);
    ::SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon_));
    ::SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    portOpen_ = loadBitmap(instance_, IDB_PORT_OPEN);
    portClosed_ = loadBitmap(instance_, IDB_PORT_CLOSED);
    showPortOpen(false);

    picture_.attach(item(IDC_SCREEN), [this](int x, int y) { inspect(x, y); });
    // Used below without a test for null, because create() gives up before making the dialog when
    // this template is missing.
    const DialogTemplate* main = findDialogTemplate(IDD_TAVRIN_DIALOG);
    ports_.attach(item(IDC_PORT_COMBO), comboStrings(*main, IDC_PORT_COMBO));
    ports_.preselect(startPort_);
    targets_.attach(item(IDC_TARGET_COMBO));
    targets_.refresh(startTarget_);
    addTooltips();

    logic_->start(startTarget_);
    centreOnWorkArea(dialog_);
}

// Two tooltip windows: tooltip_ appears by itself over the controls, while inspector_ is moved,
// shown and hidden by inspect(). Should either not be created, the window works without it, since
// setTip() and inspect() test for null.
void MainWindow::addTooltips()
{
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr,
                                 instance_, nullptr);
    // Without a maximum width a tooltip draws its text on a single line; the status tip has
    // several.
    if (tooltip_) {
        ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
        setTip(item(IDC_LIVE), text::kLiveTip);
        setTip(item(IDC_STOP), text::kStopTip);
        setTip(item(IDC_RECORD), text::kRecordTip);
        setTip(targets_.hwnd(), targetTip(startTarget_));
    }
    // The pixel inspector: a tip that follows the pointer over the picture.
    inspector_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr,
                                   instance_, nullptr);
    if (inspector_) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_TRACK keeps the tip from appearing by itself, and TTF_ABSOLUTE puts it exactly where
        // TTM_TRACKPOSITION says.
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.hwnd = dialog_;
        // The window and this id together name the tool, so inspect() has to use the same pair.
        tool.uId = 1;
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(inspector_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void MainWindow::setTip(HWND control, const std::string& text)
{
    if (!tooltip_ || !control)
        return;
    std::wstring w = wide(text);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND says that uId is a window handle. TTF_SUBCLASS lets the tooltip watch the
    // control's mouse messages itself, so run() need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = w.data();
    // A control is added as a tool once and afterwards only has its text replaced. It is noted in
    // tipped_ only when the adding worked, so a failed one is tried again next time.
    if (std::find(tipped_.begin(), tipped_.end(), control) != tipped_.end()) {
        ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    } else if (::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
        tipped_.push_back(control);
    }
}

// Reached from WM_COMMAND, which controls and accelerators send, and directly from pictureMenu(),
// so an id does the same whichever way it came. Once logic_ is gone, nothing happens.
void MainWindow::command(int id, int code)
{
    if (!logic_)
        return;
    switch (id) {
    case IDOK:
        // Enter during a capture presses no button that ends the program:
        // Get VGA Screen is greyed then, and Enter would fall to Quit. A
        // click, Space or the close box still end it.
        if (logic_->capturing() && (::GetKeyState(VK_RETURN) & 0x8000))
            return;
        quit();
        return;
    case IDCANCEL:
        // Esc: stops a capture under way; else ends the program.
        if (logic_->escape())
            quit();
        return;
    case IDC_OPEN_COM_PORT: logic_->openPort(ports_.text()); return;
    case IDC_CLOSE_COM_PORT: logic_->closePort(); return;
    case IDC_GET_VGA_SCREEN: logic_->getScreen(); return;
    case IDC_SAVE_SCREEN: logic_->saveScreen(); return;
    case IDC_LIVE: logic_->setLive(Button_GetCheck(item(IDC_LIVE)) == BST_CHECKED); return;
    case IDC_STOP: logic_->stop(); return;
    case IDC_RECORD: logic_->record(); return;
    case IDC_PORT_COMBO:
        // CBN_SELCHANGE comes before the combo box has put the chosen line into its field and
        // would overwrite a text set now, so the name is set by a posted message that runs
        // afterwards.
        if (code == CBN_DROPDOWN)
            ports_.refreshDetected();
        else if (code == CBN_SELCHANGE)
            ::PostMessageW(dialog_, kPortNameMessage, 0, 0);
        return;
    case IDC_TARGET_COMBO:
        // One choice can send both notifications and so post the message twice; chooseTarget()
        // returns at once when there is no newly chosen line.
        if (code == CBN_SELCHANGE || code == CBN_SELENDOK)
            ::PostMessageW(dialog_, kChooseTargetMessage, 0, 0);
        return;
    default: break;
    }
    switch (unsigned(id)) {
    case ID_FILE_QUICK_SAVE: logic_->quickSave(); return;
    case ID_EDIT_COPY: logic_->copy(); return;
    case ID_VIEW_ZOOM_IN: logic_->zoomIn(); return;
    case ID_VIEW_ZOOM_OUT: logic_->zoomOut(); return;
    case ID_VIEW_ZOOM_FIT: logic_->zoomToFit(); return;
    case ID_SCREEN_SAVE_INDEXED: logic_->saveIndexed(); return;
    case ID_SCREEN_INSPECT:
        logic_->toggleInspector();
        // Switched off, the tip goes now and not at the next pointer move.
        if (!logic_->inspecting())
            inspect(-1, -1);
        return;
    default: return;
    }
}

// Applies the chosen line, or sets the chooser back to the current target when the file dialog is
// cancelled or the choice cannot be made. Runs from a posted message, so a capture may have begun
// since the choice; then nothing is changed.
void MainWindow::chooseTarget()
{
    const TargetItem* chosen = targets_.newlyChosen();
    if (!chosen || !logic_ || logic_->capturing())
        return;
    const TargetChoice current = logic_->targetChoice();
    std::optional<TargetChoice> choice;
    std::string error;
    if (chosen->kind == TargetItem::Kind::OpenFile) {
        const std::optional<std::string> path =
            askOpenPath(dialog_, text::kOpenProfileTitle, filtersFromText(text::kProfileFileFilter), userProfileFolder());
        if (path) {
            choice = targetFromFile(*path, &error);
            if (choice)
                targets_.extra() = choice;
        }
    } else {
        choice = chooseTargetItem(*chosen, targets_.extra(), &error);
    }
    if (!choice) {
        // Cancelling the file dialog leaves the error empty and needs no message.
        if (!error.empty())
            showMessage(error);
        targets_.refresh(current);
        return;
    }
    logic_->chooseTarget(*choice);
    targets_.refresh(*choice);
    setTip(targets_.hwnd(), targetTip(*choice));
}

void MainWindow::pictureMenu(int x, int y)
{
    if (picture_.empty() || !logic_)
        return;
    // WM_CONTEXTMENU carries -1, -1 when a key asked for the menu. Both are compared with exactly
    // -1, since on a screen left of or above the main one other negative coordinates are real
    // positions.
    if (x == -1 && y == -1) {
        // From the keyboard: at the picture's top left.
        RECT r{};
        ::GetWindowRect(picture_.hwnd(), &r);
        x = r.left;
        y = r.top;
    }
    HMENU menu = ::CreatePopupMenu();
    if (!menu)
        return;
    ::AppendMenuW(menu, MF_STRING | (logic_->canSaveIndexed() ? 0u : MF_GRAYED), ID_SCREEN_SAVE_INDEXED,
                  wide(text::kMenuSaveIndexed).c_str());
    ::AppendMenuW(menu, MF_STRING, ID_FILE_QUICK_SAVE, wide(text::kMenuQuickSave).c_str());
    ::AppendMenuW(menu, MF_STRING, ID_EDIT_COPY, wide(text::kMenuCopy).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (logic_->inspecting() ? MF_CHECKED : 0u), ID_SCREEN_INSPECT,
                  wide(text::kMenuInspect).c_str());
    // The inspector's tip is a topmost window and could lie over the menu, so it is hidden first.
    inspect(-1, -1);
    // TPM_RETURNCMD gives the chosen id back in place of a WM_COMMAND, and 0 when the menu is
    // dismissed. So the menu can be destroyed before the command runs.
    const int id = int(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, dialog_, nullptr));
    ::DestroyMenu(menu);
    if (id)
        command(id, 0);
}

// Takes client coordinates of the picture control. A negative x hides the tip, as does a point for
// which the logic has no text; inspectorShown_ limits showing and hiding to real changes, while
// text and place are renewed on each call.
void MainWindow::inspect(int x, int y)
{
    if (!inspector_ || !logic_)
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = dialog_;
    tool.uId = 1;
    const std::string text = x < 0 ? std::string() : logic_->inspectorText(x, y);
    if (text.empty()) {
        if (inspectorShown_)
            ::SendMessageW(inspector_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        inspectorShown_ = false;
        return;
    }
    std::wstring w = wide(text);
    tool.lpszText = w.data();
    ::SendMessageW(inspector_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    // Set off from the pointer so as not to cover the pixel being read: a pointer at 100, 200 on
    // the screen puts the tip at 116, 220.
    POINT at{x, y};
    ::ClientToScreen(picture_.hwnd(), &at);
    ::SendMessageW(inspector_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x + 16, at.y + 20));
    if (!inspectorShown_)
        ::SendMessageW(inspector_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    inspectorShown_ = true;
}

void MainWindow::quit()
{
    if (!logic_)
        return;
    // A capture under way stops and is waited for; the port goes back
    // with the logic, before the window goes.
    logic_->quit();
    logic_.reset();
    posted_.clear();
    // Sends WM_DESTROY, which posts the end of run(), and then WM_NCDESTROY, which clears dialog_.
    // A later quit() returns at its first test.
    if (dialog_)
        ::DestroyWindow(dialog_);
}

// --- What the logic shows ----------------------------------------------------

void MainWindow::runPostedBatch()
{
    // Also inside a box that a call opened, whose own loop runs the queue.
    const bool outermost = !deferring_;
    // From here the show methods only record, so a batch with fifty progress steps moves the bar
    // once.
    deferring_ = true;
    posted_.runBatch();
    if (outermost)
        deferring_ = false;
    // Also after an inner batch: while a box is open, the outer batch does not get as far as its
    // own flush, and the window would stand still behind the box.
    flush();
}

// Each mark is cleared before its part is sent, so that a flush() entered again on the way does
// not send the same part twice.
void MainWindow::flush()
{
    if (!dialog_)
        return;
    if (statusPending_) {
        statusPending_ = false;
        HWND status = item(IDC_STATUS);
        setWindowText(status, statusText_);
        // The start of a long text shown; the whole of it, and why, in the tip.
        ::SendMessageW(status, EM_SETSEL, 0, 0);
        ::SendMessageW(status, EM_SCROLLCARET, 0, 0);
        setTip(status, statusReason_.empty() ? statusText_ : statusText_ + "\n\n" + statusReason_);
        // Shown, not hidden: the whole text where the line cuts it, and the reason.
        const bool cut = textWidth(status, wide(statusText_)) > clientWidth(status) - 8;
        // Filled only when the status line cannot tell everything, because its text is cut or
        // there is a reason; otherwise emptied, so that no old text stays. Here the lines are
        // parted by CR LF, in the tip by LF alone.
        setWindowText(item(IDC_STATUS_DETAILS), cut || !statusReason_.empty()
                                                    ? (statusReason_.empty() ? statusText_
                                                                             : statusText_ + "\r\n\r\n" + statusReason_)
                                                    : std::string());
    }
    // The range goes before the position, because the control clamps a position to the range it
    // has at that moment.
    if (progressRangePending_) {
        progressRangePending_ = false;
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETRANGE32, WPARAM(progressLower_), LPARAM(progressUpper_));
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETSTEP, WPARAM(progressStep_), 0);
    }
    if (progressPosPending_) {
        progressPosPending_ = false;
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_SETPOS, WPARAM(progressPos_), 0);
    }
    if (picturePending_) {
        picturePending_ = false;
        picture_.show(pendingPicture_, pendingZoom_);
    }
    if (labelsPending_) {
        labelsPending_ = false;
        setWindowText(item(IDC_FRAME_SIZE), pendingLabels_.size);
        setWindowText(item(IDC_ZOOM), pendingLabels_.zoom);
        setWindowText(item(IDC_FRAME_RATE), pendingLabels_.frameRate);
        setWindowText(item(IDC_RECORDING), withWindowsLineEnds(pendingLabels_.recording));
    }
}

// Within a batch a second status replaces the first, which is then not shown at all.
void MainWindow::showStatus(const std::string& text, const std::string& reason)
{
    statusText_ = text;
    statusReason_ = reason;
    statusPending_ = true;
    if (!deferring_)
        flush();
}

// Applied at once even within a batch; there is no pending mark for it.
void MainWindow::showPortOpen(bool open)
{
    ::SendDlgItemMessageW(dialog_, IDC_PORT_STATE, STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(open ? portOpen_ : portClosed_));
}

// The progress bar's own rules, kept here so that only its last state is
// sent: a range clamps the position, a step past the top starts over from
// the bottom.
void MainWindow::setProgressRange(int lower, int upper)
{
    progressLower_ = lower;
    // Kept at least 1 wide, so that the remainder in stepProgress() does not divide by zero: 5 to
    // 5 becomes 5 to 6.
    progressUpper_ = upper > lower ? upper : lower + 1;
    progressPos_ = std::clamp(progressPos_, progressLower_, progressUpper_);
    progressRangePending_ = progressPosPending_ = true;
    if (!deferring_)
        flush();
}

void MainWindow::setProgressStep(int step)
{
    progressStep_ = step;
    // The step has no mark of its own; flush() sends it together with the range.
    progressRangePending_ = true;
    if (!deferring_)
        flush();
}

void MainWindow::stepProgress()
{
    progressPos_ += progressStep_;
    // With a range of 0 to 100 and a step of 10, 95 goes to 105 and wraps to 5, while 90 goes to
    // 100 and stays there, so a full bar can be seen.
    if (progressPos_ > progressUpper_)
        progressPos_ = progressLower_ + (progressPos_ - progressUpper_) % (progressUpper_ - progressLower_);
    progressPosPending_ = true;
    if (!deferring_)
        flush();
}

void MainWindow::setProgressPosition(int position)
{
    progressPos_ = std::clamp(position, progressLower_, progressUpper_);
    progressPosPending_ = true;
    if (!deferring_)
        flush();
}

// A newer picture in the same batch takes the place of one not drawn yet, so a slow window skips
// pictures and does not fall behind.
void MainWindow::showPicture(const Frame& picture, double zoom)
{
    pendingPicture_ = picture;
    pendingZoom_ = zoom;
    picturePending_ = true;
    if (!deferring_)
        flush();
}

void MainWindow::showLabels(const PictureLabels& labels)
{
    pendingLabels_ = labels;
    labelsPending_ = true;
    if (!deferring_)
        flush();
}

void MainWindow::enableControls(const ControlStates& s)
{
    const struct {
        int id;
        bool enabled;
    } controls[] = {
        {IDC_OPEN_COM_PORT, s.openPort}, {IDC_CLOSE_COM_PORT, s.closePort},    {IDC_GET_VGA_SCREEN, s.getScreen},
        {IDC_SAVE_SCREEN, s.saveScreen}, {IDC_PORT_COMBO, s.portChooser},      {IDC_TARGET_COMBO, s.targetChooser},
        {IDC_LIVE, s.live},              {IDC_STOP, s.stop},                   {IDC_RECORD, s.record},
    };
    HWND focus = ::GetFocus();
    const bool focusHere = focus && ::IsChild(dialog_, focus);
    // Noted only at the change into a capture; later updates during the same one must not replace
    // it.
    if (s.capturing && !capturing_)
        focusBeforeCapture_ = focusHere ? focus : nullptr;
    // Stop takes the keyboard focus from a control that is greyed now, so
    // that the keys still go somewhere: Enter or Space there stop.
    if (focusHere) {
        for (const auto& c : controls) {
            HWND control = item(c.id);
            if (!c.enabled && (focus == control || ::IsChild(control, focus))) {
                if (s.stop)
                    ::SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_STOP)), TRUE);
                break;
            }
        }
    }
    // Enabled first, so the focus never lands on a control about to go grey.
    for (const auto& c : controls)
        if (c.enabled)
            ::EnableWindow(item(c.id), TRUE);
    for (const auto& c : controls)
        if (!c.enabled)
            ::EnableWindow(item(c.id), FALSE);
    Button_SetCheck(item(IDC_LIVE), s.liveChecked ? BST_CHECKED : BST_UNCHECKED);
    setWindowText(item(IDC_RECORD), s.recording ? text::kStopRecording : text::kRecord);
    if (!s.capturing && capturing_) {
        // The focus back where it was: on Get VGA Screen after a press of it.
        HWND before = focusBeforeCapture_;
        focusBeforeCapture_ = nullptr;
        // The control may have been destroyed, greyed or hidden meanwhile, and another window may
        // be active now; in those cases the focus is left alone. This has to follow the enabling
        // above, since a greyed control fails the test. WM_NEXTDLGCTL also keeps the default
        // button's border right, which SetFocus would not.
        if (before && ::IsWindow(before) && ::IsWindowEnabled(before) && ::IsWindowVisible(before) &&
            ::GetActiveWindow() == dialog_)
            ::SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(before), TRUE);
    }
    // Last, because the tests above compare the new state with the previous one.
    capturing_ = s.capturing;
}

void MainWindow::showMessage(const std::string& text)
{
    // What came before the message is shown before it.
    flush();
    showMessageBox(dialog_, text);
}

std::optional<std::string> MainWindow::askSavePath(const SaveRequest& request)
{
    flush();
    // Qualified, because the bare name would find this method itself and not the function that
    // opens the dialog.
    return win32::askSavePath(dialog_, request);
}

bool MainWindow::copyPicture(const Frame& picture, std::string* error)
{
    return copyFrameToClipboard(dialog_, picture, error);
}

void MainWindow::showBusy(bool busy)
{
    busy_ = busy;
    // The pointer changes now where it is over the window, not at its next move.
    POINT at{};
    if (!::GetCursorPos(&at))
        return;
    HWND under = ::WindowFromPoint(at);
    if (under && (under == dialog_ || ::IsChild(dialog_, under))) {
        // The hit-test code makes this WM_SETCURSOR like the one a real move sends. A control
        // passes it on to its parent, where handle() sets the busy pointer or leaves the choice to
        // the system.
        const LRESULT hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
        ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
    }
}

// The Pictures folder if it exists, else the person's profile folder, else the current folder.
std::string MainWindow::defaultSaveFolder()
{
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, path)) && isFolder(path))
        return utf8(path);
    std::vector<wchar_t> home(32768);
    const DWORD got = ::GetEnvironmentVariableW(L"USERPROFILE", home.data(), DWORD(home.size()));
    // On success the length comes without the final zero. When the buffer is too small the size
    // needed comes back instead, so a value not below the buffer's size is no path.
    if (got > 0 && got < home.size())
        return utf8(std::wstring_view(home.data(), got));
    return ".";
}

void MainWindow::post(std::function<void()> call)
{
    posted_.post(std::move(call));
}

// Starts no deferral of its own, unlike runPostedBatch(): outside a batch each change is shown as
// its call makes it, and inside one the batch's own flush() shows them.
void MainWindow::runPosted()
{
    posted_.runAll();
    if (!deferring_)
        flush();
}

}  // namespace tavrin::win32
