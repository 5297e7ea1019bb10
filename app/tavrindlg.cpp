#include "app/tavrindlg.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolTip>

#include <algorithm>

#include "app/frame_image.h"
#include "app/screen_files.h"
#include "app/texts.h"
#include "capture/texts.h"
#include "export/image_export.h"
#include "export/indexed_export.h"
#include "export/texts.h"
#include "res/images.h"
#include "res/resource.h"
#include "res/strings.h"
#include "winframe/win_app.h"

using namespace tavrin;

namespace {

QString qs(const char* t)
{
    return QString::fromUtf8(t);
}

// Controls the template does not have, created beside its own: Live and
// Stop between the port buttons and Get VGA Screen, the frame rate above Quit.
constexpr ControlTemplate kAddedControls[] = {
    {IDC_LIVE, ControlKind::AutoCheckBox, "Live", 0, 137, 312, 34, 16, kVisible | kTabStop | kPushLike},
    {IDC_STOP, ControlKind::PushButton, "Stop", 0, 137, 333, 34, 18, kVisible | kTabStop},
    {IDC_FRAME_RATE, ControlKind::StaticText, "", 0, 384, 314, 64, 10, kVisible | kCenter},
    // The target chooser, and the picture's size and zoom, right of the picture.
    {IDC_TARGET_LABEL, ControlKind::StaticText, "Target:", 0, 389, 7, 59, 8, kVisible},
    {IDC_TARGET_COMBO, ControlKind::ComboBox, "", 0, 389, 17, 59, 100, kVisible | kTabStop | kVScroll},
    {IDC_FRAME_SIZE, ControlKind::StaticText, "", 0, 389, 36, 59, 8, kVisible},
    {IDC_ZOOM, ControlKind::StaticText, "", 0, 389, 46, 59, 8, kVisible},
};

// How many of the latest live frames the frame rate is taken over.
constexpr std::size_t kFrameRateWindow = 6;

// Enter or the keypad's Enter, pressed.
bool isEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {}

// Which handler each button's click goes to. System commands arrive at
// OnSysCommand; Quit and Cancel are the dialog's own OK and Cancel.
const CTavrinDlg::MessageMapEntry CTavrinDlg::kMessageMap[] = {
    {IDC_GET_VGA_SCREEN, &CTavrinDlg::OnBnClickedGetVgaScreen},
    {IDC_OPEN_COM_PORT, &CTavrinDlg::OnBnClickedOpenComPort},
    {IDC_CLOSE_COM_PORT, &CTavrinDlg::OnBnClickedCloseComPort},
    {IDC_SAVE_SCREEN, &CTavrinDlg::OnBnClickedSaveScreen},
    {IDC_LIVE, &CTavrinDlg::OnBnClickedLive},
    {IDC_STOP, &CTavrinDlg::OnBnClickedStop},
};

CTavrinDlg::CTavrinDlg(QWidget* parent)
    : CDialog(IDD_TAVRIN_DIALOG, parent), m_hIcon(tavrin::loadIcon(IDR_MAINFRAME)), m_link(*this, *this)
{
    m_link.setCancelSignal(&m_stop);
    m_capture = std::make_unique<BackgroundCapture>(
        m_link, m_stop, this, BackgroundCapture::Targets{*this, *this, *this},
        [this](const Frame& image, const std::shared_ptr<const RawFrame>& frame) { OnFrameCaptured(image, frame); },
        [this](CaptureOutcome, ExchangeEnd end, const TransferCounts& counts) {
            m_counts = counts;
            // The device went away (unplugged, reset): the port is no more.
            // The status line already says so; the indicator shows it too.
            if (end == ExchangeEnd::HungUp)
                m_link.Lost();
            OnCaptureEnded();
        });
}

// The capture thread ends first; then the connection gives the port back.
CTavrinDlg::~CTavrinDlg()
{
    m_capture.reset();
    if (m_bBusyCursor)
        QApplication::restoreOverrideCursor();
}

void CTavrinDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SCREEN, m_picScreen);
    DDX_Control(pDX, IDC_STATUS, m_editStatus);
    DDX_Control(pDX, IDC_PORT_STATE, m_picPortState);
    DDX_CBString(pDX, IDC_PORT_COMBO, m_strPortChoice);
    DDX_Control(pDX, IDC_PORT_COMBO, m_comboPort);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_LIVE, m_btnLive);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_FRAME_RATE, m_staticFrameRate);
    DDX_Control(pDX, IDC_TARGET_COMBO, m_comboTarget);
    DDX_Control(pDX, IDC_FRAME_SIZE, m_staticFrameSize);
    DDX_Control(pDX, IDC_ZOOM, m_staticZoom);
}

