/*
 * Builds a target profile from a name or file plus keys, and runs captures and checks over one
 * port per session. Work on the port goes through a turn: beginTurn() hands it out, capture() and
 * check() ask for it as proof, and its end wakes whoever waits in close(). The mutex state_ guards
 * the flags but is not held while a capture runs, so close() can trigger the cancel signal
 * meanwhile. A process-wide list of weak pointers lets closeAll() reach the sessions still alive.
 */
#include "python/capture_session.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/strings.h"
#include "base/text_format.h"
#include "capture/check_output.h"
#include "capture/frame_decoder.h"
#include "capture/partial_frame.h"
#include "capture/target_check.h"
#include "capture/timed_port.h"
#include "link/profile_file.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/texts.h"

namespace tavrin::python {

// The named profile replaces the default as a whole, then the keys are applied in the order given,
// so a repeated key ends with its last value. The check runs once, after the last key, so keys
// that are valid only together may pass through a state that is not.
std::optional<TargetProfile> profileFrom(const std::optional<std::string>& nameOrFile,
                                         const std::vector<std::pair<std::string, std::string>>& keys,
                                         std::string* error)
{
    TargetProfile p = vgaTarget();
    if (nameOrFile) {
        std::string why;
        const auto found = findProfile(*nameOrFile, &why);
        if (!found) {
            *error = "profile " + *nameOrFile + ": " + why;
            return std::nullopt;
        }
        p = *found;
    }
    for (const auto& [key, value] : keys) {
        std::string allowed;
        if (!setProfileKey(p, key, value, &allowed)) {
            *error = refusal(key, value, allowed);
            return std::nullopt;
        }
    }
    if (const auto problem = checkProfile(p)) {
        // Name the file or name when the fault is in it rather than in a key given here.
        const bool byKey =
            std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == problem->key; });
        // With a profile "cam" and a fault in its key "baud", the message starts at "profile cam:
        // baud"; had the caller passed "baud" too, it would name "baud" alone.
        const std::string key = byKey || !nameOrFile ? problem->key : "profile " + *nameOrFile + ": " + problem->key;
        *error = refusal(key, problem->value, problem->allowed);
        return std::nullopt;
    }
    return p;
}

std::string defaultPort(std::string* why)
{
    std::string reason;
    const std::string port = onlyUsbAdapter(&reason);
    // The command's words name its option; here the argument is `port`.
    if (port.empty() && why)
        *why = replaceAll(reason, "--port is required", "a port must be given");
    return port;
}

namespace {

// Every session alive, for closeAll(). Never destroyed: a session may be
// given back while the process exits.
struct Sessions {
    std::mutex mutex;
    std::vector<std::weak_ptr<CaptureSession>> alive;
};
Sessions& sessions()
{
    static auto* s = new Sessions;
    return *s;
}

}  // namespace

// The list holds weak pointers, so it keeps no session alive. Expired entries are swept out at
// each creation, which stops the list from growing with every session ever made.
std::shared_ptr<CaptureSession> CaptureSession::create(const TargetProfile& profile)
{
    std::shared_ptr<CaptureSession> session(new CaptureSession(profile));
    Sessions& all = sessions();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::erase_if(all.alive, [](const std::weak_ptr<CaptureSession>& s) { return s.expired(); });
    all.alive.push_back(session);
    return session;
}

void CaptureSession::closeAll()
{
    // Strong pointers keep each session alive until its close() returns, even if its last other
    // owner lets go meanwhile.
    std::vector<std::shared_ptr<CaptureSession>> open;
    {
        Sessions& all = sessions();
        const std::lock_guard<std::mutex> lock(all.mutex);
        for (const auto& weak : all.alive)
            if (auto session = weak.lock())
                open.push_back(std::move(session));
    }
    // Outside the list's lock: a close waits for a capture to end.
    for (const auto& session : open)
        session->close();
}

// feedback_ and cancel_ are declared before link_, so they exist when it is built and outlast it
// on destruction. Keep that order in the class.
CaptureSession::CaptureSession(const TargetProfile& profile) : profile_(profile), link_(feedback_, feedback_, profile)
{
    link_.setCancelSignal(&cancel_);
}

CaptureSession::~CaptureSession()
{
    close();
}

bool CaptureSession::open(const std::string& port, OpenFailure* failure, std::string* warning)
{
    const std::lock_guard<std::mutex> lock(state_);
    portName_ = port;
    if (warning)
        *warning = rateWarning(port, profile_.baudRate);
    cancel_.clear();
    link_.Open(port);
    if (link_.m_bPortReady)
        return true;
    if (failure) {
        failure->port = port;
        failure->why = whyPortFailed(port, link_.devicePath(), link_.lastError());
        // An OS error number is passed on only for a failure of the System kind; for the others it
        // is 0.
        failure->osError = link_.lastError().kind == PortErrorKind::System ? link_.lastError().osError : 0;
    }
    return false;
}

bool CaptureSession::isOpen() const
{
    const std::lock_guard<std::mutex> lock(state_);
    return !closing_ && link_.m_bPortReady;
}

bool CaptureSession::closed() const
{
    const std::lock_guard<std::mutex> lock(state_);
    return closing_;
}

