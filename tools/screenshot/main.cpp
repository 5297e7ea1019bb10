// Makes the README's screenshot from the real window: starts a simulated
// target, opens its port from the window, captures, and grabs the window.
// With a second file name it also draws the About box there; with a third,
// the window during live view, half-way through a frame.
//   QT_QPA_PLATFORM=offscreen build/tavrin-screenshot docs/window.png [about.png] [live.png]
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "app/tavrin.h"
#include "app/tavrindlg.h"
#include "link/profile_file.h"
#include "res/resource.h"
#include "tools/target/simulated_target.h"

namespace {

bool save(QWidget& w, const char* path)
{
    if (!w.grab().save(QString::fromLocal8Bit(path))) {
        std::fprintf(stderr, "tavrin-screenshot: cannot write %s\n", path);
        return false;
    }
    std::printf("%s\n", path);
    return true;
}

// Runs the event loop until `done` holds, for at most `ms`.
template <typename Done> bool waitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer heartbeat;
    heartbeat.start(20);
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* output = argc > 1 ? argv[1] : "window.png";

    // The default target, or the named profile in TAVRIN_SCREENSHOT_PROFILE
    // (to look at the window with another target).
    TargetChoice choice{tavrin::vgaTarget(), "vga", "vga"};
    if (const QString name = qEnvironmentVariable("TAVRIN_SCREENSHOT_PROFILE"); !name.isEmpty()) {
        std::string error;
        const auto profile = tavrin::findProfile(name.toStdString(), &error);
        if (!profile) {
            std::fprintf(stderr, "tavrin-screenshot: %s\n", error.c_str());
            return 1;
        }
        choice = TargetChoice{*profile, name.toStdString(), name.toStdString()};
    }
    // Paced as the real line, so live view shows a frame on its way.
    tavrin::SimulatedTarget target(
        tavrin::TargetOptions{tavrin::makeTestScreen(choice.profile), choice.profile.baudRate, {}, choice.profile});
    if (!target.ok()) {
        std::fprintf(stderr, "tavrin-screenshot: %s\n", target.error().c_str());
        return 1;
    }
    target.start();

    CTavrinDlg dlg;
    dlg.m_strPreselectedPort = QString::fromStdString(target.devicePath());
    dlg.m_targetChoice = choice;
    theApp.m_pMainWnd = &dlg;
    if (!dlg.Create())
        return 1;
    dlg.show();
    QApplication::processEvents();
    for (int id : {IDC_OPEN_COM_PORT, IDC_GET_VGA_SCREEN})
        static_cast<QPushButton*>(dlg.GetDlgItem(id))->click();
    if (!waitFor([&] { return !dlg.IsCapturing(); }, 30000)) {
        std::fprintf(stderr, "tavrin-screenshot: the capture did not end\n");
        return 1;
    }
    QApplication::processEvents();
    if (!save(dlg, output))
        return 1;

    if (argc > 2) {
        CAboutDlg about(&dlg);
        if (!about.Create())
            return 1;
        about.show();
        QApplication::processEvents();
        if (!save(about, argv[2]))
            return 1;
    }

    if (argc > 3) {
        auto* bar = static_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS));
        static_cast<QPushButton*>(dlg.GetDlgItem(IDC_LIVE))->click();
        // The second frame of live view, half-way: the rate is known by then.
        int frames = 0;
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { frames += v == 0; });
        if (!waitFor([&] { return frames >= 2 && bar->value() >= 240; }, 30000))
            return 1;
        const bool saved = save(dlg, argv[3]);
        dlg.StopCapture();
        dlg.WaitForCapture();
        if (!saved)
            return 1;
    }
    return 0;
}
