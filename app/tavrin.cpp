#include "app/tavrin.h"

#include <cstdio>

#include "app/tavrindlg.h"
#include "res/app_resources.h"

CTavrinApp theApp;

CTavrinApp::CTavrinApp() : CWinApp(nullptr)
{
    // Ask to be restarted by the system; Linux has no restart manager.
    m_dwRestartManagerSupportFlags = 1;
    // The dialogs, icon and bitmaps come from our own resources.
    AfxSetResourceModule(&tavrin::appResources());
}

bool CTavrinApp::InitInstance()
{
    // Qt's controls need no initialising, the progress bar included.
    CWinApp::InitInstance();
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));

    CTavrinDlg dlg;
    if (!m_strPortArgument.isEmpty())
        dlg.m_strPreselectedPort = m_strPortArgument;
    m_pMainWnd = &dlg;
    const int nResponse = dlg.DoModal();
    if (nResponse == -1) {
#ifndef NDEBUG
        std::fprintf(stderr, "%s(%d) : Warning: dialog creation failed, so application is terminating unexpectedly.\n",
                     __FILE__, __LINE__);
#endif
    }
    m_pMainWnd = nullptr;
    // No event loop of our own: the program ends here.
    return false;
}
