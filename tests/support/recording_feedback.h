// Feedback that remembers everything it was told, for assertions.
#pragma once

#include <string>

#include <vector>

#include "link/feedback.h"

namespace tavrin::test {

// Stands in for five feedback interfaces at once and notes down each call instead of showing
// anything, so that a test can hand over one object and afterwards read what was reported. Calls
// of one kind stay in the order they came; the order between different kinds is not kept. Nothing
// is cleared between runs, so a reused object goes on adding.
class RecordingFeedback final : public StatusLine,
                                public PortIndicator,
                                public ProgressIndicator,
                                public ScreenDisplay,
                                public MessageSink {
public:
    void showPortOpen(bool open) override { indicator.push_back(open); }
    void setRange(int lower, int upper) override
    {
        rangeLower = lower;
        rangeUpper = upper;
    }
    void setStep(int s) override { step = s; }
    void stepIt() override { ++steps; }
    void showScreen(const Frame& image) override { shown.push_back(image); }
    void showMessage(const std::string& text) override { messages.push_back(text); }

protected:
    void showStatus(const std::string& text, const std::string& reason) override
    {
        // Text and reason are pushed together, so an index means the same report in both lists.
        statuses.push_back(text);
        reasons.push_back(reason);
    }

public:
    std::vector<std::string> statuses;
    std::vector<std::string> messages;
    std::vector<bool> indicator;
    std::vector<Frame> shown;
    // A range of -1 to -1 means setRange() was not called; a new range leaves the steps counted so
    // far.
    int rangeLower = -1, rangeUpper = -1, step = 0, steps = 0;

    std::vector<std::string> reasons;  // one for each status, empty where none was given

    std::string lastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }
};

}  // namespace tavrin::test
