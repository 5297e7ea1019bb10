// What the main window's logic (MainDialog) asks of a window: the Linux
// window (Qt) and the Windows window (Win32) each implement it with their
// own controls. Every call comes on the window's own thread, except post(),
// which any thread may call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/frame.h"

namespace tavrin {

// Which controls take input, and how the Live and Record buttons show.
// `capturing` is true from the start of a capture (or live run) until its
// end: a window keeps the keyboard focus's place while the controls are
// greyed, and puts it back after. `recording`: Record reads "Stop
// Recording" (text::kStopRecording), else "Record" (text::kRecord).
struct ControlStates {
    bool openPort = true;
    bool closePort = true;
    bool getScreen = true;
    bool saveScreen = true;
    bool portChooser = true;
    bool targetChooser = true;
    bool live = true;
    bool stop = false;
    bool liveChecked = false;
    bool capturing = false;
    bool record = true;
    bool recording = false;
    bool operator==(const ControlStates&) const = default;
};

// The texts beside the picture: its size ("640 x 480"), the zoom it is shown
// at ("Zoom 100%"), during live view the frame rate ("29.97 frames/s"), and
// the recording's frames and time, during a recording and after it, on
// lines of their own ("Recording:\n123 frames\n0:41"; a window puts its
// own line ends). Empty texts leave their label empty.
struct PictureLabels {
    std::string size;
    std::string zoom;
    std::string frameRate;
    std::string recording;
    bool operator==(const PictureLabels&) const = default;
};

// One choice of a file dialog's type list: "BMP Images (*.bmp)" with its
// patterns ("*.bmp"), and the extension a name typed without one gets
// while it is chosen ("bmp"; empty: the dialog's default).
struct FileFilter {
    std::string label;
    std::vector<std::string> patterns;
    std::string extension;
};

// A Save As dialog: its title, its type list (the first chosen), the
// extension a name without one gets, the folder it opens in and the name it
// proposes. It never asks before replacing a file. Where `filterChosen` is
// set, the dialog puts there the index (in `filters`) of the type chosen
// when it was accepted.
struct SaveRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string defaultExtension;
    std::string folder;
    std::string fileName;
    std::size_t* filterChosen = nullptr;
};

class MainDialogView {
public:
    virtual ~MainDialogView() = default;

    // The status line: its whole text replaced, and the reason for it (the
    // system's error, what to do), shown where there is room (a tooltip).
    virtual void showStatus(const std::string& text, const std::string& reason) = 0;
    // The port indicator: the check mark (bitmap 132) or the cross (133).
    virtual void showPortOpen(bool open) = 0;
    // The progress bar.
    virtual void setProgressRange(int lower, int upper) = 0;
    virtual void setProgressStep(int step) = 0;
    virtual void stepProgress() = 0;
    // Puts the bar at `position` (its lower end: empty; its upper: full).
    virtual void setProgressPosition(int position) = 0;
    // A new picture, to be drawn `zoom` window pixels a frame pixel (a whole
    // factor, or below 1 for a frame larger than the picture area).
    virtual void showPicture(const Frame& picture, double zoom) = 0;
    virtual void showLabels(const PictureLabels& labels) = 0;
    virtual void enableControls(const ControlStates& states) = 0;
    // A modal message box owned by the window: OK, the warning icon, the
    // program's name as its title.
    virtual void showMessage(const std::string& text) = 0;
    // The Save As dialog, modal; the chosen path (UTF-8), or nullopt when it
    // was cancelled.
    virtual std::optional<std::string> askSavePath(const SaveRequest& request) = 0;
    // Puts `picture` on the clipboard. False, with the reason in `error`,
    // when it could not.
    virtual bool copyPicture(const Frame& picture, std::string* error) = 0;
    // The busy pointer over the window during a single capture (the window
    // still answers).
    virtual void showBusy(bool busy) = 0;
    // The folder a first Save As opens in: the user's pictures folder, else
    // the home folder.
    virtual std::string defaultSaveFolder() = 0;

    // Runs `call` later on the window's thread; calls run in the order they
    // were posted. Safe from any thread.
    virtual void post(std::function<void()> call) = 0;
    // Runs, now, every call posted and not yet run.
    virtual void runPosted() = 0;
};

}  // namespace tavrin