bool CTavrinDlg::OnInitDialog()
{
    for (const ControlTemplate& c : kAddedControls)
        CreateControl(c);
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(false)) {
        const QString strAboutMenu = tavrin::loadResourceString(IDS_ABOUTBOX);
        Q_ASSERT(!strAboutMenu.isEmpty());
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // The serial ports this machine has, besides the COM names.
    m_portChooser = std::make_unique<PortChooser>(m_comboPort);
    m_portChooser->refresh();

    if (m_comboPort.SelectString(0, m_strPreselectedPort) == CB_ERR)
        m_comboPort.SetWindowText(m_strPreselectedPort);

    // The target: the named profiles, and whatever the command line gave.
    m_targetChooser = std::make_unique<TargetChooser>(m_comboTarget, this,
                                                      [this](const TargetChoice& choice) { ChooseTarget(choice); });
    m_targetChooser->refresh(m_targetChoice);
    m_link.setProfile(m_targetChoice.profile);

    // The picture's own menu, and the pixel inspector as the pointer moves.
    m_screenMenu = std::make_unique<CMenu>(this, [this](unsigned id, qintptr) { OnScreenMenuCommand(id); });
    m_screenMenu->AppendMenu(MF_STRING, ID_SCREEN_SAVE_INDEXED, qs(text::kMenuSaveIndexed));
    m_screenMenu->AppendMenu(MF_STRING, ID_FILE_QUICK_SAVE, qs(text::kMenuQuickSave));
    m_screenMenu->AppendMenu(MF_STRING, ID_EDIT_COPY, qs(text::kMenuCopy));
    m_screenMenu->AppendMenu(MF_SEPARATOR);
    m_screenMenu->AppendMenu(MF_STRING | MF_CHECKED, ID_SCREEN_INSPECT, qs(text::kMenuInspect));
    if (QWidget* picture = m_picScreen.GetSafeHwnd()) {
        picture->setMouseTracking(true);
        picture->installEventFilter(this);
    }
    if (QWidget* quit = GetDlgItem(IDOK))
        quit->installEventFilter(this);

    // Accelerators. In a text field Ctrl+C copies its text instead.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, [this] { OnFileQuickSave(); });
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this, [this] { OnEditCopy(); });

    if (QWidget* live = m_btnLive.GetSafeHwnd())
        live->setToolTip(qs(text::kLiveTip));
    if (QWidget* stop = m_btnStop.GetSafeHwnd())
        stop->setToolTip(qs(text::kStopTip));
    EnableCaptureControls(true);
    return true;
}

void CTavrinDlg::OnButtonClicked(int id)
{
    for (const auto& entry : kMessageMap)
        if (entry.controlId == id)
            return (this->*entry.handler)();
}

