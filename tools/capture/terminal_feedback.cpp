/*
 * Writes status lines and messages to one descriptor, with a progress bar on the current line when
 * that is a terminal. barShown_ records that a bar is on screen, so that the next line printed
 * erases it first. In quiet mode no bar is drawn, and a status is only held until
 * printLatestStatus.
 */
#include "tools/capture/terminal_feedback.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace tavrin {

TerminalFeedback::TerminalFeedback(int fd) : out_(fd), terminal_(::isatty(fd) == 1) {}

TerminalFeedback::~TerminalFeedback()
{
    clearBar();
}

void TerminalFeedback::print(const std::string& text)
{
    // The erasing and the text go out in one write; the bar returns when its percentage next
    // changes.
    std::string line = barShown_ ? "\r\033[K" : "";
    barShown_ = false;
    line += text;
    line += '\n';
    out_.write(std::move(line));
}

bool TerminalFeedback::finish(std::chrono::milliseconds limit, const CancelSignal* cancel)
{
    clearBar();
    return out_.finish(limit, cancel);
}

void TerminalFeedback::info(const std::string& text)
{
    if (!quiet_)
        print(text);
}

void TerminalFeedback::printLatestStatus()
{
    if (quiet_ && !latestStatus_.empty())
        print(latestStatus_);
    // Cleared in either mode, so a held status is printed at most once.
    latestStatus_.clear();
}

void TerminalFeedback::showStatus(const std::string& text, const std::string& reason)
{
    const std::string line = reason.empty() ? text : text + " (" + reason + ")";
    if (quiet_)
        latestStatus_ = line;
    else
        print(line);
}

void TerminalFeedback::showMessage(const std::string& text)
{
    print(text);
}

void TerminalFeedback::setRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    pos_ = lower;
    // Matches no percentage, so the first draw in a new range is not skipped, even at 0%.
    lastDrawn_ = -1;
}

void TerminalFeedback::setStep(int step)
{
    step_ = step;
}

void TerminalFeedback::stepIt()
{
    // Wraps past the top like a window's progress bar; the terminal bar
    // shows the last full sweep as complete instead of flicking back to 0.
    pos_ += step_;
    if (pos_ > upper_)
        pos_ = lower_ + (pos_ - upper_ - 1);
    drawBar();
}

void TerminalFeedback::drawBar()
{
    if (!terminal_ || quiet_ || upper_ <= lower_)
        return;
    const int span = upper_ - lower_ + 1;
    // Back at lower_ after progress was drawn means a full sweep: over 0 to 99 by 1, position 99
    // shows 99%, the wrap to 0 shows 100%, and the next step 1%.
    const int done = pos_ == lower_ && lastDrawn_ > 0 ? span : pos_ - lower_;
    const int percent = done * 100 / span;
    if (percent == lastDrawn_)
        return;
    lastDrawn_ = percent;
    constexpr int width = 40;
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < percent * width / 100 ? '#' : '.';
    bar[width] = '\0';
    char line[width + 24];  // room for any int the percentage could be
    std::snprintf(line, sizeof line, "\r[%s] %3d%%", bar, percent);
    out_.replaceable(line);
    barShown_ = true;
}

void TerminalFeedback::clearBar()
{
    if (!barShown_)
        return;
    out_.write("\r\033[K");
    barShown_ = false;
}

}  // namespace tavrin
