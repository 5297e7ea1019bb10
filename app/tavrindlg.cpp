#include "app/tavrindlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include "export/image_export.h"
#include "winframe/win_app.h"
#include "res/images.h"
#include "res/resource.h"
#include "res/strings.h"
#include "capture/texts.h"
#include "export/texts.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {}

// Which handler each button's click goes to. System commands arrive at
// OnSysCommand; Quit and Cancel are the dialog's own OK and Cancel.
const CTavrinDlg::MessageMapEntry CTavrinDlg::kMessageMap[] = {
    {IDC_GET_VGA_SCREEN, &CTavrinDlg::OnBnClickedGetVgaScreen},
    {IDC_OPEN_COM_PORT, &CTavrinDlg::OnBnClickedOpenComPort},
    {IDC_CLOSE_COM_PORT, &CTavrinDlg::OnBnClickedCloseComPort},
    {IDC_SAVE_SCREEN, &CTavrinDlg::OnBnClickedSaveScreen},
};

CTavrinDlg::CTavrinDlg(QWidget* parent)
    : CDialog(IDD_TAVRIN_DIALOG, parent), m_hIcon(tavrin::loadIcon(IDR_MAINFRAME)), m_link(*this, *this)
{
}

// An open port is given back with its settings by the connection itself.
CTavrinDlg::~CTavrinDlg() = default;

void CTavrinDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SCREEN, m_picScreen);
    DDX_Control(pDX, IDC_STATUS, m_editStatus);
    DDX_Control(pDX, IDC_PORT_STATE, m_picPortState);
    DDX_CBString(pDX, IDC_PORT_COMBO, m_strPortChoice);
    DDX_Control(pDX, IDC_PORT_COMBO, m_comboPort);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

bool CTavrinDlg::OnInitDialog()
{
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

    if (m_comboPort.SelectString(0, m_strPreselectedPort) == CB_ERR)
        m_comboPort.SetWindowText(m_strPreselectedPort);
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

void CTavrinDlg::OnBnClickedOpenComPort()
{
    UpdateData(true);
    m_link.Open(m_strPortChoice);
}

void CTavrinDlg::OnBnClickedCloseComPort()
{
    m_link.Close();
}

void CTavrinDlg::OnBnClickedGetVgaScreen()
{
    // The capture blocks this thread for about a second; the status line
    // and the progress bar repaint themselves as it goes.
    const bool busy = m_link.m_bPortReady;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    tavrin::captureScreen(m_link, m_image, m_counts, {*this, *this, *this, *this});
    if (busy)
        QApplication::restoreOverrideCursor();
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
    if (dlgFile.exec() != QDialog::Accepted)
        return;
    strPath = dlgFile.selectedFiles().value(0);

    QString error;
    if (tavrin::saveScreenImage(m_image, strPath, &error))
        AfxMessageBox(QString::fromLatin1(tavrin::text::kSaveComplete));
    else
        AfxMessageBox(error);
}

void CTavrinDlg::showStatus(const QString& text, const QString& reason)
{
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
    m_progress.StepIt();
    m_progress.UpdateWindow();
}

void CTavrinDlg::showScreen(const QImage& image)
{
    m_picScreen.SetBitmap(QPixmap::fromImage(image));
    m_picScreen.ShowWindow(true);
}

void CTavrinDlg::showMessage(const QString& text)
{
    AfxMessageBox(text);
}