// The wait releases state_, which endTurn() needs to clear inTurn_. Once it wakes, the lock is
// held again through link_.Close(). closing_ is not set back, so no later turn is granted.
void CaptureSession::close()
{
    std::unique_lock<std::mutex> lock(state_);
    // From now on no turn begins; the one under way, if any, is stopped.
    closing_ = true;
    cancel_.trigger();
    idle_.wait(lock, [this] { return !inTurn_; });
    // Under the lock: a second close() waits here, then finds it closed.
    if (link_.m_bPortReady)
        link_.Close();
}

// Closed is tested before Busy, so a caller arriving while close() waits for a running capture is
// told Closed. Clearing the signal under the same lock as the closing_ test means it cannot wipe
// out the trigger of a close().
std::optional<CaptureSession::Turn> CaptureSession::beginTurn(Refusal* why)
{
    const std::lock_guard<std::mutex> lock(state_);
    if (closing_ || !link_.m_bPortReady) {
        *why = Refusal::Closed;
        return std::nullopt;
    }
    if (inTurn_) {
        *why = Refusal::Busy;
        return std::nullopt;
    }
    inTurn_ = true;
    cancel_.clear();
    return Turn(this);
}

void CaptureSession::endTurn()
{
    {
        const std::lock_guard<std::mutex> lock(state_);
        inTurn_ = false;
    }
    idle_.notify_all();
}

// The turn held so far ends before the other is taken over. Assigning an empty Turn therefore
// gives the port back early.
CaptureSession::Turn& CaptureSession::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        end();
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}

void CaptureSession::Turn::end()
{
    // The pointer is emptied before endTurn() runs, so a turn ends its session's use only once,
    // and a moved-from turn does nothing.
    if (session_)
        std::exchange(session_, nullptr)->endTurn();
}

CaptureOptions CaptureSession::optionsFor(const CaptureLimits& limits) const
{
    CaptureOptions options;
    options.profile = profile_;
    options.timeLimit = limits.timeLimit;
    // Only the silence limit gets its default here; an unset time limit is passed on unset.
    options.silenceLimit = limits.silence.value_or(kDefaultSilenceLimit);
    return options;
}

// The caller must hold the turn; its value is not read.
CaptureResult CaptureSession::capture(const Turn&, const CaptureLimits& limits, bool continueStream)
{
    feedback_.forget();
    CaptureOptions options = optionsFor(limits);
    options.continueStream = continueStream;
    auto frame = std::make_shared<RawFrame>(profile_);
    CaptureResult r;
    TransferCounts counts;
    Frame image;
    const CaptureOutcome outcome = captureScreen(link_, image, counts, {feedback_, feedback_, feedback_, feedback_},
                                                 options, frame.get(), &r.report);
    // Both clocks are read before a partial frame is decoded, so decoding time does not count
    // towards the capture's end.
    r.endedSteady = std::chrono::steady_clock::now();
    r.endedAt = std::chrono::system_clock::now();
    r.complete = outcome == CaptureOutcome::Complete;
    // A trigger that comes just after the last byte can leave a result both complete and
    // interrupted, so test complete first if the picture matters.
    r.interrupted = r.report.end == ExchangeEnd::Interrupted || cancel_.triggered();
    // A broken capture is decoded from the raw frame, so this must come before the frame is moved
    // into the result.
    r.image = r.complete ? image : decodePartialFrame(*frame);
    r.frame = std::move(frame);
    r.status = feedback_.latest();
    return r;
}

std::string CaptureSession::failureWords(const CaptureResult& r) const
{
    std::string words = r.status.empty() ? std::string("Capture stopped.") : r.status;
    // closed() tells a close() from other triggers of the signal, such as Ctrl+C. It locks state_,
    // so this must not be called with that mutex held.
    if (r.interrupted && closed())
        words += fillText(" Port %1 was closed while the capture ran.", portName_);
    return words;
}

std::string CaptureSession::check(const Turn&, const CaptureLimits& limits, bool* interrupted)
{
    feedback_.forget();
    CaptureOptions options = optionsFor(limits);
    // A streaming target's check also sees how far the next frame's marker is.
    options.findNextSync = true;
    // The capture runs through this wrapper around link_, which supplies the answers and line
    // errors that the check judges afterwards.
    TimedPort timed(link_, link_.m_timeouts,
                    [this] { return SerialPort::driverLineErrors(link_.m_hComm.nativeHandle()); });
    Frame image;
    TransferCounts counts;
    RawFrame frame(profile_);
    CaptureReport report;
    // The outcome is not looked at: a capture that failed is judged from its report and whatever
    // arrived in the frame.
    captureScreen(timed, image, counts, {feedback_, feedback_, feedback_, feedback_}, options, &frame, &report);
    const TargetCheck check = checkTarget({timed.answers(),
                                           frame,
                                           report,
                                           timed.lineErrors(),
                                           {link_.m_timeouts, options.timeLimit, options.silenceLimit}});
    if (interrupted)
        *interrupted = report.end == ExchangeEnd::Interrupted || cancel_.triggered();
    return checkJson(check, portName_);
}

// Needs no session: the report holds a single item, the fault of the port, with the reason from
// open().
std::string openFailureJson(const OpenFailure& failure, const TargetProfile& profile)
{
    TargetCheck check;
    check.profile = profile;
    check.portOpened = false;
    check.items.push_back({"port.open", Verdict::Fault, text::kCheckPortNotOpened, failure.why});
    return checkJson(check, failure.port);
}

}  // namespace tavrin::python
