// The window's command line, as the Linux window takes it: an optional port
// to preselect, and the target options (--profile NAME|FILE, --size WxH,
// ...), which choose the target at start instead of the one chosen last.
// Bad usage is refused before the window opens.
//
//   WindowCommandLine line = readCommandLine(args.count(), args.values());
//   if (line.action == WindowCommandLine::Action::Usage) { message box; exit code 2 }
#pragma once

#include <optional>
#include <string>

#include "dialog/target_choice.h"

namespace tavrin::win32 {

struct WindowCommandLine {
    enum class Action {
        Run,      // open the window
        Help,     // show `text`, exit code 0
        Version,  // show `text`, exit code 0
        Usage,    // bad usage: show `text`, exit code 2
    };
    Action action = Action::Run;
    std::string text;  // what to show for Help, Version and Usage
    std::string port;  // the port to preselect; empty: the one remembered
    std::optional<TargetChoice> target;
};

// `argv` in UTF-8 (tools/common/utf8_arguments.h), the program's name first.
WindowCommandLine readCommandLine(int argc, char** argv);

}  // namespace tavrin::win32
