// tavrin.exe: the window. One optional argument names the port to
// preselect; the target options choose the target at start.
#include <windows.h>

#include <commctrl.h>

#include "dialog/resource_ids.h"
#include "dialog/settings_file.h"
#include "tools/common/utf8_arguments.h"
#include "win32/command_line.h"
#include "win32/main_window.h"
#include "win32/message_box.h"
#include "win32/resource_numbers.h"

static_assert(TAVRIN_RC_ABOUT_TEXT == IDS_ABOUTBOX && TAVRIN_RC_ICON == IDR_MAINFRAME &&
                  TAVRIN_RC_PORT_OPEN == IDB_PORT_OPEN && TAVRIN_RC_PORT_CLOSED == IDB_PORT_CLOSED,
              "win32/resource_numbers.h and dialog/resource_ids.h name the same resources");

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    using namespace tavrin::win32;
    // The command line from its wide form, as UTF-8.
    tavrin::Utf8Arguments arguments(0, nullptr);
    const WindowCommandLine line = readCommandLine(arguments.count(), arguments.values());
    switch (line.action) {
    case WindowCommandLine::Action::Help:
    case WindowCommandLine::Action::Version: showInformationBox(nullptr, line.text); return 0;
    case WindowCommandLine::Action::Usage: showMessageBox(nullptr, line.text); return 2;
    case WindowCommandLine::Action::Run: break;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);

    // What the window remembers: %APPDATA%\tavrin\tavrin.conf.
    tavrin::SettingsFile settings(tavrin::windowSettingsFilePath());
    MainWindow window(instance, settings);
    if (!window.create(line.port, line.target)) {
        showMessageBox(nullptr, "The window could not be made.");
        return 1;
    }
    return window.run();
}
