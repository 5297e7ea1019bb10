// What the Python module does, in plain C++: a port opened for a target
// profile, captures over it that a cancel signal ends, the check report,
// and the profile from a name, a file and keys. Nothing here knows Python,
// so the bindings only convert and wait.
//
//   auto s = CaptureSession::create(profile);
//   if (!s->open("/dev/ttyUSB0", &failure)) raise(failure.why);
//   auto turn = s->beginTurn(&refusal);      // one capture at a time, none once closing began
//   CaptureResult r = s->capture(*turn, limits);   // another thread may s->cancel().trigger() or s->close()
//   s->close();                              // the port's settings are given back
//
// A session may be used and closed from several threads at once: close()
// stops a capture that runs over the port, waits for it, and gives the port
// back, however many times and from whichever threads it is called.
// CaptureSession::closeAll() gives back every port still open in this
// process (at interpreter exit, on a terminating signal).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/frame.h"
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
    void showScreen(const Frame&) override {}
    void showMessage(const std::string& text) override { latest_ = text; }

    // The latest text, with its reason in brackets as the command prints it.
    std::string latest() const { return latest_; }
    void forget() { latest_.clear(); }

protected:
    void showStatus(const std::string& text, const std::string& reason) override
    {
        latest_ = reason.empty() ? text : text + " (" + reason + ")";
    }

private:
    std::string latest_;
};

// A profile from what the caller gave: a name or file (none: the default
// target), then keys that override it ("size" -> "320x240"), checked
// together. nullopt with the words in `error`.
std::optional<TargetProfile> profileFrom(const std::optional<std::string>& nameOrFile,
                                         const std::vector<std::pair<std::string, std::string>>& keys,
                                         std::string* error);

// The port to use when none was given: the only USB adapter. Empty with the
// reason in `why` when there is none or more than one.
std::string defaultPort(std::string* why);

struct OpenFailure {
    std::string port;  // the name as given
    std::string why;   // what the command says after "cannot use port NAME: "
    int osError = 0;
};

struct CaptureLimits {
    std::optional<std::chrono::milliseconds> timeLimit;  // nullopt: the command's default for the profile
    std::optional<std::chrono::milliseconds> silence;    // nullopt: kDefaultSilenceLimit
};

struct CaptureResult {
    bool complete = false;
    bool interrupted = false;  // the cancel signal ended it
    Frame image;               // the picture; of a broken capture, what arrived of it
    std::shared_ptr<const RawFrame> frame;
    CaptureReport report;
    std::string status;  // the words the capture ended with
    // When the capture ended (a whole frame: when its end was proven), by
    // the wall clock and by a clock that only goes forward.
    std::chrono::system_clock::time_point endedAt;
    std::chrono::steady_clock::time_point endedSteady;
};

class CaptureSession {
public:
    // Made only this way, so that closeAll() can find every session.
    static std::shared_ptr<CaptureSession> create(const TargetProfile& profile);
    ~CaptureSession();  // gives an open port back
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Opens `port` for the profile, once, before the session is shared with
    // other threads. A rate warning for the adapter, if any, lands in
    // `warning`.
    bool open(const std::string& port, OpenFailure* failure, std::string* warning = nullptr);
    bool isOpen() const;
    // Gives the port back with the settings it had: stops a capture or check
    // that runs over it, waits for it to end, then restores and closes.
    // Harmless when closed; from any thread, also from several at once:
    // each call returns once the port has been given back.
    void close();
    // Whether close() was called: a capture that ended early was stopped by it.
    bool closed() const;

    // The right to use the port for one capture or check: one at a time,
    // none once close() began. Taken on the caller's thread, where it also
    // clears the cancel signal, so that no trigger that comes after it
    // (Ctrl+C, close()) is lost; it may be handed to the thread that does
    // the work, and ends when it is destroyed.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept : session_(std::exchange(other.session_, nullptr)) {}
        Turn& operator=(Turn&& other) noexcept;
        ~Turn() { end(); }

    private:
        friend class CaptureSession;
        explicit Turn(CaptureSession* session) : session_(session) {}
        void end();
        CaptureSession* session_ = nullptr;
    };
    enum class Refusal { Busy, Closed };
    std::optional<Turn> beginTurn(Refusal* why);

    // Both end as soon as the cancel signal is triggered, also when it was
    // triggered after the turn began and before they did. `continueStream`:
    // a streaming target's next frame, right after the one before, taken
    // without purging the line (CaptureOptions::continueStream).
    CaptureResult capture(const Turn& turn, const CaptureLimits& limits, bool continueStream = false);
    // What a capture that did not complete says to the user: its words, and
    // that the port was closed if that stopped it.
    std::string failureWords(const CaptureResult& r) const;
    // The check of the target, as `tavrin-capture --check --json` prints
    // it. `interrupted` when the cancel signal ended it.
    std::string check(const Turn& turn, const CaptureLimits& limits, bool* interrupted);

    const CancelSignal& cancel() const { return cancel_; }

    const TargetProfile& profile() const { return profile_; }
    const std::string& portName() const { return portName_; }
    std::string devicePath() const { return link_.devicePath(); }

    // Closes every session of this process that is still open.
    static void closeAll();

private:
    explicit CaptureSession(const TargetProfile& profile);
    CaptureOptions optionsFor(const CaptureLimits& limits) const;
    void endTurn();

    TargetProfile profile_;
    QuietFeedback feedback_;
    CancelSignal cancel_;
    CComConnection link_;  // used by the turn's holder, else under state_
    std::string portName_;

    mutable std::mutex state_;
    std::condition_variable idle_;  // a turn ended
    bool inTurn_ = false;
    bool closing_ = false;
};

// The check report of a port that could not be opened, as the command prints it.
std::string openFailureJson(const OpenFailure& failure, const TargetProfile& profile);

}  // namespace tavrin::python
