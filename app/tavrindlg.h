// The main window and the About box.
#pragma once

#include <QIcon>
#include <QImage>

#include "capture/screen_capture.h"
#include "link/com_connection.h"
#include "link/feedback.h"
#include "winframe/dialog.h"

// The About box: icon, name and version, one line of notice, OK.
class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's one window. It holds the serial connection, the captured
// screen and every control, and is where the capture reports to.
class CTavrinDlg : public CDialog,
                   public tavrin::StatusLine,
                   public tavrin::PortIndicator,
                   public tavrin::ProgressIndicator,
                   public tavrin::ScreenDisplay,
                   public tavrin::MessageSink {
public:
    explicit CTavrinDlg(QWidget* parent = nullptr);
    ~CTavrinDlg() override;

    // The port name shown in the chooser at start.
    QString m_strPreselectedPort = QStringLiteral("COM4");

    QIcon m_hIcon;
    CStatic m_picScreen;             // shows the captured screen
    CComConnection m_link;           // the serial connection and its state
    CEdit m_editStatus;              // the status line
    tavrin::TransferCounts m_counts; // counts of the latest read and write
    CStatic m_picPortState;          // check mark or cross
    QString m_strPortChoice;         // the chooser's text, after a data exchange
    CComboBox m_comboPort;           // the port chooser
    CProgressCtrl m_progress;        // capture progress
    QImage m_image;                  // the latest capture; null before the first

    void OnBnClickedGetVgaScreen();
    void OnBnClickedOpenComPort();
    void OnBnClickedCloseComPort();
    void OnBnClickedSaveScreen();
    void OnSysCommand(unsigned nID, qintptr lParam) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnButtonClicked(int id) override;

    // What the connection and the capture report, shown in the controls.
    void showStatus(const QString& text, const QString& reason) override;
    void showPortOpen(bool open) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    void stepIt() override;
    void showScreen(const QImage& image) override;
    void showMessage(const QString& text) override;

private:
    struct MessageMapEntry {
        int controlId;
        void (CTavrinDlg::*handler)();
    };
    static const MessageMapEntry kMessageMap[];
};
