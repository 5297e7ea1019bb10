// The application: runs the main window modally, then ends.
#pragma once

#include <QString>

#include <memory>

#include "winframe/win_app.h"

class CTavrinDlg;
class QCommandLineParser;
class QObject;
namespace tavrin {
class SignalGuard;
}

class CTavrinApp : public CWinApp {
public:
    CTavrinApp();
    // Reads the command line (Qt's own options, such as -platform, already
    // taken by Qt), then runs the window. Bad usage ends with exit code 2.
    bool InitInstance() override;

    // --help or --version, printed without starting the window system.
    static int AnswerWithoutWindow(int argc, char** argv);
    // Where there is no window system to start: a usage error said as
    // everywhere else (exit status 2), rather than Qt's words on the missing
    // display; -1 when the command line is good.
    static int RefuseBadUsageWithoutWindow(int argc, char** argv);

    // A port named on the command line, shown instead of "COM4".
    QString m_strPortArgument;

private:
    static void DescribeCommandLine(QCommandLineParser& parser);
};

extern CTavrinApp theApp;

// Makes a signal that `guard` catches end `dlg` as the close box does: a
// capture under way stops (the window owns the signal the port waits on),
// open modal boxes close, and the dialog ends with IDCANCEL. Keep the
// notifier while the dialog runs.
std::unique_ptr<QObject> EndDialogOnSignal(const tavrin::SignalGuard& guard, CTavrinDlg& dlg);
