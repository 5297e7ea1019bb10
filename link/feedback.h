// What the serial connection and the capture tell the person watching.
// The main window implements these with its controls; the headless command
// and the tests implement them too, so all of them run the same code.
#pragma once

#include <string>

#include "base/frame.h"

namespace tavrin {

// One line of text; every new text replaces the whole line. A text may come
// with its reason (the system's error text, or our own words): the window
// shows it as the status line's tooltip, the command prints it after the text.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    void setStatusText(const std::string& text, const std::string& reason = {}) { showStatus(text, reason); }

protected:
    virtual void showStatus(const std::string& text, const std::string& reason) = 0;
};

// The picture beside the port chooser: a check mark when open, a cross when closed.
class PortIndicator {
public:
    virtual ~PortIndicator() = default;
    virtual void showPortOpen(bool open) = 0;
};

// A progress bar with a range and a step. Stepping past the top of the range
// starts over from the bottom.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void setRange(int lower, int upper) = 0;
    virtual void setStep(int step) = 0;
    virtual void stepIt() = 0;
};

// Where a finished capture is shown, at its natural size.
class ScreenDisplay {
public:
    virtual ~ScreenDisplay() = default;
    virtual void showScreen(const Frame& frame) = 0;
};

// A message the person must acknowledge (a message box in the window).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void showMessage(const std::string& text) = 0;
};

}  // namespace tavrin