void CTavrinDlg::OnSysCommand(unsigned nID, qintptr lParam)
{
    if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout(this);
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CTavrinDlg::OnOK()
{
    // Quit during a capture: stop it first; the port goes back with the window.
    StopCapture();
    WaitForCapture();
    CDialog::OnOK();
}

void CTavrinDlg::OnCancel()
{
    StopCapture();
    WaitForCapture();
    CDialog::OnCancel();
}

void CTavrinDlg::keyPressEvent(QKeyEvent* event)
{
    // Esc during a capture stops the capture, not the program.
    if (IsCapturing() && event->matches(QKeySequence::Cancel)) {
        StopCapture();
        event->accept();
        return;
    }
    // Enter during a capture presses no default button: Get VGA Screen is
    // greyed, so the focus has gone elsewhere (the status line), and Enter
    // there would press Quit.
    if (IsCapturing() && isEnter(event)) {
        event->accept();
        return;
    }
    CDialog::keyPressEvent(event);
}

void CTavrinDlg::OnBnClickedOpenComPort()
{
    UpdateData(true);
    m_link.Open(m_strPortChoice.toStdString());
    if (m_link.m_bPortReady) {
        PortChooser::remember(m_strPortChoice, m_link.devicePath());
        m_targetChooser->remember();
    } else {
        // The status line keeps its short text; its tooltip says why, in
        // words, and what to do.
        showStatus(m_editStatus.GetWindowText().toStdString(),
                   PortChooser::whyNotOpened(m_strPortChoice, m_link.devicePath(), m_link.lastError()).toStdString());
    }
}

void CTavrinDlg::OnBnClickedCloseComPort()
{
    // Only live view leaves Close enabled: it ends there.
    StopCapture();
    WaitForCapture();
    m_link.Close();
}

void CTavrinDlg::OnBnClickedGetVgaScreen()
{
    StartCapture(false);
}

void CTavrinDlg::OnBnClickedLive()
{
    if (m_btnLive.GetCheck() == BST_CHECKED)
        StartCapture(true);
    else
        StopCapture();
}

void CTavrinDlg::OnBnClickedStop()
{
    StopCapture();
}

void CTavrinDlg::StartCapture(bool live)
{
    if (IsCapturing())
        return;
    if (!m_link.m_bPortReady) {
        // Says so in a message box and sends nothing, as it always has.
        m_btnLive.SetCheck(BST_UNCHECKED);
        captureScreen(m_link, m_image, m_counts, {*this, *this, *this, *this});
        return;
    }
    m_focusBeforeCapture = focusWidget();  // the window's, active or not
    m_bLive = live;
    m_btnLive.SetCheck(live ? BST_CHECKED : BST_UNCHECKED);
    if (live) {
        m_frameTimes.clear();
        m_staticFrameRate.SetWindowText({});
    } else {
        // Busy, not waiting: the window still answers.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_bBusyCursor = true;
    }
    // The target's profile; no time limit unless one was set: Stop ends a
    // capture, the silence limit a dead line.
    CaptureOptions options = m_captureOptions;
    options.profile = m_link.profile();
    options.earlierPictureShown = !m_image.isNull();
    m_capture->start(live ? BackgroundCapture::Mode::Repeat : BackgroundCapture::Mode::Once, options);
    EnableCaptureControls(false);
}

void CTavrinDlg::StopCapture()
{
    if (m_capture)
        m_capture->stop();
}

void CTavrinDlg::WaitForCapture()
{
    if (m_capture && m_capture->running())
        m_capture->wait();
}

void CTavrinDlg::OnFrameCaptured(const Frame& image, const std::shared_ptr<const RawFrame>& frame)
{
    m_image = image;
    ++m_framesShown;
    m_frame = *frame;
    m_timeCaptured = QDateTime::currentDateTime();
    showScreen(image);

    if (m_bLive) {
        m_frameTimes.push_back(std::chrono::steady_clock::now());
        if (m_frameTimes.size() > kFrameRateWindow)
            m_frameTimes.pop_front();
        if (m_frameTimes.size() >= 2) {
            const std::chrono::duration<double> span = m_frameTimes.back() - m_frameTimes.front();
            const double rate = double(m_frameTimes.size() - 1) / span.count();
            m_staticFrameRate.SetWindowText(qs(text::kFrameRate).arg(rate, 0, 'f', 2));
        }
    }
    // The pixel under a resting pointer may have changed.
    if (m_ptInspected.x() >= 0 && QToolTip::isVisible()) {
        QWidget* picture = m_picScreen.GetSafeHwnd();
        QToolTip::showText(picture->mapToGlobal(m_ptInspected), InspectorText(m_ptInspected), picture);
    }
}

void CTavrinDlg::OnCaptureEnded()
{
    m_bLive = false;
    if (m_bBusyCursor) {
        QApplication::restoreOverrideCursor();
        m_bBusyCursor = false;
    }
    m_btnLive.SetCheck(BST_UNCHECKED);
    EnableCaptureControls(true);
    // The keyboard focus goes back to where it was, on Get VGA Screen after
    // a press of it.
    if (QWidget* before = m_focusBeforeCapture.data(); before && before->isEnabled() && before->isVisible())
        before->setFocus(Qt::OtherFocusReason);
    m_focusBeforeCapture = nullptr;
}

void CTavrinDlg::EnableCaptureControls(bool idle)
{
    for (int id : {IDC_OPEN_COM_PORT, IDC_GET_VGA_SCREEN, IDC_SAVE_SCREEN, IDC_PORT_COMBO, IDC_TARGET_COMBO}) {
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(idle);
    }
    // Live view can be ended by closing the port, or by Live itself.
    if (QWidget* w = GetDlgItem(IDC_CLOSE_COM_PORT))
        w->setEnabled(idle || m_bLive);
    m_btnLive.EnableWindow(idle || m_bLive);
    m_btnStop.EnableWindow(!idle);
}

void CTavrinDlg::OnBnClickedSaveScreen()
{
    if (m_image.isNull()) {
        AfxMessageBox(QString::fromLatin1(tavrin::text::kNothingToSave));
        return;
    }
    QString strPath;
    QFileDialog dlgFile(this, QStringLiteral("Save As"));
    dlgFile.setAcceptMode(QFileDialog::AcceptSave);
    dlgFile.setDefaultSuffix(QStringLiteral("bmp"));
    dlgFile.setNameFilters({QStringLiteral("BMP Images (*.bmp)"), QStringLiteral("All Files (*.*)")});
    dlgFile.setOption(QFileDialog::DontConfirmOverwrite);
    dlgFile.setDirectory(lastSaveFolder());
    if (dlgFile.exec() != QDialog::Accepted)
        return;
    strPath = dlgFile.selectedFiles().value(0);

    std::string error;
    if (tavrin::saveScreenImage(m_image, strPath.toStdString(), &error)) {
        rememberSaveFolder(QFileInfo(strPath).absolutePath());
        AfxMessageBox(QString::fromLatin1(tavrin::text::kSaveComplete));
    } else {
        AfxMessageBox(tavrin::qs(error));
    }
}

void CTavrinDlg::OnFileQuickSave()
{
    if (m_image.isNull()) {
        setStatusText(text::kNothingToSave);
        return;
    }
    // Quick: no box to answer, the status line says where or why not. The
    // name is the first free one, claimed atomically: another program
    // saving into the folder at the same moment never takes it too.
    std::string error;
    const QString folder = lastSaveFolder();
    const std::optional<std::vector<std::uint8_t>> encoded =
        tavrin::encodeScreenImage(m_image, quickSavePath(folder, m_timeCaptured, 1).toStdString(), &error);
    const std::optional<std::string> saved =
        encoded ? tavrin::saveNewFileBytes(
                      *encoded,
                      [&](int attempt) { return quickSavePath(folder, m_timeCaptured, attempt).toStdString(); },
                      &error)
                : std::nullopt;
    if (!saved) {
        setStatusText(error);
        return;
    }
    rememberSaveFolder(folder);
    setStatusText(
        qs(text::kScreenSavedTo).arg(QDir::toNativeSeparators(QString::fromStdString(*saved))).toStdString());
}

void CTavrinDlg::OnEditCopy()
{
    if (m_image.isNull()) {
        setStatusText(text::kNothingToSave);
        return;
    }
    QGuiApplication::clipboard()->setImage(toQImage(m_image));
    setStatusText(text::kScreenCopied);
}

void CTavrinDlg::OnScreenSaveIndexed()
{
    if (!m_frame.complete()) {
        AfxMessageBox(qs(text::kNothingToSave));
        return;
    }
    const QString png = QStringLiteral("PNG Images (*.png)"), bmp = QStringLiteral("BMP Images (*.bmp)");
    QFileDialog dlgFile(this, QStringLiteral("Save As Indexed"));
    dlgFile.setAcceptMode(QFileDialog::AcceptSave);
    dlgFile.setNameFilters({png, bmp});
    dlgFile.setDefaultSuffix(QStringLiteral("png"));
    connect(&dlgFile, &QFileDialog::filterSelected, &dlgFile, [&dlgFile, bmp](const QString& filter) {
        dlgFile.setDefaultSuffix(filter == bmp ? QStringLiteral("bmp") : QStringLiteral("png"));
    });
    dlgFile.setDirectory(lastSaveFolder());
    dlgFile.selectFile(quickSaveFileName(m_timeCaptured));
    if (dlgFile.exec() != QDialog::Accepted)
        return;
    // The pixels are the received indices, the colour table the received
    // palette in order, written as safely as any other picture.
    const QString path = dlgFile.selectedFiles().value(0);
    std::string error;
    if (!tavrin::saveIndexedImage(m_frame, path.toStdString(), &error)) {
        AfxMessageBox(tavrin::qs(error));
        return;
    }
    rememberSaveFolder(QFileInfo(path).absolutePath());
    setStatusText(qs(text::kScreenSavedTo).arg(QDir::toNativeSeparators(path)).toStdString());
}

void CTavrinDlg::OnScreenMenuCommand(unsigned id)
{
    switch (id) {
    case ID_SCREEN_SAVE_INDEXED: OnScreenSaveIndexed(); break;
    case ID_FILE_QUICK_SAVE: OnFileQuickSave(); break;
    case ID_EDIT_COPY: OnEditCopy(); break;
    case ID_SCREEN_INSPECT:
        m_bInspectPixels = !m_bInspectPixels;
        if (!m_bInspectPixels)
            QToolTip::hideText();
        break;
    default: break;
    }
}

void CTavrinDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // A right-click on the picture opens its own menu; elsewhere, and before
    // the first picture, the system menu as before.
    QWidget* picture = m_picScreen.GetSafeHwnd();
    if (picture && childAt(event->pos()) == picture && !m_image.isNull() && m_screenMenu) {
        m_screenMenu->CheckMenuItem(ID_SCREEN_INSPECT, m_bInspectPixels ? MF_CHECKED : MF_UNCHECKED);
        // Only a frame of palette indices can be saved with its palette.
        m_screenMenu->EnableMenuItem(ID_SCREEN_SAVE_INDEXED, m_frame.profile.indexed() ? 0u : MF_GRAYED);
        m_screenMenu->Popup(event->globalPos(), event->reason() == QContextMenuEvent::Mouse);
        return;
    }
    CDialog::contextMenuEvent(event);
}

