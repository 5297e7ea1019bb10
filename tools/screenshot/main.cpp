// Makes the README's screenshot from the real window: starts a simulated
// target, opens its port from the window, captures, and grabs the window.
// With a second file name it also draws the About box there.
//   QT_QPA_PLATFORM=offscreen build/tavrin-screenshot docs/window.png [about.png]
#include <QApplication>
#include <QPushButton>

#include <cstdio>

#include "app/tavrin.h"
#include "app/tavrindlg.h"
#include "res/resource.h"
#include "tools/target/simulated_target.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("window.png");

    tavrin::SimulatedTarget target(tavrin::TargetOptions{tavrin::makeTestScreen(), 0, {}});
    if (!target.ok()) {
        std::fprintf(stderr, "tavrin-screenshot: %s\n", target.error().c_str());
        return 1;
    }
    target.start();

    CTavrinDlg dlg;
    dlg.m_strPreselectedPort = QString::fromStdString(target.devicePath());
    theApp.m_pMainWnd = &dlg;
    if (!dlg.Create())
        return 1;
    dlg.show();
    QApplication::processEvents();
    for (int id : {IDC_OPEN_COM_PORT, IDC_GET_VGA_SCREEN})
        static_cast<QPushButton*>(dlg.GetDlgItem(id))->click();
    QApplication::processEvents();

    if (!dlg.grab().save(output)) {
        std::fprintf(stderr, "tavrin-screenshot: cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));

    if (argc > 2) {
        CAboutDlg about(&dlg);
        if (!about.Create())
            return 1;
        about.show();
        QApplication::processEvents();
        if (!about.grab().save(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "tavrin-screenshot: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%s\n", argv[2]);
    }
    return 0;
}
