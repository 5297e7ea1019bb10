#include "python/capture_session.h"

#include <algorithm>
#include <optional>

#include "capture/check_output.h"
#include "capture/frame_decoder.h"
#include "capture/partial_frame.h"
#include "capture/target_check.h"
#include "capture/timed_port.h"
#include "link/profile_file.h"
#include "tools/capture/port_selection.h"
#include "tools/capture/texts.h"

namespace tavrin::python {

std::optional<TargetProfile> profileFrom(const std::optional<QString>& nameOrFile,
                                         const std::vector<std::pair<std::string, std::string>>& keys, QString* error)
{
    TargetProfile p = vgaTarget();
    if (nameOrFile) {
        QString why;
        const auto found = findProfile(*nameOrFile, &why);
        if (!found) {
            *error = QStringLiteral("profile %1: %2").arg(*nameOrFile, why);
            return std::nullopt;
        }
        p = *found;
    }
    for (const auto& [key, value] : keys) {
        QString allowed;
        if (!setProfileKey(p, key, value, &allowed)) {
            *error = refusal(QString::fromStdString(key), QString::fromStdString(value), allowed);
            return std::nullopt;
        }
    }
    if (const auto problem = checkProfile(p)) {
        // Name the file or name when the fault is in it rather than in a key given here.
        const bool byKey = std::any_of(keys.begin(), keys.end(),
                                       [&](const auto& k) { return QString::fromStdString(k.first) == problem->key; });
        const QString key =
            byKey || !nameOrFile ? problem->key : QStringLiteral("profile %1: %2").arg(*nameOrFile, problem->key);
        *error = refusal(key, problem->value, problem->allowed);
        return std::nullopt;
    }
    return p;
}

QString defaultPort(QString* why)
{
    QString reason;
    const QString port = onlyUsbAdapter(&reason);
    // The command's words name its option; here the argument is `port`.
    if (port.isEmpty() && why)
        *why = reason.replace(QStringLiteral("--port is required"), QStringLiteral("a port must be given"));
    return port;
}

CaptureSession::CaptureSession(const TargetProfile& profile) : profile_(profile), link_(feedback_, feedback_, profile)
{
    link_.setCancelSignal(&cancel_);
}

CaptureSession::~CaptureSession() = default;

bool CaptureSession::open(const QString& port, OpenFailure* failure, QString* warning)
{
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
        failure->osError = link_.lastError().kind == PortErrorKind::System ? link_.lastError().osError : 0;
    }
    return false;
}

void CaptureSession::close()
{
    if (link_.m_bPortReady)
        link_.Close();
}

CaptureOptions CaptureSession::optionsFor(const CaptureLimits& limits) const
{
    CaptureOptions options;
    options.profile = profile_;
    options.timeLimit = limits.timeLimit;
    options.silenceLimit = limits.silence.value_or(kDefaultSilenceLimit);
    return options;
}

CaptureResult CaptureSession::capture(const CaptureLimits& limits)
{
    feedback_.forget();
    const CaptureOptions options = optionsFor(limits);
    auto frame = std::make_shared<RawFrame>(profile_);
    CaptureResult r;
    TransferCounts counts;
    QImage image;
    const CaptureOutcome outcome = captureScreen(link_, image, counts, {feedback_, feedback_, feedback_, feedback_},
                                                 options, frame.get(), &r.report);
    r.complete = outcome == CaptureOutcome::Complete;
    r.interrupted = r.report.end == ExchangeEnd::Interrupted || cancel_.triggered();
    r.image = r.complete ? image : decodePartialFrame(*frame);
    r.frame = std::move(frame);
    r.status = feedback_.latest();
    return r;
}

QByteArray CaptureSession::check(const CaptureLimits& limits, bool* interrupted)
{
    feedback_.forget();
    CaptureOptions options = optionsFor(limits);
    // A streaming target's check also sees how far the next frame's marker is.
    options.findNextSync = true;
    TimedPort timed(link_, link_.m_timeouts,
                    [this] { return SerialPort::driverLineErrors(link_.m_hComm.nativeHandle()); });
    QImage image;
    TransferCounts counts;
    RawFrame frame(profile_);
    CaptureReport report;
    captureScreen(timed, image, counts, {feedback_, feedback_, feedback_, feedback_}, options, &frame, &report);
    const TargetCheck check = checkTarget({timed.answers(),
                                           frame,
                                           report,
                                           timed.lineErrors(),
                                           {link_.m_timeouts, options.timeLimit, options.silenceLimit}});
    link_.Close();
    if (interrupted)
        *interrupted = report.end == ExchangeEnd::Interrupted || cancel_.triggered();
    return checkJson(check, portName_);
}

QByteArray openFailureJson(const OpenFailure& failure, const TargetProfile& profile)
{
    TargetCheck check;
    check.profile = profile;
    check.portOpened = false;
    check.items.push_back(
        {QStringLiteral("port.open"), Verdict::Fault, QString::fromLatin1(text::kCheckPortNotOpened), failure.why});
    return checkJson(check, failure.port);
}

}  // namespace tavrin::python
