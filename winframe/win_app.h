// The application object: one per program, constructed before main() runs.
// The start-up code creates the Qt application, then calls InitInstance();
// when it returns false the program ends without an event loop of its own.
#pragma once

#include <QString>

class QWidget;

class CWinApp {
public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual bool InitInstance();

    // The program's start-up; returns the exit code.
    int Run(int& argc, char** argv);

    QWidget* m_pMainWnd = nullptr;
    // What Run() returns when InitInstance() ends the program.
    int m_nExitCode = 0;
    // Restart support flags. Linux has no restart manager: kept, unused.
    unsigned m_dwRestartManagerSupportFlags = 0;

protected:
    const char* m_pszAppName;
};

CWinApp* AfxGetApp();

// The application message box: owned by the main window, an OK button, the
// warning icon, and the program's name (its file name without extension)
// as the title. Returns IDOK.
int AfxMessageBox(const QString& text);

// The program's name as message boxes show it.
QString AfxApplicationTitle();
