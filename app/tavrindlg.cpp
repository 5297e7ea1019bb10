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
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/frame_image.h"
#include "dialog/dialogs.h"
#include "dialog/texts.h"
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
    {IDC_RECORD, &CTavrinDlg::OnBnClickedRecord},
};

CTavrinDlg::CTavrinDlg(QWidget* parent)
    : CDialog(IDD_TAVRIN_DIALOG, parent), m_hIcon(tavrin::loadIcon(IDR_MAINFRAME)), m_logic(*this, m_settings),
      m_link(m_logic.link()), m_image(m_logic.picture()), m_frame(m_logic.frame()),
      m_captureOptions(m_logic.captureOptions())
{
}

// The capture thread ends first (with the logic); then the connection gives
// the port back.
CTavrinDlg::~CTavrinDlg()
{
    m_logic.quit();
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
    DDX_Control(pDX, IDC_STATUS_DETAILS, m_staticDetails);
    DDX_Control(pDX, IDC_RECORD, m_btnRecord);
    DDX_Control(pDX, IDC_RECORDING, m_staticRecording);
}

bool CTavrinDlg::OnInitDialog()
{
    for (const ControlTemplate& c : addedMainControls())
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
    // The zoom: Ctrl++ (and Ctrl+=, the same key without Shift), Ctrl+-, Ctrl+0.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { m_logic.zoomIn(); });
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this, [this] { m_logic.zoomOut(); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this), &QShortcut::activated, this,
            [this] { m_logic.zoomToFit(); });

    if (auto* details = qobject_cast<QLabel*>(m_staticDetails.GetSafeHwnd())) {
        details->setWordWrap(true);
        details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (QWidget* live = m_btnLive.GetSafeHwnd())
        live->setToolTip(qs(text::kLiveTip));
    if (QWidget* stop = m_btnStop.GetSafeHwnd())
        stop->setToolTip(qs(text::kStopTip));
    if (QWidget* record = m_btnRecord.GetSafeHwnd())
        record->setToolTip(qs(text::kRecordTip));
    if (auto* recording = qobject_cast<QLabel*>(m_staticRecording.GetSafeHwnd())) {
        recording->setTextFormat(Qt::PlainText);
        recording->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    m_logic.start(m_targetChoice);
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
    m_logic.quit();
    CDialog::OnOK();
}

void CTavrinDlg::OnCancel()
{
    m_logic.quit();
    CDialog::OnCancel();
}

void CTavrinDlg::keyPressEvent(QKeyEvent* event)
{
    // Esc during a capture stops the capture, not the program.
    if (IsCapturing() && event->matches(QKeySequence::Cancel)) {
        m_logic.escape();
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
    m_logic.openPort(m_strPortChoice.toStdString());
    if (m_link.m_bPortReady)
        m_targetChooser->remember();
}

void CTavrinDlg::OnBnClickedCloseComPort()
{
    m_logic.closePort();
}

void CTavrinDlg::OnBnClickedGetVgaScreen()
{
    m_logic.getScreen();
}

void CTavrinDlg::OnBnClickedLive()
{
    m_logic.setLive(m_btnLive.GetCheck() == BST_CHECKED);
}

void CTavrinDlg::OnBnClickedStop()
{
    m_logic.stop();
}

void CTavrinDlg::OnBnClickedRecord()
{
    m_logic.record();
}

void CTavrinDlg::OnBnClickedSaveScreen()
{
    m_logic.saveScreen();
}

void CTavrinDlg::OnFileQuickSave()
{
    m_logic.quickSave();
}

void CTavrinDlg::OnEditCopy()
{
    m_logic.copy();
}

void CTavrinDlg::OnScreenSaveIndexed()
{
    m_logic.saveIndexed();
}

void CTavrinDlg::OnScreenMenuCommand(unsigned id)
{
    switch (id) {
    case ID_SCREEN_SAVE_INDEXED: OnScreenSaveIndexed(); break;
    case ID_FILE_QUICK_SAVE: OnFileQuickSave(); break;
    case ID_EDIT_COPY: OnEditCopy(); break;
    case ID_SCREEN_INSPECT:
        m_logic.toggleInspector();
        if (!m_logic.inspecting())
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
        m_screenMenu->CheckMenuItem(ID_SCREEN_INSPECT, m_logic.inspecting() ? MF_CHECKED : MF_UNCHECKED);
        // Only a frame of palette indices can be saved with its palette.
        m_screenMenu->EnableMenuItem(ID_SCREEN_SAVE_INDEXED, m_logic.canSaveIndexed() ? 0u : MF_GRAYED);
        m_screenMenu->Popup(event->globalPos(), event->reason() == QContextMenuEvent::Mouse);
        return;
    }
    CDialog::contextMenuEvent(event);
}

QString CTavrinDlg::InspectorText(QPoint pos) const
{
    return tavrin::qs(m_logic.inspectorText(pos.x(), pos.y()));
}

bool CTavrinDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Nor does Enter on Quit itself end the program during a capture; a
    // click, Space or the close box still do.
    if (watched == GetDlgItem(IDOK) && IsCapturing() && isEnter(event))
        return true;
    QWidget* picture = m_picScreen.GetSafeHwnd();
    if (watched == picture && picture) {
        if (event->type() == QEvent::Wheel) {
            // Ctrl with the wheel zooms; the wheel alone does nothing here.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                if (wheel->angleDelta().y() > 0)
                    m_logic.zoomIn();
                else if (wheel->angleDelta().y() < 0)
                    m_logic.zoomOut();
                return true;
            }
        }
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
    bool cut = false;
    if (auto* edit = qobject_cast<QLineEdit*>(m_editStatus.GetSafeHwnd())) {
        edit->setCursorPosition(0);  // show the start of a long text
        // The whole text, and why, where the line is too short for them.
        edit->setToolTip(reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason);
        const QMargins m = edit->textMargins();
        cut = edit->fontMetrics().horizontalAdvance(text) > edit->contentsRect().width() - m.left() - m.right() - 4;
    }
    // Shown, not hidden: the whole text where the line cuts it, and the reason.
    m_staticDetails.SetWindowText(cut || !reason.isEmpty() ? (reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason)
                                                          : QString());
    m_editStatus.UpdateWindow();
}

void CTavrinDlg::showPortOpen(bool open)
{
    m_picPortState.SetBitmap(tavrin::loadBitmap(open ? IDB_PORT_OPEN : IDB_PORT_CLOSED));
    m_picPortState.UpdateWindow();
}

void CTavrinDlg::setProgressRange(int lower, int upper)
{
    m_progress.SetRange(lower, upper);
}

void CTavrinDlg::setProgressStep(int step)
{
    m_progress.SetStep(step);
}

void CTavrinDlg::stepProgress()
{
    // Painted by the event loop with whatever else is due: a capture no
    // longer holds it up, and live view steps the bar 480 times a second.
    m_progress.StepIt();
}

void CTavrinDlg::setProgressPosition(int position)
{
    m_progress.SetPos(position);
}

QPixmap CTavrinDlg::ScaledForDisplay(const QImage& image, double* zoom)
{
    *zoom = tavrin::shownSize(image.width(), image.height(), kPictureArea.width(), kPictureArea.height()).zoom;
    return ScaledBy(image, *zoom);
}

QPixmap CTavrinDlg::ScaledBy(const QImage& image, double zoom)
{
    // Rounded down, as the size that fits the area is.
    const int w = std::max(1, int(std::floor(image.width() * zoom + 1e-9)));
    const int h = std::max(1, int(std::floor(image.height() * zoom + 1e-9)));
    if (image.isNull() || (w == image.width() && h == image.height()))
        return QPixmap::fromImage(image);
    // A whole factor: every pixel a sharp square; smaller: smoothly.
    return QPixmap::fromImage(
        image.scaled(w, h, Qt::IgnoreAspectRatio, zoom >= 1 ? Qt::FastTransformation : Qt::SmoothTransformation));
}

void CTavrinDlg::showPicture(const Frame& picture, double zoom)
{
    m_picScreen.SetBitmap(ScaledBy(toQImage(picture), zoom));
    m_picScreen.ShowWindow(true);
    // The pixel under a resting pointer may have changed.
    if (m_ptInspected.x() >= 0 && QToolTip::isVisible()) {
        QWidget* shown = m_picScreen.GetSafeHwnd();
        QToolTip::showText(shown->mapToGlobal(m_ptInspected), InspectorText(m_ptInspected), shown);
    }
}

void CTavrinDlg::showLabels(const tavrin::PictureLabels& labels)
{
    m_staticFrameSize.SetWindowText(qs(labels.size));
    m_staticZoom.SetWindowText(qs(labels.zoom));
    m_staticFrameRate.SetWindowText(qs(labels.frameRate));
    m_staticRecording.SetWindowText(qs(labels.recording));
}

void CTavrinDlg::enableControls(const tavrin::ControlStates& states)
{
    const std::pair<int, bool> enabled[] = {
        {IDC_OPEN_COM_PORT, states.openPort},   {IDC_GET_VGA_SCREEN, states.getScreen},
        {IDC_SAVE_SCREEN, states.saveScreen},   {IDC_PORT_COMBO, states.portChooser},
        {IDC_TARGET_COMBO, states.targetChooser}, {IDC_CLOSE_COM_PORT, states.closePort},
        {IDC_LIVE, states.live},                {IDC_STOP, states.stop},
        {IDC_RECORD, states.record},
    };
    // The keyboard focus's place is kept while a capture greys the controls.
    if (states.capturing && !m_bCapturingShown)
        m_focusBeforeCapture = focusWidget();  // the window's, active or not
    for (const auto& [id, on] : enabled)
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(on);
    m_btnLive.SetCheck(states.liveChecked ? BST_CHECKED : BST_UNCHECKED);
    m_btnRecord.SetWindowText(qs(states.recording ? text::kStopRecording : text::kRecord));
    if (!states.capturing && m_bCapturingShown) {
        // The keyboard focus goes back to where it was, on Get VGA Screen
        // after a press of it.
        if (QWidget* before = m_focusBeforeCapture.data(); before && before->isEnabled() && before->isVisible())
            before->setFocus(Qt::OtherFocusReason);
        m_focusBeforeCapture = nullptr;
    }
    m_bCapturingShown = states.capturing;
}

void CTavrinDlg::showMessage(const std::string& text)
{
    AfxMessageBox(tavrin::qs(text));
}

std::optional<std::string> CTavrinDlg::askSavePath(const tavrin::SaveRequest& request)
{
    QFileDialog dlgFile(this, qs(request.title));
    dlgFile.setAcceptMode(QFileDialog::AcceptSave);
    dlgFile.setDefaultSuffix(qs(request.defaultExtension));
    QStringList filters;
    for (const tavrin::FileFilter& f : request.filters)
        filters << qs(f.label);
    dlgFile.setNameFilters(filters);
    // A name typed without an extension gets the chosen type's.
    connect(&dlgFile, &QFileDialog::filterSelected, &dlgFile, [&dlgFile, &request](const QString& chosen) {
        for (const tavrin::FileFilter& f : request.filters)
            if (qs(f.label) == chosen)
                dlgFile.setDefaultSuffix(qs(f.extension.empty() ? request.defaultExtension : f.extension));
    });
    dlgFile.setOption(QFileDialog::DontConfirmOverwrite);
    dlgFile.setDirectory(qs(request.folder));
    if (!request.fileName.empty())
        dlgFile.selectFile(qs(request.fileName));
    if (dlgFile.exec() != QDialog::Accepted || dlgFile.selectedFiles().isEmpty())
        return std::nullopt;
    if (request.filterChosen) {
        *request.filterChosen = 0;
        for (std::size_t i = 0; i < request.filters.size(); ++i)
            if (qs(request.filters[i].label) == dlgFile.selectedNameFilter())
                *request.filterChosen = i;
    }
    return dlgFile.selectedFiles().constFirst().toStdString();
}

bool CTavrinDlg::copyPicture(const Frame& picture, std::string*)
{
    QGuiApplication::clipboard()->setImage(toQImage(picture));
    return true;
}

void CTavrinDlg::showBusy(bool busy)
{
    if (busy == m_bBusyCursor)
        return;
    // Busy, not waiting: the window still answers.
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
    m_bBusyCursor = busy;
}

std::string CTavrinDlg::defaultSaveFolder()
{
    return tavrin::picturesOrHomeFolder();
}

void CTavrinDlg::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CTavrinDlg::runPosted()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
