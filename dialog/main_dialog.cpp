#include "dialog/main_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text_format.h"
#include "capture/texts.h"
#include "dialog/port_memory.h"
#include "dialog/texts.h"
#include "export/image_export.h"
#include "export/indexed_export.h"
#include "export/safe_file.h"
#include "export/texts.h"

namespace tavrin {
namespace {

// How many of the latest live frames the frame rate is taken over.
constexpr std::size_t kFrameRateWindow = 6;

std::string percent(double zoom)
{
    // Four significant digits at most, no trailing zeros: "100", "33.33".
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", zoom * 100);
    return text;
}

std::string twoDecimals(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

ShownSize shownSize(int w, int h, int areaWidth, int areaHeight)
{
    if (w <= 0 || h <= 0)
        return {std::max(w, 0), std::max(h, 0), 1.0};
    if (w <= areaWidth && h <= areaHeight) {
        const int factor = std::min(areaWidth / w, areaHeight / h);
        return {w * factor, h * factor, double(factor)};
    }
    // Larger than the area: as large as fits with the proportions kept,
    // rounded down, and never thinner than a pixel.
    const double zoom = std::min(double(areaWidth) / w, double(areaHeight) / h);
    return {std::max(1, int(std::floor(w * zoom + 1e-9))), std::max(1, int(std::floor(h * zoom + 1e-9))), zoom};
}

std::vector<double> zoomSteps(int w, int h, int areaWidth, int areaHeight)
{
    std::vector<double> steps;
    if (w <= 0 || h <= 0)
        return steps;
    const double fit = shownSize(w, h, areaWidth, areaHeight).zoom;
    for (int d = 8; d >= 2; --d)
        if (1.0 / d < fit)
            steps.push_back(1.0 / d);
    if (fit < 1)
        steps.push_back(fit);
    for (int factor = 1; double(factor) <= fit; ++factor)
        steps.push_back(factor);
    return steps;
}

MainDialog::MainDialog(MainDialogView& view, SettingsStore& settings)
    : view_(view), settings_(settings), link_(*this, *this),
      runner_(
          link_, stop_, {[&view](std::function<void()> call) { view.post(std::move(call)); }, [&view] { view.runPosted(); }},
          {*this, *this, *this},
          [this](const Frame& image, const std::shared_ptr<const RawFrame>& frame,
                 std::chrono::steady_clock::time_point arrived) { onFrame(image, frame, arrived); },
          [this](CaptureOutcome outcome, ExchangeEnd end, const TransferCounts& counts) { onEnd(outcome, end, counts); }),
      frame_(vgaTarget())
{
    link_.setCancelSignal(&stop_);
}

MainDialog::~MainDialog()
{
    // The capture thread ends first (the runner goes before the connection).
    runner_.stop();
    // A recording's file is finished, whatever is left to say of it.
    if (recording_) {
        std::string ignored;
        recording_->finish(&ignored);
    }
}

void MainDialog::start(const TargetChoice& target)
{
    targetChoice_ = target;
    link_.setProfile(target.profile);
    showControls();
}

ControlStates MainDialog::controlStates() const
{
    const bool idle = !capturing();
    ControlStates s;
    s.openPort = s.getScreen = s.saveScreen = s.portChooser = s.targetChooser = idle;
    // Live view can be ended by closing the port, or by Live itself.
    s.closePort = idle || live_;
    s.live = idle || live_;
    s.stop = !idle;
    s.liveChecked = live_;
    s.capturing = !idle;
    // Not while live view is on its way out: a recording would get no frame.
    s.record = idle || (live_ && !stop_.triggered());
    s.recording = recording();
    return s;
}

void MainDialog::showControls()
{
    view_.enableControls(controlStates());
}

void MainDialog::openPort(const std::string& portChoice)
{
    link_.Open(portChoice);
    if (link_.m_bPortReady) {
        rememberPort(settings_, portChoice, link_.devicePath());
        rememberTarget(settings_, targetChoice_);
    } else {
        explainFailedOpen(portChoice);
    }
}

void MainDialog::explainFailedOpen(const std::string& portName)
{
    showStatus(statusText_, whyPortNotOpened(portName, link_.devicePath(), link_.lastError()));
}

void MainDialog::closePort()
{
    // Only live view leaves Close enabled: it ends there.
    runner_.stop();
    waitForCapture();
    link_.Close();
}

void MainDialog::getScreen()
{
    startCapture(false);
}

void MainDialog::setLive(bool checked)
{
    if (checked)
        startCapture(true);
    else
        runner_.stop();
}

void MainDialog::stop()
{
    runner_.stop();
}

void MainDialog::startCapture(bool live)
{
    if (capturing()) {
        showControls();
        return;
    }
    if (!link_.m_bPortReady) {
        // Says so in a message box and sends nothing, as it always has.
        live_ = false;
        showControls();
        // (No port: nothing is captured, so no picture needs copying for it.)
        Frame none;
        struct NoDisplay final : ScreenDisplay {
            void showScreen(const Frame&) override {}
        } noDisplay;
        captureScreen(link_, none, counts_, {*this, *this, noDisplay, *this});
        return;
    }
    live_ = live;
    // The bar starts empty: it shows this capture's rows, not the last one's.
    // (A JPEG target's profile may have no height: the capture sets its own range.)
    setRange(0, std::max(link_.profile().height - 1, 1));
    view_.setProgressPosition(0);
    if (live) {
        frameTimes_.clear();
        labels_.frameRate.clear();
        view_.showLabels(labels_);
    } else {
        // Busy, not waiting: the window still answers.
        view_.showBusy(true);
    }
    // The target's profile; no time limit unless one was set: Stop ends a
    // capture, the silence limit a dead line.
    CaptureOptions options = captureOptions_;
    options.profile = link_.profile();
    options.earlierPictureShown = !picture_.isNull();
    runner_.start(live ? CaptureRunner::Mode::Repeat : CaptureRunner::Mode::Once, options);
    showControls();
}

void MainDialog::waitForCapture()
{
    if (runner_.running())
        runner_.wait();
}

void MainDialog::onFrame(const Frame& image, const std::shared_ptr<const RawFrame>& frame,
                         std::chrono::steady_clock::time_point arrived)
{
    picture_ = image;
    ++framesShown_;
    frame_ = *frame;
    capturedAt_ = std::chrono::system_clock::now();
    // The frame's own size: a JPEG target's frames bring theirs.
    labels_.size = fillText(text::kFrameSize, image.width, image.height);
    if (recording_) {
        std::string why;
        if (recording_->add(image, *frame, arrived, &why)) {
            labels_.recording = recordingLabel(true, recording_->frames(), recording_->length());
        } else {
            // Never a silent stop: live view ends too, and once it has, the
            // status line says why (its own texts would hide it at once).
            afterCapture_ = finishRecording(why);
            runner_.stop();
            showControls();
        }
    }
    if (live_) {
        frameTimes_.push_back(std::chrono::steady_clock::now());
        if (frameTimes_.size() > kFrameRateWindow)
            frameTimes_.pop_front();
        if (frameTimes_.size() >= 2) {
            const std::chrono::duration<double> span = frameTimes_.back() - frameTimes_.front();
            if (span.count() > 0)
                labels_.frameRate = fillText(text::kFrameRate, twoDecimals(double(frameTimes_.size() - 1) / span.count()));
        }
    }
    showZoomed();
}

void MainDialog::showZoomed()
{
    const std::vector<double> steps = zoomSteps(picture_.width, picture_.height);
    zoom_ = shownSize(picture_.width, picture_.height).zoom;
    if (chosenZoom_ && std::find(steps.begin(), steps.end(), *chosenZoom_) != steps.end())
        zoom_ = *chosenZoom_;
    labels_.zoom = fillText(text::kZoom, percent(zoom_));
    view_.showPicture(picture_, zoom_);
    view_.showLabels(labels_);
}

void MainDialog::zoomIn()
{
    if (picture_.isNull())
        return;
    const std::vector<double> steps = zoomSteps(picture_.width, picture_.height);
    const auto next = std::upper_bound(steps.begin(), steps.end(), zoom_ + 1e-9);
    if (next == steps.end())
        return;  // as large as fits
    chosenZoom_ = *next;
    showZoomed();
}

void MainDialog::zoomOut()
{
    if (picture_.isNull())
        return;
    const std::vector<double> steps = zoomSteps(picture_.width, picture_.height);
    const auto at = std::lower_bound(steps.begin(), steps.end(), zoom_ - 1e-9);
    if (at == steps.begin())
        return;  // as small as it goes
    chosenZoom_ = *std::prev(at);
    showZoomed();
}

void MainDialog::zoomToFit()
{
    chosenZoom_.reset();
    if (!picture_.isNull())
        showZoomed();
}

void MainDialog::onEnd(CaptureOutcome outcome, ExchangeEnd end, const TransferCounts& counts)
{
    counts_ = counts;
    // The bar tells how the run ended: full for a whole capture, empty for
    // one that stopped. The frame rate was live view's, which is over.
    view_.setProgressPosition(outcome == CaptureOutcome::Complete ? progressUpper_ : 0);
    if (!labels_.frameRate.empty()) {
        labels_.frameRate.clear();
        view_.showLabels(labels_);
    }
    // The device went away (unplugged, reset): the port is no more. The
    // status line already says so; the indicator shows it too.
    if (end == ExchangeEnd::HungUp)
        link_.Lost();
    const bool wasSingle = !live_;
    live_ = false;
    if (wasSingle)
        view_.showBusy(false);
    if (recording_) {
        // Live view is over, and with it the recording. Where the capture
        // failed, its words stay on the status line and the file is named
        // beside them.
        const Notice notice = finishRecording({});
        const bool captureFailed = outcome == CaptureOutcome::Stopped && end != ExchangeEnd::Interrupted;
        if (captureFailed && notice.reason.empty())
            showStatus(statusText_, statusReason_.empty() ? notice.text : statusReason_ + "\n" + notice.text);
        else
            showStatus(notice.text, notice.reason);
    }
    if (afterCapture_) {
        showStatus(afterCapture_->text, afterCapture_->reason);
        afterCapture_.reset();
    }
    showControls();
}

void MainDialog::record()
{
    if (recording_) {
        // Stop Recording: the file is finished; live view goes on unless
        // Record started it.
        const Notice notice = finishRecording({});
        if (capturing() && recordingStartedLive_) {
            afterCapture_ = notice;
            runner_.stop();
        } else {
            showStatus(notice.text, notice.reason);
        }
        showControls();
        return;
    }
    // Not during a single capture, nor while live view is ending.
    if (capturing() && (!live_ || stop_.triggered())) {
        showControls();
        return;
    }
    if (!link_.m_bPortReady) {
        view_.showMessage(text::kOpenPortFirst);
        showControls();
        return;
    }
    SaveRequest request;
    request.title = text::kRecordTitle;
    // A JPEG target's frames are kept as they came unless the pixels are asked for.
    const bool jpegTarget = link_.profile().variableLength();
    if (jpegTarget)
        request.filters = {{text::kRecordJpegFilter, {"*.mkv"}, "mkv"}, {text::kRecordPixelsFilter, {"*.mkv"}, "mkv"}};
    else
        request.filters = {{text::kRecordFilter, {"*.mkv"}, "mkv"}};
    request.filters.push_back({"All Files (*.*)", {"*.*"}, ""});
    request.defaultExtension = "mkv";
    request.folder = saveFolder();
    request.fileName = recordingFileName(std::chrono::system_clock::now());
    std::size_t chosen = 0;
    request.filterChosen = &chosen;
    const std::optional<std::string> path = view_.askSavePath(request);
    const FrameStream::Kind kind = jpegTarget && chosen != 1 ? FrameStream::Kind::Jpeg : FrameStream::Kind::Pixels;
    // Frames kept coming while the dialog was up; live view may have ended,
    // the port gone.
    if (!path || (capturing() && (!live_ || stop_.triggered()))) {
        showControls();
        return;
    }
    if (!link_.m_bPortReady) {
        view_.showMessage(text::kOpenPortFirst);
        showControls();
        return;
    }
    std::string error;
    recording_ = Recording::start(*path, kind, &error);
    if (!recording_) {
        showStatus(text::kRecordingNotStarted, error);
        showControls();
        return;
    }
    rememberSaveFolder(settings_, folderOf(*path));
    labels_.recording = recordingLabel(true, 0, {});
    view_.showLabels(labels_);
    recordingStartedLive_ = !capturing();
    if (recordingStartedLive_)
        startCapture(true);
    showControls();
}

MainDialog::Notice MainDialog::finishRecording(const std::string& failure)
{
    std::string why = failure, finishing;
    if (!recording_->finish(&finishing) && why.empty())
        why = finishing;
    const std::uint64_t frames = recording_->frames();
    const std::chrono::nanoseconds length = recording_->length();
    const std::string file = shownPath(recording_->path());
    std::string notRemoved;
    const LeftBehind left = recording_->leftBehind(&notRemoved);
    recording_.reset();
    labels_.recording = recordingLabel(false, frames, length);
    view_.showLabels(labels_);
    // No frame came: the file was never touched (or never made).
    switch (left) {
    case LeftBehind::FileAsItWas: return {fillText(text::kRecordingNoFrameFileAsItWas, file), why};
    case LeftBehind::NoFile: return {fillText(text::kRecordingNoFrameNoFile, file), why};
    case LeftBehind::EmptyFile:
        return {fillText(text::kRecordingNoFrameEmptyFile, file), why.empty() ? notRemoved : why + "\n" + notRemoved};
    case LeftBehind::Stream: break;
    }
    if (why.empty())
        return {fillText(text::kRecordingSaved, file, frameCount(frames), recordingTime(length)), {}};
    return {fillText(text::kRecordingEnded, frameCount(frames), file), why};
}

bool MainDialog::escape()
{
    if (capturing()) {
        runner_.stop();
        return false;
    }
    waitForCapture();
    return true;
}

void MainDialog::quit()
{
    runner_.stop();
    waitForCapture();
    if (recording_) {
        const Notice notice = finishRecording({});
        showStatus(notice.text, notice.reason);
    }
}

std::string MainDialog::saveFolder()
{
    return lastSaveFolder(settings_, view_.defaultSaveFolder());
}

void MainDialog::saveScreen()
{
    if (picture_.isNull()) {
        view_.showMessage(text::kNothingToSave);
        return;
    }
    SaveRequest request;
    request.title = "Save As";
    // BMP first and chosen, as always; then every other format a picture is saved in.
    request.filters = {{"BMP Images (*.bmp)", {"*.bmp"}, "bmp"},
                       {"PNG Images (*.png)", {"*.png"}, "png"},
                       {"TIFF Images (*.tif *.tiff)", {"*.tif", "*.tiff"}, "tif"},
                       {"PPM Images (*.ppm)", {"*.ppm"}, "ppm"},
                       {"JPEG Images (*.jpg *.jpeg)", {"*.jpg", "*.jpeg"}, "jpg"},
                       {"All Files (*.*)", {"*.*"}, ""}};
    request.defaultExtension = "bmp";
    request.folder = saveFolder();
    const std::optional<std::string> path = view_.askSavePath(request);
    if (!path)
        return;
    std::string error;
    if (saveScreenImage(picture_, *path, &error)) {
        rememberSaveFolder(settings_, folderOf(*path));
        view_.showMessage(text::kSaveComplete);
    } else {
        view_.showMessage(error);
    }
}

void MainDialog::quickSave()
{
    if (picture_.isNull()) {
        showStatus(text::kNothingToSave, {});
        return;
    }
    // Quick: no box to answer, the status line says where or why not. The
    // name is the first free one, claimed atomically: another program
    // saving into the folder at the same moment never takes it too.
    std::string error;
    const std::string folder = saveFolder();
    const std::optional<std::vector<std::uint8_t>> encoded =
        encodeScreenImage(picture_, quickSavePath(folder, capturedAt_, 1), &error);
    const std::optional<std::string> saved =
        encoded ? saveNewFileBytes(
                      *encoded, [&](int attempt) { return quickSavePath(folder, capturedAt_, attempt); }, &error)
                : std::nullopt;
    if (!saved) {
        showStatus(error, {});
        return;
    }
    rememberSaveFolder(settings_, folder);
    showStatus(fillText(text::kScreenSavedTo, shownPath(*saved)), {});
}

void MainDialog::copy()
{
    if (picture_.isNull()) {
        showStatus(text::kNothingToSave, {});
        return;
    }
    std::string error;
    if (view_.copyPicture(picture_, &error))
        showStatus(text::kScreenCopied, {});
    else
        showStatus(text::kCopyFailed, error);
}

void MainDialog::saveIndexed()
{
    if (!frame_.complete()) {
        view_.showMessage(text::kNothingToSave);
        return;
    }
    SaveRequest request;
    request.title = "Save As Indexed";
    request.filters = {{"PNG Images (*.png)", {"*.png"}, "png"}, {"BMP Images (*.bmp)", {"*.bmp"}, "bmp"}};
    request.defaultExtension = "png";
    request.folder = saveFolder();
    request.fileName = quickSaveFileName(capturedAt_);
    const std::optional<std::string> path = view_.askSavePath(request);
    if (!path)
        return;
    // The pixels are the received indices, the colour table the received
    // palette in order, written as safely as any other picture.
    std::string error;
    if (!saveIndexedImage(frame_, *path, &error)) {
        view_.showMessage(error);
        return;
    }
    rememberSaveFolder(settings_, folderOf(*path));
    showStatus(fillText(text::kScreenSavedTo, shownPath(*path)), {});
}

void MainDialog::chooseTarget(const TargetChoice& choice)
{
    targetChoice_ = choice;
    const bool wasOpen = link_.m_bPortReady;
    link_.setProfile(choice.profile);
    // An open port is set up again for the new target's line.
    if (wasOpen) {
        const std::string name = link_.m_strPortName;
        link_.Open(name);
        if (!link_.m_bPortReady)
            explainFailedOpen(name);
    }
}

std::string MainDialog::inspectorText(int x, int y) const
{
    if (!inspectPixels_ || picture_.isNull() || x < 0 || y < 0)
        return {};
    // The frame's own pixel under the pointer, whatever the zoom.
    const int px = int(x / zoom_), py = int(y / zoom_);
    if (frame_.profile.variableLength()) {
        // A JPEG sends no value a pixel: the colour shown is all there is.
        if (px >= picture_.width || py >= picture_.height)
            return {};
        const Rgb c = picture_.pixel(px, py);
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c[0], c[1], c[2]);
        return fillText("x %1, y %2: %3", px, py, colour);
    }
    return describePixel(frame_, px, py);
}

void MainDialog::showStatus(const std::string& text, const std::string& reason)
{
    statusText_ = text;
    statusReason_ = reason;
    view_.showStatus(text, reason);
}

void MainDialog::showPortOpen(bool open)
{
    view_.showPortOpen(open);
}

void MainDialog::setRange(int lower, int upper)
{
    progressUpper_ = std::max(upper, lower + 1);
    view_.setProgressRange(lower, upper);
}

void MainDialog::setStep(int step)
{
    view_.setProgressStep(step);
}

void MainDialog::stepIt()
{
    view_.stepProgress();
}

void MainDialog::showMessage(const std::string& text)
{
    view_.showMessage(text);
}

}  // namespace tavrin
