// The main window's logic, for both windows and naming no toolkit: the
// serial connection and its states (port closed or open, capturing, live),
// which control takes input in each, every status text and message, what
// each button, key and menu command does, and the capture on a thread of its
// own with its progress. A window (MainDialogView) maps its controls to the
// calls below and draws what it is told.
//
//   MainDialog logic(view, settings);
//   logic.start(initialTarget(settings, commandLineTarget));
//   ... "Open Com Port":   logic.openPort(textOfThePortChooser);
//   ... "Get VGA Screen":  logic.getScreen();
//   ... "Record":          logic.record();        (asks for a file, then records live view)
//   ... Esc:               if (logic.escape()) endTheDialog();
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/frame.h"
#include "capture/raw_frame.h"
#include "capture/screen_capture.h"
#include "dialog/capture_runner.h"
#include "dialog/main_dialog_view.h"
#include "dialog/recording.h"
#include "dialog/screen_files.h"
#include "dialog/settings_store.h"
#include "dialog/target_choice.h"
#include "link/com_connection.h"
#include "link/feedback.h"
#include "serial/cancel_signal.h"

namespace tavrin {

// The picture area's size in window pixels, and how a frame is shown in it:
// a frame that fits, by the largest whole factor that fits (every pixel a
// sharp square); a larger one, down to fit with its proportions kept.
struct ShownSize {
    int width = 0;
    int height = 0;
    double zoom = 1.0;
};
inline constexpr int kPictureAreaWidth = 640;
inline constexpr int kPictureAreaHeight = 480;
ShownSize shownSize(int frameWidth, int frameHeight, int areaWidth = kPictureAreaWidth,
                    int areaHeight = kPictureAreaHeight);
// The zooms a person may choose for a frame of this size: the whole
// factors that fit the area (every pixel a sharp square), and a half, a
// third, a quarter ... an eighth, besides the zoom that fits, smallest first.
std::vector<double> zoomSteps(int frameWidth, int frameHeight, int areaWidth = kPictureAreaWidth,
                              int areaHeight = kPictureAreaHeight);

class MainDialog final : private StatusLine,
                         private PortIndicator,
                         private ProgressIndicator,
                         private MessageSink {
public:
    MainDialog(MainDialogView& view, SettingsStore& settings);
    // Stops a capture under way and waits for it; then the connection gives
    // the port back with its settings.
    ~MainDialog() override;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // The window is up: the connection is for `target`, the controls as for
    // a closed port.
    void start(const TargetChoice& target);

    // "Open Com Port" with the port chooser's text. An open port is closed
    // first. A port that opens is remembered, with the target.
    void openPort(const std::string& portChoice);
    // "Close Com Port"; ends live view first.
    void closePort();
    // "Get VGA Screen": one capture. Before a port is open, the message box
    // says so and nothing is sent.
    void getScreen();
    // The Live button pressed: checked starts live view, unchecked ends it.
    void setLive(bool checked);
    // "Stop": ends the capture under way (its earlier picture kept), and
    // with live view the recording.
    void stop();
    // "Record": asks for a file (a new name in the folder saved to last),
    // then writes every frame live view shows to it, starting live view if
    // it is not running. Pressed again ("Stop Recording") it finishes the
    // file, and ends live view if Record started it. Whatever ends live
    // view (Stop, Live released, Esc, closing the port, Quit, a failed
    // capture) finishes the file too. A frame that cannot be written (a
    // full disk, a refused file, another size) ends the recording and live
    // view, and the status line says why.
    void record();
    // "Save Screen": the Save As dialog, then the picture saved in the
    // format its name's extension names, then "Save to file complete.".
    void saveScreen();
    // Ctrl+S: the picture saved as a PNG under a new name in the folder
    // saved to last, no question asked; the status line says where.
    void quickSave();
    // Ctrl+C: the picture onto the clipboard.
    void copy();
    // The picture's menu: the received indices with their palette, as a PNG or BMP.
    void saveIndexed();
    // The picture's menu: the pixel inspector on or off.
    void toggleInspector() { inspectPixels_ = !inspectPixels_; }
    // Ctrl++ and Ctrl+-, and Ctrl with the wheel: the next larger or smaller
    // of the zoom steps; Ctrl+0: the zoom that fits, as before any choice.
    // The picture is shown again at once; the next frames keep the choice
    // while it fits them.
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    // A target chosen in the target chooser. An open port is set up again
    // for its line.
    void chooseTarget(const TargetChoice& choice);

    // Esc: during a capture it stops the capture and returns false; else the
    // capture is waited for and true says the dialog may end.
    bool escape();
    // Quit, the close box, a signal: a capture under way stops and is
    // waited for, and a recording's file is finished. The port goes back
    // with this object.
    void quit();

    // A capture (or live view) is under way.
    bool capturing() const { return runner_.running(); }
    // A recording is under way, and the frames it has taken.
    bool recording() const { return recording_ != nullptr; }
    std::uint64_t framesRecorded() const { return recording_ ? recording_->frames() : 0; }
    // Ends the capture under way, as Stop does; returns at once.
    void stopCapture() { runner_.stop(); }
    // Waits until the capture under way has ended and shown its end.
    void waitForCapture();

    ControlStates controlStates() const;
    // The pixel inspector's text for a point of the shown picture (window
    // pixels from its top left); empty where it says nothing.
    std::string inspectorText(int x, int y) const;
    bool inspecting() const { return inspectPixels_; }
    // The picture's menu may offer "Save as indexed": the frame has indices.
    bool canSaveIndexed() const { return frame_.profile.indexed(); }

    // The target the next open and capture are for.
    const TargetProfile& target() const { return link_.profile(); }
    const TargetChoice& targetChoice() const { return targetChoice_; }
    // The latest picture (null before the first), the bytes it was made
    // from, when it arrived, how it is shown, and how many were shown.
    const Frame& picture() const { return picture_; }
    const RawFrame& frame() const { return frame_; }
    CaptureTime capturedAt() const { return capturedAt_; }
    double zoom() const { return zoom_; }
    std::uint64_t framesShown() const { return framesShown_; }

    // The connection, and the limits each capture runs with (a window's
    // tests shorten them).
    CComConnection& link() { return link_; }
    CaptureOptions& captureOptions() { return captureOptions_; }

private:
    // What the connection and the capture report, passed to the view.
    void showStatus(const std::string& text, const std::string& reason) override;
    void showPortOpen(bool open) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    void stepIt() override;
    void showMessage(const std::string& text) override;

    void startCapture(bool live);
    void onFrame(const Frame& image, const std::shared_ptr<const RawFrame>& frame,
                 std::chrono::steady_clock::time_point arrived);
    void onEnd(CaptureOutcome outcome, ExchangeEnd end, const TransferCounts& counts);
    void showControls();
    // The status line keeps the failed open's text; its reason says why, in
    // words, and what to do.
    void explainFailedOpen(const std::string& portName);
    std::string saveFolder();
    // The zoom for the picture now (the chosen one where it still fits),
    // shown with its labels.
    void showZoomed();
    // What the status line says when a recording ends, and why it ended
    // (empty when it was asked to).
    struct Notice {
        std::string text;
        std::string reason;
    };
    // Finishes the recording's file (`failure`: why it ends before it was
    // asked to), puts its label at the frames the file keeps, and says
    // what the status line is to say.
    Notice finishRecording(const std::string& failure);

    MainDialogView& view_;
    SettingsStore& settings_;
    CancelSignal stop_;  // ends a capture under way; the connection waits on it
    CComConnection link_;
    CaptureRunner runner_;
    CaptureOptions captureOptions_;
    TargetChoice targetChoice_;
    TransferCounts counts_;
    Frame picture_;
    RawFrame frame_;
    CaptureTime capturedAt_{};
    double zoom_ = 1.0;
    std::optional<double> chosenZoom_;  // none: the zoom that fits
    std::uint64_t framesShown_ = 0;
    bool live_ = false;
    bool inspectPixels_ = true;
    std::string statusText_;                // what the status line shows now
    std::string statusReason_;              // and the reason beside it
    int progressUpper_ = 1;                 // the progress bar's full position
    std::unique_ptr<Recording> recording_;  // live view's frames into a file, while it runs
    bool recordingStartedLive_ = false;     // Record started live view: Stop Recording ends it
    std::optional<Notice> afterCapture_;    // said once the capture that a recording's end stopped is over
    std::deque<std::chrono::steady_clock::time_point> frameTimes_;  // the latest live frames' arrivals
    PictureLabels labels_;
};

}  // namespace tavrin
