// Status texts and a progress bar on standard error (the bar only on a
// terminal). Nothing here ever holds up a capture: the text goes through a
// StreamWriter, and a stalled terminal or pipe only delays it.
#pragma once

#include <chrono>
#include <string>

#include "link/feedback.h"
#include "tools/common/stream_writer.h"

namespace tavrin {

class TerminalFeedback final : public StatusLine,
                               public ProgressIndicator,
                               public PortIndicator,
                               public ScreenDisplay,
                               public MessageSink {
public:
    // The bar is drawn only when `fd` is a terminal.
    explicit TerminalFeedback(int fd);
    ~TerminalFeedback() override;

    void showMessage(const std::string& text) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    void stepIt() override;
    void showPortOpen(bool) override {}
    void showScreen(const Frame&) override {}

    // Quiet: no status texts, no bar and no info() lines, only what
    // print() says (the errors). The latest status text is kept for
    // printLatestStatus().
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Prints a line of its own, clearing the bar first.
    void print(const std::string& text);
    // Prints a line that tells how things went well (what was saved); not
    // when quiet.
    void info(const std::string& text);
    // When quiet: prints the latest status text, which says why a capture
    // failed, once. Otherwise it was printed already.
    void printLatestStatus();
    // Waits, at most `limit` or until `cancel`, for what was printed to be
    // taken by the stream. False when some of it never was.
    bool finish(std::chrono::milliseconds limit, const CancelSignal* cancel = nullptr);

protected:
    // The text, then its reason in brackets.
    void showStatus(const std::string& text, const std::string& reason) override;

private:
    void drawBar();
    void clearBar();

    StreamWriter out_;
    bool terminal_;
    bool barShown_ = false;
    bool quiet_ = false;
    std::string latestStatus_;  // when quiet: not printed yet
    int lower_ = 0, upper_ = 100, step_ = 10, pos_ = 0;
    int lastDrawn_ = -1;
};

}  // namespace tavrin
