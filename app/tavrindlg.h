// The main window and the About box.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>

#include <memory>

#include "app/port_chooser.h"
#include "app/target_chooser.h"
#include "app/window_settings.h"
#include "dialog/main_dialog.h"
#include "dialog/main_dialog_view.h"
#include "winframe/dialog.h"

// The About box: icon, name and version, one line of notice, OK.
class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's one window on Linux: a view of the window's logic
// (tavrin::MainDialog), which holds the serial connection, the captured
// screen and what every control does. This class maps the controls to it
// and draws what it says. Captures run on a thread of their own; the window
// stays live.
class CTavrinDlg : public CDialog, public tavrin::MainDialogView {
public:
    explicit CTavrinDlg(QWidget* parent = nullptr);
    // Stops a capture under way and waits for it, then the connection gives
    // the port back with its settings.
    ~CTavrinDlg() override;

    // The port name shown in the chooser at start.
    QString m_strPreselectedPort = QStringLiteral("COM4");
    // The target chosen at start (the default target unless set).
    tavrin::TargetChoice m_targetChoice;
    // The picture area: a frame of any size is shown scaled to fit it, a
    // small one by a whole factor; the default 640 x 480 at its own size.
    static constexpr QSize kPictureArea{tavrin::kPictureAreaWidth, tavrin::kPictureAreaHeight};

    QIcon m_hIcon;
    CStatic m_picScreen;  // shows the captured screen
private:
    tavrin::QtSettingsStore m_settings;  // what the window remembers
    tavrin::MainDialog m_logic;          // the connection, the capture, what each control does
public:
    CComConnection& m_link;                   // the serial connection and its state
    CEdit m_editStatus;                       // the status line
    CStatic m_picPortState;                   // check mark or cross
    QString m_strPortChoice;                  // the chooser's text, after a data exchange
    CComboBox m_comboPort;                    // the port chooser
    CProgressCtrl m_progress;                 // capture progress
    const tavrin::Frame& m_image;             // the latest capture; null before the first
    const tavrin::RawFrame& m_frame;          // the bytes m_image was made from
    CButton m_btnLive;                        // captures again and again while checked
    CButton m_btnStop;                        // ends the capture under way
    CStatic m_staticFrameRate;                // frames a second during live view
    CComboBox m_comboTarget;                  // the target chooser
    CStatic m_staticFrameSize;                // the latest picture's size
    CStatic m_staticZoom;                     // and the zoom it is shown at
    CStatic m_staticDetails;                  // the status text and its reason, where the line cannot show them
    CButton m_btnRecord;                      // Record, or Stop Recording while it records
    CStatic m_staticRecording;                // the recording's frames and time
    tavrin::CaptureOptions& m_captureOptions;  // time and silence limits of each capture

    void OnBnClickedGetVgaScreen();
    void OnBnClickedOpenComPort();
    void OnBnClickedCloseComPort();
    void OnBnClickedSaveScreen();
    void OnBnClickedLive();
    void OnBnClickedStop();
    void OnBnClickedRecord();
    void OnFileQuickSave();
    void OnEditCopy();
    void OnScreenSaveIndexed();
    void OnSysCommand(unsigned nID, qintptr lParam) override;

    // When m_image arrived, and how many captures were shown since the window opened.
    tavrin::CaptureTime TimeCaptured() const { return m_logic.capturedAt(); }
    std::uint64_t FramesShown() const { return m_logic.framesShown(); }
    // A capture (or live view) is under way.
    bool IsCapturing() const { return m_logic.capturing(); }
    // A recording is under way, and the frames it has taken.
    bool IsRecording() const { return m_logic.recording(); }
    std::uint64_t FramesRecorded() const { return m_logic.framesRecorded(); }
    // Ends the capture under way, as the Stop button does; returns at once.
    void StopCapture() { m_logic.stopCapture(); }
    // Waits until the capture under way has ended and shown its end.
    void WaitForCapture() { m_logic.waitForCapture(); }
    // The picture's context menu (nullptr before the window is created).
    CMenu* GetScreenMenu() const { return m_screenMenu.get(); }
    // The pixel inspector's text for a point of the picture control.
    QString InspectorText(QPoint pos) const;
    // The pixel inspector is on.
    bool Inspecting() const { return m_logic.inspecting(); }
    // The target the next open and capture are for.
    const tavrin::TargetProfile& Target() const { return m_logic.target(); }
    // Chooses a target, as the chooser does.
    void ChooseTarget(const tavrin::TargetChoice& choice) { m_logic.chooseTarget(choice); }
    // The pixmap the picture control shows for `image`, and its zoom.
    static QPixmap ScaledForDisplay(const QImage& image, double* zoom);
    // `image` shown `zoom` window pixels a frame pixel.
    static QPixmap ScaledBy(const QImage& image, double zoom);
    // The zoom steps, as Ctrl++, Ctrl+- and Ctrl+0 take them.
    void ZoomIn() { m_logic.zoomIn(); }
    void ZoomOut() { m_logic.zoomOut(); }
    void ZoomToFit() { m_logic.zoomToFit(); }
    double Zoom() const { return m_logic.zoom(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnButtonClicked(int id) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What the window's logic shows, in the controls.
    void showStatus(const std::string& text, const std::string& reason) override;
    void showPortOpen(bool open) override;
    void setProgressRange(int lower, int upper) override;
    void setProgressStep(int step) override;
    void stepProgress() override;
    void setProgressPosition(int position) override;
    void showPicture(const tavrin::Frame& picture, double zoom) override;
    void showLabels(const tavrin::PictureLabels& labels) override;
    void enableControls(const tavrin::ControlStates& states) override;
    void showMessage(const std::string& text) override;
    std::optional<std::string> askSavePath(const tavrin::SaveRequest& request) override;
    bool copyPicture(const tavrin::Frame& picture, std::string* error) override;
    void showBusy(bool busy) override;
    std::string defaultSaveFolder() override;
    void post(std::function<void()> call) override;
    void runPosted() override;

private:
    struct MessageMapEntry {
        int controlId;
        void (CTavrinDlg::*handler)();
    };
    static const MessageMapEntry kMessageMap[];

    void OnScreenMenuCommand(unsigned id);

    std::unique_ptr<CMenu> m_screenMenu;
    std::unique_ptr<PortChooser> m_portChooser;  // detected ports in the chooser
    std::unique_ptr<TargetChooser> m_targetChooser;
    QPointer<QWidget> m_focusBeforeCapture;
    bool m_bCapturingShown = false;  // the controls show a capture under way
    bool m_bBusyCursor = false;
    QPoint m_ptInspected{-1, -1};  // where the pointer is over the picture; (-1, -1) when it is not
};
