// What the Python module does, in plain C++: a port opened for a target
// profile, captures over it that a cancel signal ends, the check report,
// and the profile from a name, a file and keys. Nothing here knows Python,
// so the bindings only convert and wait.
//
//   CaptureSession s(profile);
//   if (!s.open("/dev/ttyUSB0", &failure)) raise(failure.why);
//   CaptureResult r = s.capture(limits);     // another thread may s.cancel().trigger()
//   s.close();                               // the port's settings are given back
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/raw_frame.h"
#include "capture/screen_capture.h"
#include "link/com_connection.h"
#include "link/feedback.h"
#include "serial/cancel_signal.h"

namespace tavrin::python {

// The feedback a capture gives, kept instead of shown: the latest status
// line (the words a stopped capture ends with) and nothing else.
class QuietFeedback final : public StatusLine,
                            public ProgressIndicator,
                            public PortIndicator,
                            public ScreenDisplay,
                            public MessageSink {
public:
    void setRange(int, int) override {}
    void setStep(int) override {}
    void stepIt() override {}
    void showPortOpen(bool) override {}
    void showScreen(const QImage&) override {}
    void showMessage(const QString& text) override { latest_ = text; }

    // The latest text, with its reason in brackets as the command prints it.
    QString latest() const { return latest_; }
    void forget() { latest_.clear(); }

protected:
    void showStatus(const QString& text, const QString& reason) override
    {
        latest_ = reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reason);
    }

private:
    QString latest_;
};

// A profile from what the caller gave: a name or file (none: the default
// target), then keys that override it ("size" -> "320x240"), checked
// together. nullopt with the words in `error`.
std::optional<TargetProfile> profileFrom(const std::optional<QString>& nameOrFile,
                                         const std::vector<std::pair<std::string, std::string>>& keys, QString* error);

// The port to use when none was given: the only USB adapter. Empty with the
// reason in `why` when there is none or more than one.
QString defaultPort(QString* why);

struct OpenFailure {
    QString port;  // the name as given
    QString why;   // what the command says after "cannot use port NAME: "
    int osError = 0;
};

struct CaptureLimits {
    std::optional<std::chrono::milliseconds> timeLimit;  // nullopt: the command's default for the profile
    std::optional<std::chrono::milliseconds> silence;    // nullopt: kDefaultSilenceLimit
};

struct CaptureResult {
    bool complete = false;
    bool interrupted = false;  // the cancel signal ended it
    QImage image;              // the picture; of a broken capture, what arrived of it
    std::shared_ptr<const RawFrame> frame;
    CaptureReport report;
    QString status;  // the words the capture ended with
};

class CaptureSession {
public:
    explicit CaptureSession(const TargetProfile& profile);
    ~CaptureSession();  // gives an open port back
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Opens `port` for the profile. A rate warning for the adapter, if any,
    // lands in `warning`.
    bool open(const QString& port, OpenFailure* failure, QString* warning = nullptr);
    bool isOpen() const { return link_.m_bPortReady; }
    // Gives the port back with the settings it had. Harmless when closed.
    void close();

    // Both end as soon as the cancel signal is triggered, also when it was
    // triggered before they began: the caller clears it before it starts
    // one, on its own thread, so that no trigger can come too early.
    CaptureResult capture(const CaptureLimits& limits);
    // The check of the target, as `tavrin-capture --check --json` prints
    // it; the port is closed afterwards. `interrupted` when the cancel
    // signal ended it.
    QByteArray check(const CaptureLimits& limits, bool* interrupted);

    const CancelSignal& cancel() const { return cancel_; }
    // One capture at a time: callers hold this while they use the port.
    std::timed_mutex& busy() { return busy_; }

    const TargetProfile& profile() const { return profile_; }
    const QString& portName() const { return portName_; }
    QString devicePath() const { return QString::fromStdString(link_.devicePath()); }

private:
    CaptureOptions optionsFor(const CaptureLimits& limits) const;

    TargetProfile profile_;
    QuietFeedback feedback_;
    CancelSignal cancel_;
    CComConnection link_;
    QString portName_;
    std::timed_mutex busy_;
};

// The check report of a port that could not be opened, as the command prints it.
QByteArray openFailureJson(const OpenFailure& failure, const TargetProfile& profile);

}  // namespace tavrin::python
