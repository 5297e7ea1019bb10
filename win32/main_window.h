// The main window: the dialog of template 102 with the controls the window
// adds, made modeless from the described template, and a view of the
// window's logic (tavrin::MainDialog): each button, key and menu command
// goes to the logic, and what the logic shows is drawn here. Its own
// message loop lets the accelerators (Ctrl+S, Ctrl+C) and the dialog keys
// (Tab, Enter, Esc) work together.
//
//   MainWindow window(instance, settings);
//   if (window.create(port, commandLineTarget)) return window.run();
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/main_dialog.h"
#include "dialog/main_dialog_view.h"
#include "dialog/settings_store.h"
#include "dialog/target_choice.h"
#include "win32/picture_control.h"
#include "win32/port_combo.h"
#include "win32/posted_calls.h"
#include "win32/target_combo.h"

namespace tavrin::win32 {

class MainWindow final : public MainDialogView {
public:
    MainWindow(HINSTANCE instance, SettingsStore& settings);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes and shows the window, the port and target to start with chosen
    // as the command line says (empty and nullopt: as remembered). False
    // when the window could not be made.
    bool create(const std::string& commandLinePort, const std::optional<TargetChoice>& commandLineTarget);
    // Runs until the window has ended; the program's exit code.
    int run();

    // MainDialogView
    void showStatus(const std::string& text, const std::string& reason) override;
    void showPortOpen(bool open) override;
    void setProgressRange(int lower, int upper) override;
    void setProgressStep(int step) override;
    void stepProgress() override;
    void setProgressPosition(int position) override;
    void showPicture(const Frame& picture, double zoom) override;
    void showLabels(const PictureLabels& labels) override;
    void enableControls(const ControlStates& states) override;
    void showMessage(const std::string& text) override;
    std::optional<std::string> askSavePath(const SaveRequest& request) override;
    bool copyPicture(const Frame& picture, std::string* error) override;
    void showBusy(bool busy) override;
    std::string defaultSaveFolder() override;
    void post(std::function<void()> call) override;
    void runPosted() override;

private:
    static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    void initDialog();
    void addTooltips();
    void setTip(HWND control, const std::string& text);
    void command(int id, int code);
    void chooseTarget();
    void pictureMenu(int x, int y);
    void inspect(int x, int y);
    // Quit, the close box, the end of the session: a capture under way
    // stops, the port goes back, the window ends.
    void quit();
    HWND item(int id) const { return ::GetDlgItem(dialog_, id); }
    // Runs posted calls with what they show held back, then shows it once.
    void runPostedBatch();
    // Puts the status line, the progress bar and the picture as the calls
    // since the last time left them.
    void flush();

    HINSTANCE instance_;
    SettingsStore& settings_;
    PostedCalls posted_;
    std::unique_ptr<MainDialog> logic_;
    HWND dialog_ = nullptr;
    HWND tooltip_ = nullptr;    // the controls' tips
    HWND inspector_ = nullptr;  // the pixel under the pointer
    std::vector<HWND> tipped_;  // the controls tooltip_ has a tip for
    HACCEL accelerators_ = nullptr;
    HICON largeIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HBITMAP portOpen_ = nullptr;
    HBITMAP portClosed_ = nullptr;
    PictureControl picture_;
    PortCombo ports_;
    TargetCombo targets_;
    std::string startPort_;
    TargetChoice startTarget_;
    // What the capture reports comes in hundreds of calls a second (a
    // status text for each part of the answer, a progress step for each
    // row). Inside a batch of posted calls only the last of each is kept,
    // and shown when the batch is done: the window keeps up, and shows
    // what it would have shown anyway.
    bool deferring_ = false;
    bool statusPending_ = false;
    std::string statusText_;
    std::string statusReason_;
    int progressLower_ = 0;
    int progressUpper_ = 100;
    int progressStep_ = 10;
    int progressPos_ = 0;
    bool progressRangePending_ = false;
    bool progressPosPending_ = false;
    bool picturePending_ = false;
    Frame pendingPicture_;
    double pendingZoom_ = 1.0;
    bool labelsPending_ = false;
    PictureLabels pendingLabels_;
    bool capturing_ = false;
    HWND focusBeforeCapture_ = nullptr;
    bool busy_ = false;
    bool inspectorShown_ = false;
    int exitCode_ = 0;
};

}  // namespace tavrin::win32
