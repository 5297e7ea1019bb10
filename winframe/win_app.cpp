/*
 * Registers the application object on construction, so AfxGetApp() can return it before Run()
 * creates the Qt application. Message boxes take their owner from that object and their title from
 * the executable's path.
 */
#include "winframe/win_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "winframe/resource_module.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    // A later CWinApp replaces an earlier one, whose destructor must then leave the pointer alone.
    if (g_app == this)
        g_app = nullptr;
}

bool CWinApp::InitInstance()
{
    return true;
}

int CWinApp::Run(int& argc, char** argv)
{
    QApplication app(argc, argv);
    if (m_pszAppName)
        QCoreApplication::setApplicationName(QString::fromUtf8(m_pszAppName));
    if (!InitInstance())
        return m_nExitCode;
    return QApplication::exec();
}

CWinApp* AfxGetApp()
{
    return g_app;
}

QString AfxApplicationTitle()
{
    const QString file = QCoreApplication::applicationFilePath();
    // Only the last suffix is dropped: "tool.v2.exe" gives "tool.v2".
    return file.isEmpty() ? QCoreApplication::applicationName() : QFileInfo(file).completeBaseName();
}

int AfxMessageBox(const QString& text)
{
    QWidget* owner = g_app ? g_app->m_pMainWnd : nullptr;
    QMessageBox box(QMessageBox::Warning, AfxApplicationTitle(), text, QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
}