QString CTavrinDlg::InspectorText(QPoint pos) const
{
    if (!m_bInspectPixels || m_image.isNull() || pos.x() < 0 || pos.y() < 0)
        return {};
    // The frame's own pixel under the pointer, whatever the zoom.
    const int x = int(pos.x() / m_zoom), y = int(pos.y() / m_zoom);
    return describePixel(m_frame, x, y);
}

bool CTavrinDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Nor does Enter on Quit itself end the program during a capture; a
    // click, Space or the close box still do.
    if (watched == GetDlgItem(IDOK) && IsCapturing() && isEnter(event))
        return true;
    QWidget* picture = m_picScreen.GetSafeHwnd();
    if (watched == picture && picture) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            m_ptInspected = move->position().toPoint();
            const QString tip = InspectorText(m_ptInspected);
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(move->globalPosition().toPoint(), tip, picture);
        } else if (event->type() == QEvent::Leave) {
            m_ptInspected = QPoint(-1, -1);
            QToolTip::hideText();
        }
    }
    return CDialog::eventFilter(watched, event);
}

void CTavrinDlg::showStatus(const std::string& utf8Text, const std::string& utf8Reason)
{
    const QString text = tavrin::qs(utf8Text), reason = tavrin::qs(utf8Reason);
    m_editStatus.SetWindowText(text);
    if (auto* edit = qobject_cast<QLineEdit*>(m_editStatus.GetSafeHwnd())) {
        edit->setCursorPosition(0);  // show the start of a long text
        // The whole text, and why, where the line is too short for them.
        edit->setToolTip(reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason);
    }
    m_editStatus.UpdateWindow();
}

