// The main window and the About box.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QPointer>

#include <chrono>
#include <deque>
#include <memory>

#include "app/background_capture.h"
#include "app/port_chooser.h"
#include "app/target_chooser.h"
#include "capture/raw_frame.h"
#include "capture/screen_capture.h"
#include "link/com_connection.h"
#include "link/feedback.h"
#include "serial/cancel_signal.h"
#include "winframe/dialog.h"

// The About box: icon, name and version, one line of notice, OK.
class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's one window. It holds the serial connection, the captured
// screen and every control, and is where the capture reports to. Captures
// run on a thread of their own (BackgroundCapture); the window stays live.
class CTavrinDlg : public CDialog,
                   public tavrin::StatusLine,
                   public tavrin::PortIndicator,
                   public tavrin::ProgressIndicator,
                   public tavrin::ScreenDisplay,
                   public tavrin::MessageSink {
public:
    explicit CTavrinDlg(QWidget* parent = nullptr);
    // Stops a capture under way and waits for it, then the connection gives
    // the port back with its settings.
    ~CTavrinDlg() override;

    // The port name shown in the chooser at start.
    QString m_strPreselectedPort = QStringLiteral("COM4");
    // The target chosen at start (the default target unless set).
    TargetChoice m_targetChoice;
    // The picture area: a frame of any size is shown scaled to fit it, a
    // small one by a whole factor; the default 640 x 480 at its own size.
    static constexpr QSize kPictureArea{640, 480};

    QIcon m_hIcon;
    CStatic m_picScreen;                      // shows the captured screen
    tavrin::CancelSignal m_stop;              // ends a capture under way; the connection waits on it
    CComConnection m_link;                    // the serial connection and its state
    CEdit m_editStatus;                       // the status line
    tavrin::TransferCounts m_counts;          // counts of the latest read and write
    CStatic m_picPortState;                   // check mark or cross
    QString m_strPortChoice;                  // the chooser's text, after a data exchange
    CComboBox m_comboPort;                    // the port chooser
    CProgressCtrl m_progress;                 // capture progress
    tavrin::Frame m_image;                    // the latest capture; null before the first
    std::uint64_t m_framesShown = 0;          // captures shown since the window opened
    tavrin::RawFrame m_frame;                 // the bytes m_image was made from
    QDateTime m_timeCaptured;                 // when m_image arrived
    CButton m_btnLive;                        // captures again and again while checked
    CButton m_btnStop;                        // ends the capture under way
    CStatic m_staticFrameRate;                // frames a second during live view
    CComboBox m_comboTarget;                  // the target chooser
    CStatic m_staticFrameSize;                // the latest picture's size
    CStatic m_staticZoom;                     // and the zoom it is shown at
    double m_zoom = 1.0;                      // shown pixels a frame pixel
    bool m_bInspectPixels = true;             // the picture's tooltip tells the pixel under the pointer
    tavrin::CaptureOptions m_captureOptions;  // time and silence limits of each capture

    void OnBnClickedGetVgaScreen();
    void OnBnClickedOpenComPort();
    void OnBnClickedCloseComPort();
    void OnBnClickedSaveScreen();
    void OnBnClickedLive();
    void OnBnClickedStop();
    void OnFileQuickSave();
    void OnEditCopy();
    void OnScreenSaveIndexed();
    void OnSysCommand(unsigned nID, qintptr lParam) override;

    // A capture (or live view) is under way.
    bool IsCapturing() const { return m_capture && m_capture->running(); }
    // Ends the capture under way, as the Stop button does; returns at once.
    void StopCapture();
    // Waits until the capture under way has ended and shown its end.
    void WaitForCapture();
    // The picture's context menu (nullptr before the window is created).
    CMenu* GetScreenMenu() const { return m_screenMenu.get(); }
    // The pixel inspector's text for a point of the picture control.
    QString InspectorText(QPoint pos) const;
    // The target the next open and capture are for.
    const tavrin::TargetProfile& Target() const { return m_link.profile(); }
    // Chooses a target, as the chooser does.
    void ChooseTarget(const TargetChoice& choice);
    // The pixmap the picture control shows for `image`, and its zoom.
    static QPixmap ScaledForDisplay(const QImage& image, double* zoom);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnButtonClicked(int id) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What the connection and the capture report, shown in the controls.
    void showStatus(const std::string& text, const std::string& reason) override;
    void showPortOpen(bool open) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    void stepIt() override;
    void showScreen(const tavrin::Frame& image) override;
    void showMessage(const std::string& text) override;

private:
    struct MessageMapEntry {
        int controlId;
        void (CTavrinDlg::*handler)();
    };
    static const MessageMapEntry kMessageMap[];

    void StartCapture(bool live);
    void OnFrameCaptured(const tavrin::Frame& image, const std::shared_ptr<const tavrin::RawFrame>& frame);
    void OnCaptureEnded();
    // Greys what would disturb a capture while one runs, and back.
    void EnableCaptureControls(bool idle);
    void OnScreenMenuCommand(unsigned id);

    std::unique_ptr<tavrin::BackgroundCapture> m_capture;
    std::unique_ptr<CMenu> m_screenMenu;
    std::unique_ptr<PortChooser> m_portChooser;  // detected ports in the chooser
    std::unique_ptr<TargetChooser> m_targetChooser;
    QPointer<QWidget> m_focusBeforeCapture;
    bool m_bLive = false;
    bool m_bBusyCursor = false;
    QPoint m_ptInspected{-1, -1};  // where the pointer is over the picture; (-1, -1) when it is not
    std::deque<std::chrono::steady_clock::time_point> m_frameTimes;  // the latest live frames' arrivals
};
