// Feedback that remembers everything it was told, for assertions.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

#include "link/feedback.h"

namespace tavrin::test {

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
    void showScreen(const QImage& image) override { shown.push_back(image); }
    void showMessage(const QString& text) override { messages << text; }

protected:
    void showStatus(const QString& text, const QString& reason) override
    {
        statuses << text;
        reasons << reason;
    }

public:
    QStringList statuses;
    QStringList messages;
    std::vector<bool> indicator;
    std::vector<QImage> shown;
    int rangeLower = -1, rangeUpper = -1, step = 0, steps = 0;

    QStringList reasons;  // one for each status, empty where none was given

    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.back(); }
};

}  // namespace tavrin::test