void CTavrinDlg::showPortOpen(bool open)
{
    m_picPortState.SetBitmap(tavrin::loadBitmap(open ? IDB_PORT_OPEN : IDB_PORT_CLOSED));
    m_picPortState.UpdateWindow();
}

void CTavrinDlg::setRange(int lower, int upper)
{
    m_progress.SetRange(lower, upper);
}

void CTavrinDlg::setStep(int step)
{
    m_progress.SetStep(step);
}

void CTavrinDlg::stepIt()
{
    // Painted by the event loop with whatever else is due: a capture no
    // longer holds it up, and live view steps the bar 480 times a second.
    m_progress.StepIt();
}

QPixmap CTavrinDlg::ScaledForDisplay(const QImage& image, double* zoom)
{
    const int w = image.width(), h = image.height();
    *zoom = 1.0;
    if (w <= 0 || h <= 0)
        return QPixmap::fromImage(image);
    if (w <= kPictureArea.width() && h <= kPictureArea.height()) {
        // A whole factor, as large as fits: every pixel a sharp square.
        const int factor = std::min(kPictureArea.width() / w, kPictureArea.height() / h);
        *zoom = factor;
        if (factor == 1)
            return QPixmap::fromImage(image);
        return QPixmap::fromImage(image.scaled(w * factor, h * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    // Larger than the area: down to fit, smoothly.
    const QImage fitted = image.scaled(kPictureArea, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    *zoom = double(fitted.width()) / w;
    return QPixmap::fromImage(fitted);
}

void CTavrinDlg::showScreen(const Frame& frame)
{
    const QImage image = toQImage(frame);
    m_picScreen.SetBitmap(ScaledForDisplay(image, &m_zoom));
    m_picScreen.ShowWindow(true);
    m_staticFrameSize.SetWindowText(qs(text::kFrameSize).arg(image.width()).arg(image.height()));
    m_staticZoom.SetWindowText(qs(text::kZoom).arg(QString::number(m_zoom * 100, 'g', 4)));
}

void CTavrinDlg::ChooseTarget(const TargetChoice& choice)
{
    m_targetChoice = choice;
    const bool wasOpen = m_link.m_bPortReady;
    m_link.setProfile(choice.profile);
    // An open port is set up again for the new target's line.
    if (wasOpen) {
        m_link.Open(m_link.m_strPortName);
        if (!m_link.m_bPortReady)
            showStatus(m_editStatus.GetWindowText().toStdString(),
                       PortChooser::whyNotOpened(tavrin::qs(m_link.m_strPortName), m_link.devicePath(),
                                                 m_link.lastError())
                           .toStdString());
    }
}

void CTavrinDlg::showMessage(const std::string& text)
{
    AfxMessageBox(tavrin::qs(text));
}
