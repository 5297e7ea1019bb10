// Status texts and a progress bar on a terminal (standard error).
#pragma once

#include <cstdio>

#include "link/feedback.h"

namespace tavrin {

class TerminalFeedback final : public StatusLine,
                               public ProgressIndicator,
                               public PortIndicator,
                               public ScreenDisplay,
                               public MessageSink {
public:
    // The bar is drawn only when `out` is a terminal.
    explicit TerminalFeedback(std::FILE* out);
    ~TerminalFeedback() override;

    void showMessage(const QString& text) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    void stepIt() override;
    void showPortOpen(bool) override {}
    void showScreen(const QImage&) override {}

    // Prints a line of its own, clearing the bar first.
    void print(const QString& text);

protected:
    // The text, then its reason in brackets.
    void showStatus(const QString& text, const QString& reason) override;

private:
    void drawBar();
    void clearBar();

    std::FILE* out_;
    bool terminal_;
    bool barShown_ = false;
    int lower_ = 0, upper_ = 100, step_ = 10, pos_ = 0;
    int lastDrawn_ = -1;
};

}  // namespace tavrin
