// The application: runs the main window modally, then ends.
#pragma once

#include <QString>

#include "winframe/win_app.h"

class CTavrinApp : public CWinApp {
public:
    CTavrinApp();
    bool InitInstance() override;

    // A port named on the command line, shown instead of "COM4".
    QString m_strPortArgument;
};

extern CTavrinApp theApp;
