// The main window's logic driven with no window at all: a recording view
// stands in for the controls, a simulated target on a pseudo-terminal for
// the device. Each button in each state, a capture failing in each way, the
// texts the window is told to show, and live view recorded into real files
// that ffprobe reads back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "base/text_format.h"
#include "capture/texts.h"
#include "dialog/main_dialog.h"
#include "dialog/recording.h"
#include "dialog/settings_file.h"
#include "dialog/texts.h"
#include "export/image_export.h"
#include "export/texts.h"
#include "link/profile_file.h"
#include "link/texts.h"
#include "support/frames.h"
#include "support/readiness.h"
#include "support/temp_folder.h"
#include "support/video_tools.h"
#include "tools/target/simulated_target.h"

namespace tavrin {
namespace {

// What a window was told, in order, and answers for what it is asked.
class RecordingView final : public MainDialogView {
public:
    void showStatus(const std::string& text, const std::string& reason) override
    {
        statuses.push_back(text);
        events.push_back(text);
        lastReason = reason;
    }
    void showPortOpen(bool open) override { portOpen = open; }
    void setProgressRange(int lower, int upper) override { range = {lower, upper}; }
    void setProgressStep(int) override {}
    void stepProgress() override
    {
        ++steps;
        if (events.empty() || events.back() != "steps")
            events.push_back("steps");
    }
    void setProgressPosition(int position) override { progressPosition = position; }
    void showPicture(const Frame& picture, double zoom) override
    {
        shown = picture;
        shownZoom = zoom;
        ++pictures;
    }
    void showLabels(const PictureLabels& l) override
    {
        if (recordingLabels.empty() || recordingLabels.back() != l.recording)
            recordingLabels.push_back(l.recording);
        labels = l;
    }
    void enableControls(const ControlStates& states) override { controls = states; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    std::optional<std::string> askSavePath(const SaveRequest& request) override
    {
        saveRequests.push_back(request);
        if (request.filterChosen && savePathAnswer)
            *request.filterChosen = filterAnswer;
        return savePathAnswer;
    }
    bool copyPicture(const Frame& picture, std::string*) override
    {
        clipboard = picture;
        return true;
    }
    void showBusy(bool b) override { busy = b; }
    std::string defaultSaveFolder() override { return defaultFolder; }
    void post(std::function<void()> call) override
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(call));
        ++postedCount;
    }
    void runPosted() override
    {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                if (posted_.empty())
                    return;
                call = std::move(posted_.front());
                posted_.pop_front();
            }
            call();
        }
    }
    // Runs what the capture thread posts until `done` holds, as a window's
    // event loop would; false when it never does.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            runPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        runPosted();
        return true;
    }
    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
    // Forgets what it was told, for a new window.
    void clear()
    {
        runPosted();
        statuses.clear();
        events.clear();
        postedCount = 0;
        lastReason.clear();
        portOpen.reset();
        range = {0, 0};
        steps = pictures = 0;
        progressPosition = -1;
        shown = {};
        shownZoom = 0;
        labels = {};
        recordingLabels.clear();
        controls = {};
        messages.clear();
        saveRequests.clear();
        savePathAnswer.reset();
        filterAnswer = 0;
        clipboard = {};
        busy = false;
    }

    std::vector<std::string> statuses;
    std::vector<std::string> events;  // the status texts, and "steps" for a run of progress steps
    std::size_t postedCount = 0;
    std::string lastReason;
    std::optional<bool> portOpen;
    std::pair<int, int> range{0, 0};
    int steps = 0;
    int progressPosition = -1;
    Frame shown;
    double shownZoom = 0;
    int pictures = 0;
    PictureLabels labels;
    std::vector<std::string> recordingLabels;  // each new text of the recording's label
    ControlStates controls;
    std::vector<std::string> messages;
    std::vector<SaveRequest> saveRequests;
    std::optional<std::string> savePathAnswer;
    std::size_t filterAnswer = 0;  // the type chosen in the Save As dialog
    Frame clipboard;
    bool busy = false;
    std::string defaultFolder;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
};

// Settings kept in memory.
class MemorySettings final : public SettingsStore {
public:
    std::string value(const std::string& key) const override
    {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    bool contains(const std::string& key) const override { return values.count(key) != 0; }
    bool setValue(const std::string& key, const std::string& text, std::string*) override
    {
        values[key] = text;
        return true;
    }
    std::map<std::string, std::string> values;
};

// The controls of each state, as the window greys them.
constexpr ControlStates kIdle{};
constexpr ControlStates kCapturingOnce{false, false, false, false, false, false, false, true, false, true, false};
constexpr ControlStates kLive{false, true, false, false, false, false, true, true, true, true};
// Live view being recorded: Record reads "Stop Recording".
constexpr ControlStates kRecording{false, true, false, false, false, false, true, true, true, true, true, true};

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { view.defaultFolder = folder.path(); }
    void TearDown() override
    {
        logic.reset();  // before the target: the port goes back while its pty exists
    }

    void startTarget(TargetOptions options = {test::everyByteScreen(), 0, {}})
    {
        served = options.screen;
        target = std::make_unique<SimulatedTarget>(std::move(options));
        ASSERT_TRUE(test::targetMade(*target));
        target->start();
    }
    void openTarget()
    {
        logic->openPort(target->devicePath());
        ASSERT_TRUE(test::portOpen(logic->link(), *target, view.status()));
    }
    void waitForEnd()
    {
        ASSERT_TRUE(view.runUntil([this] { return !logic->capturing(); })) << "the capture never ended";
    }

    test::TempFolder folder;
    std::unique_ptr<SimulatedTarget> target;
    TargetScreen served;
    RecordingView view;
    MemorySettings settings;
    std::unique_ptr<MainDialog> logic = [this] {
        auto made = std::make_unique<MainDialog>(view, settings);
        made->start({});
        return made;
    }();
};

TEST_F(MainDialogTest, EachButtonInEachState)
{
    // The states a window can be in, reached from a fresh start.
    enum class State { Closed, Open, Capturing, Live };
    enum class Press { Open, Close, Get, Live, LiveOff, Stop, Escape, Save, Record };
    const struct {
        State from;
        Press press;
        ControlStates controls;  // right after the press
        bool portOpen;
        const char* status;        // the status line after the press, "" for unchanged
        const char* message;       // a message box, "" for none
        bool escapeEnds;           // (Escape only) the dialog may end
        bool asksForFile = false;  // (Record only) the Save As dialog opens; here it is cancelled
    } cases[] = {
        {State::Closed, Press::Get, kIdle, false, "", text::kOpenPortFirst, false},
        {State::Closed, Press::Live, kIdle, false, "", text::kOpenPortFirst, false},
        {State::Closed, Press::Save, kIdle, false, "", text::kNothingToSave, false},
        {State::Closed, Press::Record, kIdle, false, "", text::kOpenPortFirst, false},
        {State::Closed, Press::Close, kIdle, false, "", "", false},
        {State::Closed, Press::Escape, kIdle, false, "", "", true},
        {State::Closed, Press::Open, kIdle, true, text::kPortOpenSuccessful, "", false},
        {State::Open, Press::Close, kIdle, false, text::kPortClosed, "", false},
        {State::Open, Press::Get, kCapturingOnce, true, "", "", false},
        {State::Open, Press::Live, kLive, true, "", "", false},
        {State::Open, Press::Stop, kIdle, true, "", "", false},
        {State::Open, Press::Escape, kIdle, true, "", "", true},
        {State::Open, Press::Record, kIdle, true, "", "", false, true},
        {State::Capturing, Press::Get, kCapturingOnce, true, "", "", false},
        {State::Capturing, Press::Escape, kCapturingOnce, true, "", "", false},
        {State::Capturing, Press::Record, kCapturingOnce, true, "", "", false},
        {State::Live, Press::Live, kLive, true, "", "", false},
        {State::Live, Press::LiveOff, kLive, true, "", "", false},
        {State::Live, Press::Stop, kLive, true, "", "", false},
        {State::Live, Press::Record, kLive, true, "", "", false, true},
        {State::Live, Press::Close, kIdle, false, text::kPortClosed, "", false},
    };
    const char* pressNames[] = {"Open", "Close", "Get", "Live", "Live off", "Stop", "Escape", "Save", "Record"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("state ") + std::to_string(int(c.from)) + ", " + pressNames[int(c.press)]);
        logic.reset();
        // A slow target, so a capture is still under way when pressed again.
        startTarget({test::everyByteScreen(), 115200, {}});
        view.clear();
        logic = std::make_unique<MainDialog>(view, settings);
        logic->start({});
        if (c.from != State::Closed)
            openTarget();
        if (c.from == State::Capturing)
            logic->getScreen();
        if (c.from == State::Live)
            logic->setLive(true);
        const std::size_t statusesBefore = view.statuses.size();
        bool ended = false;
        switch (c.press) {
        case Press::Open: logic->openPort(target->devicePath()); break;
        case Press::Close: logic->closePort(); break;
        case Press::Get: logic->getScreen(); break;
        case Press::Live: logic->setLive(true); break;
        case Press::LiveOff: logic->setLive(false); break;
        case Press::Stop: logic->stop(); break;
        case Press::Escape: ended = logic->escape(); break;
        case Press::Save: logic->saveScreen(); break;
        case Press::Record: logic->record(); break;
        }
        // What the press itself did. Nothing the capture's thread posted is
        // run yet: a stop asked for (Esc, Stop, Live released) ends the
        // capture a moment later, and whether that end had been posted by
        // now is the machine's timing, not the window's; it is waited for
        // below.
        EXPECT_EQ(view.controls, c.controls);
        EXPECT_EQ(view.portOpen.value_or(false), c.portOpen);
        if (*c.status) {
            EXPECT_EQ(view.status(), c.status);
        } else if (c.from == State::Closed) {
            EXPECT_EQ(view.statuses.size(), statusesBefore) << "nothing said: " << view.status();
        }
        if (*c.message) {
            EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(view.messages.empty()) << view.messages.front();
        }
        if (c.press == Press::Escape) {
            EXPECT_EQ(ended, c.escapeEnds);
        }
        EXPECT_EQ(view.saveRequests.size(), c.asksForFile ? 1u : 0u);
        EXPECT_FALSE(logic->recording());
        // Whatever runs ends with Stop, and every control comes back.
        logic->stop();
        waitForEnd();
        EXPECT_EQ(view.controls, kIdle);
        EXPECT_FALSE(view.busy) << "the busy pointer is gone";
    }
}

TEST_F(MainDialogTest, ACaptureShowsItsPictureItsSizeAndItsZoomAndRemembersThePortAndTarget)
{
    startTarget();
    openTarget();
    EXPECT_EQ(settings.value(kLastPortKey), target->devicePath());
    EXPECT_EQ(settings.value(kLastTargetKey), "vga");
    logic->getScreen();
    EXPECT_TRUE(view.busy);
    waitForEnd();
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(view.status(), text::kCaptureComplete);
    EXPECT_TRUE(test::samePicture(view.shown, test::expectedImage(served)));
    EXPECT_TRUE(test::samePicture(logic->picture(), view.shown));
    EXPECT_EQ(view.shownZoom, 1.0);
    EXPECT_EQ(view.labels, (PictureLabels{"640 x 480", "Zoom 100%", ""}));
    EXPECT_EQ(view.range, std::make_pair(0, 479));
    EXPECT_EQ(view.steps, 480) << "one step a row";
    EXPECT_EQ(view.progressPosition, 479) << "the bar full: the capture is whole";
    EXPECT_EQ(logic->framesShown(), 1u);
    EXPECT_TRUE(logic->inspectorText(0, 0).starts_with("x 0, y 0: index ")) << logic->inspectorText(0, 0);
    logic->toggleInspector();
    EXPECT_EQ(logic->inspectorText(0, 0), "");
}

TEST_F(MainDialogTest, ACaptureFailingInEachWayKeepsTheEarlierPictureAndSaysWhy)
{
    const struct {
        const char* name;
        TargetFaults faults;
        const char* statusStart;  // the status line begins so
        bool portStaysOpen;
    } cases[] = {
        {"falls silent", {.stopAfter = 1000}, "Capture stopped: 1000 of 307200 screen bytes arrived in time", true},
        {"hangs up", {.hangUpAfter = 5000}, "Capture stopped: the port hung up after 5000 of 307200", false},
        {"answers too long", {.extraBytes = 100}, "Capture stopped: more than the 307200 screen bytes due", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logic.reset();
        // The first capture is whole; the target misbehaves in the second.
        TargetOptions options{test::everyByteScreen(), 0, {}};
        options.faults = c.faults;
        options.faults.onlyExchange = 2;
        startTarget(options);
        view.clear();
        logic = std::make_unique<MainDialog>(view, settings);
        logic->start({});
        logic->captureOptions().silenceLimit = std::chrono::seconds(2);
        openTarget();
        logic->getScreen();
        waitForEnd();
        ASSERT_EQ(view.pictures, 1) << view.status();
        const Frame first = logic->picture();
        logic->getScreen();
        waitForEnd();
        EXPECT_EQ(view.pictures, 1) << "no picture shown";
        EXPECT_TRUE(view.status().starts_with(c.statusStart)) << view.status();
        EXPECT_TRUE(test::samePicture(logic->picture(), first));
        EXPECT_EQ(view.portOpen.value_or(false), c.portStaysOpen);
        EXPECT_EQ(logic->link().m_bPortReady, c.portStaysOpen);
        EXPECT_EQ(view.controls, kIdle);
    }
}

// A window that falls behind (here: one that runs nothing until the capture
// has ended) finds a short queue: a frame's 480 steps share a few calls,
// and every report still comes in its order.
TEST_F(MainDialogTest, AWindowThatFallsBehindFindsItsStepsTogetherAndInOrder)
{
    startTarget();
    openTarget();
    view.postedCount = 0;
    view.events.clear();
    logic->getScreen();
    logic->waitForCapture();
    EXPECT_FALSE(logic->capturing());
    EXPECT_EQ(view.steps, 480);
    EXPECT_LT(view.postedCount, 20u) << "not one call a step";
    EXPECT_EQ(view.events, (std::vector<std::string>{text::kCapturing, "steps", "640 characters read into screen buffer",
                                                     "1024 characters read into palette", text::kCaptureComplete}));
    EXPECT_EQ(view.progressPosition, 479);
}

TEST_F(MainDialogTest, StopEndsACaptureAndKeepsTheEarlierPicture)
{
    startTarget({test::everyByteScreen(), 115200, {}});
    openTarget();
    logic->getScreen();
    ASSERT_TRUE(view.runUntil([this] { return view.steps >= 2; })) << "no row arrived";
    logic->stop();
    waitForEnd();
    EXPECT_TRUE(view.status().starts_with("Capture stopped: interrupted after ")) << view.status();
    EXPECT_EQ(view.pictures, 0);
    EXPECT_EQ(view.progressPosition, 0) << "the bar empty: the capture stopped";
    EXPECT_TRUE(logic->picture().isNull());
    EXPECT_TRUE(logic->link().m_bPortReady) << "the port stays open";
}

TEST_F(MainDialogTest, LiveViewShowsFrameAfterFrameWithItsRateUntilStopped)
{
    startTarget();
    openTarget();
    logic->setLive(true);
    EXPECT_EQ(view.controls, kLive);
    EXPECT_FALSE(view.busy) << "live view is no wait";
    ASSERT_TRUE(view.runUntil([this] { return view.pictures >= 3; })) << view.status();
    EXPECT_TRUE(view.labels.frameRate.ends_with(" frames/s")) << view.labels.frameRate;
    logic->setLive(false);
    waitForEnd();
    EXPECT_EQ(view.controls, kIdle);
    EXPECT_GE(logic->framesShown(), 3u);
}

TEST_F(MainDialogTest, SaveScreenAsksForANameAndSaysWhenItIsSaved)
{
    logic->saveScreen();
    EXPECT_EQ(view.messages, std::vector<std::string>{text::kNothingToSave}) << "nothing to save yet";
    EXPECT_TRUE(view.saveRequests.empty());
    view.messages.clear();

    startTarget();
    openTarget();
    logic->getScreen();
    waitForEnd();

    // Cancelled: nothing written, nothing said.
    logic->saveScreen();
    ASSERT_EQ(view.saveRequests.size(), 1u);
    const SaveRequest& asked = view.saveRequests[0];
    EXPECT_EQ(asked.defaultExtension, "bmp");
    // BMP first, and so chosen; then every format a picture is saved in.
    std::vector<std::string> labels;
    for (const FileFilter& f : asked.filters)
        labels.push_back(f.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"BMP Images (*.bmp)", "PNG Images (*.png)", "TIFF Images (*.tif *.tiff)",
                                                "PPM Images (*.ppm)", "JPEG Images (*.jpg *.jpeg)", "All Files (*.*)"}));
    for (const FileFilter& f : asked.filters) {
        if (f.extension.empty())
            continue;
        std::string why;
        EXPECT_TRUE(encodeScreenImage(Frame(4, 4), "x." + f.extension, &why)) << f.label << ": " << why;
    }
    EXPECT_EQ(asked.folder, folder.path()) << "the pictures folder before the first save";
    EXPECT_TRUE(view.messages.empty());

    const std::string saved = folder.path() + "/sub/shot.bmp";
    std::filesystem::create_directories(folder.path() + "/sub");
    view.savePathAnswer = saved;
    logic->saveScreen();
    EXPECT_EQ(view.messages, std::vector<std::string>{text::kSaveComplete});
    EXPECT_EQ(std::filesystem::file_size(saved), 54u + 640u * 480u * 3u) << "a 24-bit BMP";
    EXPECT_EQ(settings.value(kLastSaveFolderKey), folder.path() + "/sub") << "the next one opens there";

    // A file that cannot be written: the box says why, not that it is saved.
    view.messages.clear();
    view.savePathAnswer = folder.path() + "/no-such-folder/shot.bmp";
    logic->saveScreen();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(view.messages[0].starts_with("Could not save ")) << view.messages[0];

    // Ctrl+S: a PNG named by the capture's time in the folder saved to last.
    logic->quickSave();
    const std::string quick = folder.path() + "/sub/" + quickSaveFileName(logic->capturedAt());
    EXPECT_EQ(view.status(), fillText(text::kScreenSavedTo, quick));
    EXPECT_TRUE(std::filesystem::exists(quick));
    logic->copy();
    EXPECT_EQ(view.status(), text::kScreenCopied);
    EXPECT_TRUE(test::samePicture(view.clipboard, logic->picture()));
}

TEST_F(MainDialogTest, ATargetChosenWhileThePortIsOpenSetsTheLineUpAgain)
{
    startTarget();
    openTarget();
    EXPECT_EQ(logic->link().m_dcb.baudRate, 3000000u);
    std::string error;
    const std::optional<TargetProfile> lcd = findProfile("lcd-320x240-rgb565", &error);
    ASSERT_TRUE(lcd) << error;
    logic->chooseTarget({*lcd, "lcd-320x240-rgb565", "lcd-320x240-rgb565"});
    EXPECT_TRUE(test::portOpen(logic->link(), *target, view.status()));
    EXPECT_EQ(logic->link().m_dcb.baudRate, lcd->baudRate);
    EXPECT_EQ(logic->target().width, 320);
    EXPECT_EQ(settings.value(kLastTargetKey), "vga") << "remembered only when a port opens with it";
}

TEST_F(MainDialogTest, AFailedOpenSaysWhyBesideTheStepsText)
{
    logic->openPort(folder.path() + "/no-such-port");
    EXPECT_EQ(view.status(), text::kErrorCreatingPort);
    EXPECT_FALSE(view.lastReason.empty()) << "the reason goes with the text";
    EXPECT_FALSE(view.portOpen.value_or(false));
    EXPECT_EQ(settings.value(kLastPortKey), "") << "only a port that opened is remembered";
}

// --- Recording live view ------------------------------------------------------

// What ffprobe reads in a recording's file: its track's codec, size and
// frames, each decoded ("error": ffprobe's words). Empty without ffprobe.
std::map<std::string, std::string> probeFile(const std::string& path)
{
    if (*test::kFfprobe.path == '\0')
        return {};
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {{"error", "cannot read " + path}};
    return test::probeStream(file.readAll());
}

// The frames a recording's label counts: "Recording:\n12 frames\n0:01" gives 12.
std::uint64_t framesInLabel(const std::string& label)
{
    const std::size_t line = label.find('\n');
    return line == std::string::npos ? 0 : std::strtoull(label.c_str() + line + 1, nullptr, 10);
}

class RecordTest : public MainDialogTest {
protected:
    // Record pressed, the file `name` in the test's folder chosen.
    std::string record(const std::string& name)
    {
        const std::string clip = folder.path() + "/" + name;
        view.savePathAnswer = clip;
        logic->record();
        view.savePathAnswer.reset();
        return clip;
    }
    void waitForRecorded(std::uint64_t frames)
    {
        ASSERT_TRUE(view.runUntil([&] { return logic->framesRecorded() >= frames || !logic->recording(); }))
            << view.status();
        ASSERT_TRUE(logic->recording()) << view.status() << " / " << view.lastReason;
    }
    // The file holds `frames` frames of the served screen's size, as ffprobe
    // reads it (where it is installed), and the first is the served screen.
    void expectFileHolds(const std::string& clip, std::uint64_t frames)
    {
        const auto probed = probeFile(clip);
        if (probed.empty())
            return;  // no ffprobe: the label's count, from the stream, is all there is
        ASSERT_EQ(probed.count("error"), 0u) << probed.at("error");
        EXPECT_EQ(probed.at("nb_read_frames"), std::to_string(frames));
        EXPECT_EQ(probed.at("width"), "640");
        EXPECT_EQ(probed.at("height"), "480");
        QFile file(QString::fromStdString(clip));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const test::ToolRun decoded = test::decodeRgb(file.readAll());
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        const Frame want = test::expectedImage(served);
        ASSERT_GE(std::size_t(decoded.out.size()), want.rgb.size());
        const auto [first, at] = std::mismatch(want.rgb.begin(), want.rgb.end(), decoded.out.begin(),
                                               [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
        EXPECT_EQ(first, want.rgb.end()) << "the first frame's pixels differ from byte " << (first - want.rgb.begin())
                                         << ": " << int(*first) << " in the picture, " << int(std::uint8_t(*at))
                                         << " in the file";
    }
};

TEST_F(RecordTest, RecordAsksForAFileThenWritesEveryLiveFrameCountingThemOnItsLabel)
{
    startTarget();
    openTarget();
    std::filesystem::create_directories(folder.path() + "/clips");
    const std::string clip = record("clips/first.mkv");
    ASSERT_EQ(view.saveRequests.size(), 1u);
    const SaveRequest& asked = view.saveRequests[0];
    EXPECT_EQ(asked.title, text::kRecordTitle);
    EXPECT_EQ(asked.defaultExtension, "mkv");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].label, text::kRecordFilter) << "one kind of file for a target of pixels";
    EXPECT_EQ(asked.folder, folder.path()) << "the folder saved to last (none yet: the pictures folder)";
    EXPECT_TRUE(std::regex_match(asked.fileName, std::regex("tavrin-[0-9]{8}-[0-9]{6}\\.mkv"))) << asked.fileName;
    EXPECT_EQ(view.controls, kRecording) << "live view started with the recording";
    EXPECT_EQ(view.labels.recording, "Recording:\n0 frames\n0:00");

    waitForRecorded(4);
    // The label follows each frame: 0, 1, 2, 3, ... frames, none left out.
    for (std::size_t i = 0; i < view.recordingLabels.size(); ++i) {
        EXPECT_TRUE(view.recordingLabels[i].starts_with("Recording:\n" + frameCount(i) + "\n"))
            << i << ": " << view.recordingLabels[i];
    }
    const int shown = view.pictures;
    EXPECT_EQ(logic->framesRecorded(), std::uint64_t(shown)) << "every frame shown is recorded";

    logic->record();  // Stop Recording
    EXPECT_FALSE(logic->recording());
    EXPECT_EQ(view.labels.recording.substr(0, view.labels.recording.rfind('\n')), "Recorded:\n" + frameCount(shown));
    waitForEnd();  // Record started live view, so it ends too
    EXPECT_EQ(view.controls, kIdle);
    EXPECT_TRUE(view.status().starts_with("Recording saved to " + clip + ": " + frameCount(shown) + ", 0:0"))
        << view.status();
    EXPECT_EQ(view.lastReason, "");
    EXPECT_EQ(settings.value(kLastSaveFolderKey), folder.path() + "/clips") << "the next one is offered there";
    expectFileHolds(clip, shown);
}

// Live view running before Record goes on after Stop Recording; whatever
// ends live view ends the recording, the file finished, its frames those
// the label counted.
TEST_F(RecordTest, EveryWayLiveViewEndsFinishesTheFile)
{
    const struct {
        const char* how;
        std::function<void(MainDialog&)> end;
    } cases[] = {
        {"Stop", [](MainDialog& l) { l.stop(); }},
        {"Live released", [](MainDialog& l) { l.setLive(false); }},
        {"Esc", [](MainDialog& l) { EXPECT_FALSE(l.escape()) << "Esc ends the recording, not the window"; }},
        {"Close Com Port", [](MainDialog& l) { l.closePort(); }},
        {"Quit", [](MainDialog& l) { l.quit(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        logic.reset();
        startTarget();
        view.clear();
        logic = std::make_unique<MainDialog>(view, settings);
        logic->start({});
        openTarget();
        logic->setLive(true);
        ASSERT_TRUE(view.runUntil([this] { return view.pictures >= 1; })) << view.status();
        const int before = view.pictures;
        const std::string clip = record(std::string(c.how) + ".mkv");
        waitForRecorded(2);
        c.end(*logic);
        waitForEnd();
        EXPECT_FALSE(logic->recording());
        const std::uint64_t recorded = framesInLabel(view.labels.recording);
        EXPECT_TRUE(view.labels.recording.starts_with("Recorded:\n")) << view.labels.recording;
        EXPECT_EQ(recorded, std::uint64_t(view.pictures - before)) << "every frame shown while it recorded";
        const std::string saved = "Recording saved to " + clip + ": " + frameCount(recorded) + ", ";
        EXPECT_TRUE(std::any_of(view.statuses.begin(), view.statuses.end(),
                                [&](const std::string& t) { return t.starts_with(saved); }))
            << "said where it was saved; last: " << view.status();
        EXPECT_FALSE(logic->capturing());
        expectFileHolds(clip, recorded);
    }
}

TEST_F(RecordTest, StopRecordingLeavesLiveViewThatRanBeforeItRunning)
{
    startTarget();
    openTarget();
    logic->setLive(true);
    ASSERT_TRUE(view.runUntil([this] { return view.pictures >= 1; })) << view.status();
    const std::string clip = record("during-live.mkv");
    EXPECT_EQ(view.controls, kRecording);
    waitForRecorded(2);
    logic->record();
    const std::uint64_t recorded = framesInLabel(view.labels.recording);
    EXPECT_TRUE(view.status().starts_with("Recording saved to " + clip)) << view.status();
    EXPECT_EQ(view.controls, kLive) << "live view goes on";
    const int shown = view.pictures;
    ASSERT_TRUE(view.runUntil([&] { return view.pictures > shown + 1; })) << view.status();
    EXPECT_TRUE(logic->capturing());
    EXPECT_EQ(framesInLabel(view.labels.recording), recorded) << "frames after the stop are not counted";
    logic->stop();
    waitForEnd();
    expectFileHolds(clip, recorded);
}

// The target goes away mid-recording: the capture's words stay on the
// status line, the recording's file is named beside them, finished.
TEST_F(RecordTest, ACaptureThatFailsKeepsItsWordsAndTheFileIsFinished)
{
    startTarget();
    openTarget();
    const std::string clip = record("hung-up.mkv");
    waitForRecorded(2);
    target.reset();
    waitForEnd();
    EXPECT_FALSE(logic->recording());
    EXPECT_TRUE(view.status().starts_with("Capture stopped: the port hung up")) << view.status();
    const std::uint64_t recorded = framesInLabel(view.labels.recording);
    EXPECT_NE(view.lastReason.find("Recording saved to " + clip + ": " + frameCount(recorded) + ", "), std::string::npos)
        << view.lastReason;
    EXPECT_EQ(recorded, std::uint64_t(view.pictures));
    expectFileHolds(clip, recorded);
}

// A recording in which no frame came (the target fell silent at the first)
// leaves an earlier file under its name as it was, and makes no new one;
// the capture's words stay on the status line, the file's fate beside them.
TEST_F(RecordTest, ARecordingThatGotNoFrameLeavesAnEarlierFileAsItWasAndMakesNone)
{
    const struct {
        const char* name;
        bool existed;
        const char* says;
    } cases[] = {
        {"a new file", false, "Nothing was recorded; %1 was not made."},
        {"an earlier file", true, "Nothing was recorded; %1 was left as it was."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logic.reset();
        TargetOptions options{test::everyByteScreen(), 0, {}};
        options.faults.stopAfter = 1000;
        startTarget(options);
        view.clear();
        logic = std::make_unique<MainDialog>(view, settings);
        logic->start({});
        logic->captureOptions().silenceLimit = std::chrono::seconds(1);
        openTarget();
        const std::string clip = folder.path() + "/" + c.name + ".mkv";
        const std::string earlier = "an earlier recording's bytes";
        if (c.existed) {
            std::ofstream(clip, std::ios::binary) << earlier;
        }
        ASSERT_EQ(record(std::string(c.name) + ".mkv"), clip);
        ASSERT_TRUE(logic->recording()) << view.status() << " / " << view.lastReason;
        waitForEnd();
        EXPECT_FALSE(logic->recording());
        EXPECT_TRUE(view.status().starts_with("Capture stopped: 1000 of 307200 screen bytes")) << view.status();
        EXPECT_NE(view.lastReason.find(fillText(c.says, clip)), std::string::npos) << view.lastReason;
        if (c.existed) {
            std::ifstream in(clip, std::ios::binary);
            const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, earlier) << "the earlier file changed";
        } else {
            EXPECT_FALSE(std::filesystem::exists(clip)) << "an empty file was left";
        }
    }
}

// A JPEG target's profile has no size: each frame brings its own, which the
// labels, the zoom, the progress bar and the pixel inspector take. Its
// frames are recorded as the JPEGs they came as, or as the pixels shown.
TEST_F(RecordTest, AJpegTargetsFramesBringTheirSizeAndAreRecordedAsSentOrAsPixels)
{
    std::string error;
    const std::optional<TargetProfile> camera = findProfile("camera-jpeg", &error);
    ASSERT_TRUE(camera) << error;
    ASSERT_FALSE(camera->sizeFixed());
    logic->chooseTarget({*camera, camera->name, camera->name});
    // Before the first frame there is no size to go by.
    logic->zoomIn();
    logic->zoomToFit();
    EXPECT_EQ(view.pictures, 0);
    EXPECT_EQ(logic->inspectorText(0, 0), "");
    startTarget({makeTestScreen(*camera), 0, {}, *camera});
    openTarget();
    logic->getScreen();
    waitForEnd();
    ASSERT_EQ(view.pictures, 1) << view.status() << " / " << view.lastReason;
    EXPECT_EQ(view.labels.size, "320 x 240");
    EXPECT_EQ(view.labels.zoom, "Zoom 200%");
    EXPECT_EQ(view.shownZoom, 2.0);
    EXPECT_EQ(view.progressPosition, view.range.second) << "the bar full: the frame is whole";
    EXPECT_GT(view.range.second, 1);
    const Rgb c = logic->picture().pixel(10, 20);
    char colour[8];
    std::snprintf(colour, sizeof colour, "%02X%02X%02X", c[0], c[1], c[2]);
    EXPECT_EQ(logic->inspectorText(2 * 10 + 1, 2 * 20 + 1), std::string("x 10, y 20: #") + colour)
        << "a JPEG has no value a pixel: its colour";
    EXPECT_EQ(logic->inspectorText(2 * 320, 0), "") << "right of the frame";

    const struct {
        std::size_t filter;  // the type chosen in the Save As dialog
        const char* codec;   // what ffprobe finds in the file
    } kinds[] = {{0, "mjpeg"}, {1, "rawvideo"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.codec);
        view.filterAnswer = k.filter;
        view.saveRequests.clear();
        const std::string clip = record(std::string("camera-") + k.codec + ".mkv");
        ASSERT_EQ(view.saveRequests.size(), 1u);
        std::vector<std::string> labels;
        for (const FileFilter& f : view.saveRequests[0].filters)
            labels.push_back(f.label);
        EXPECT_EQ(labels, (std::vector<std::string>{text::kRecordJpegFilter, text::kRecordPixelsFilter,
                                                    "All Files (*.*)"}));
        waitForRecorded(3);
        logic->record();
        waitForEnd();
        const std::uint64_t recorded = framesInLabel(view.labels.recording);
        EXPECT_TRUE(view.status().starts_with("Recording saved to " + clip + ": " + frameCount(recorded)))
            << view.status();
        const auto probed = probeFile(clip);
        if (probed.empty())
            continue;
        ASSERT_EQ(probed.count("error"), 0u) << probed.at("error");
        EXPECT_EQ(probed.at("codec_name"), k.codec);
        EXPECT_EQ(probed.at("width"), "320");
        EXPECT_EQ(probed.at("height"), "240");
        EXPECT_EQ(probed.at("nb_read_frames"), std::to_string(recorded));
    }
}

TEST_F(RecordTest, AFileThatCannotBeOpenedStartsNothingAndSaysWhy)
{
    startTarget();
    openTarget();
    const std::string clip = record("no-such-folder/clip.mkv");
    EXPECT_FALSE(logic->recording());
    EXPECT_FALSE(logic->capturing()) << "no live view without its file";
    EXPECT_EQ(view.status(), text::kRecordingNotStarted);
    EXPECT_NE(view.lastReason.find(clip), std::string::npos) << view.lastReason;
    EXPECT_EQ(view.controls, kIdle);
    EXPECT_EQ(view.labels.recording, "");
    EXPECT_EQ(settings.value(kLastSaveFolderKey), "") << "a folder is remembered only once it is recorded to";
}

// The file's size limit of this process (RLIMIT_FSIZE), lowered for as long
// as it lives: a write past it fails with EFBIG, as one on a full disk fails
// with ENOSPC. SIGXFSZ, which would end the process, is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
    bool ok_ = false;
};

TEST_F(RecordTest, AWriteThatFailsEndsTheRecordingAndLiveViewAndSaysWhy)
{
    startTarget();
    openTarget();
    // Room for three whole 640 x 480 frames (900 KiB each) and a part of the fourth.
    const FileSizeLimit limit(3'200'000);
    ASSERT_TRUE(limit.ok()) << "the file size limit cannot be lowered";
    const std::string clip = record("too-large.mkv");
    ASSERT_TRUE(logic->recording()) << view.status() << " / " << view.lastReason;
    // It ends by itself: the stream says why at the next frame.
    ASSERT_TRUE(view.runUntil([this] { return !logic->recording() && !logic->capturing(); })) << view.status();
    const std::uint64_t kept = framesInLabel(view.labels.recording);
    EXPECT_TRUE(view.labels.recording.starts_with("Recorded:\n")) << view.labels.recording;
    EXPECT_EQ(view.status(), fillText(text::kRecordingEnded, frameCount(kept), clip))
        << "the last word on the status line, after the capture's own";
    EXPECT_NE(view.lastReason.find(std::strerror(EFBIG)), std::string::npos) << view.lastReason;
    EXPECT_NE(view.lastReason.find(clip), std::string::npos) << view.lastReason;
    EXPECT_LE(kept, 3u);
    EXPECT_EQ(view.controls, kIdle) << "live view ended with it";
    expectFileHolds(clip, kept);
}

TEST(Recording, AFrameOfAnotherSizeEndsItInWordsAndTheFileKeepsTheFramesBefore)
{
    test::TempFolder folder;
    std::string why;
    const std::string clip = folder.path() + "/sizes.mkv";
    const auto recording = Recording::start(clip, FrameStream::Kind::Pixels, &why);
    ASSERT_TRUE(recording) << why;
    const auto t0 = Recording::Clock::now();
    const RawFrame sent;  // (a recording of pixels keeps only the pictures)
    ASSERT_TRUE(recording->add(Frame(64, 48), sent, t0, &why)) << why;
    ASSERT_TRUE(recording->add(Frame(64, 48), sent, t0 + std::chrono::milliseconds(1500), &why)) << why;
    EXPECT_FALSE(recording->add(Frame(32, 24), sent, t0 + std::chrono::seconds(2), &why));
    EXPECT_EQ(why, fillText(text::kRecordingOtherSize, 32, 24, 64, 48));
    EXPECT_EQ(recording->frames(), 2u);
    EXPECT_EQ(recording->length(), std::chrono::milliseconds(1500)) << "from the first frame to the latest taken";
    ASSERT_TRUE(recording->finish(&why)) << why;
    EXPECT_EQ(recording->frames(), 2u) << "the stream's count once finished";
    EXPECT_FALSE(recording->add(Frame(64, 48), sent, t0 + std::chrono::seconds(3), &why)) << "nothing after the end";
    const auto probed = probeFile(clip);
    if (!probed.empty()) {
        ASSERT_EQ(probed.count("error"), 0u) << probed.at("error");
        EXPECT_EQ(probed.at("nb_read_frames"), "2");
    }
}

TEST(Recording, ItsTimeAndFramesAsTheLabelSaysThem)
{
    using std::chrono::milliseconds;
    const struct {
        milliseconds length;
        const char* text;
    } times[] = {
        {milliseconds(0), "0:00"},
        {milliseconds(999), "0:00"},
        {milliseconds(41'000), "0:41"},
        {milliseconds(59'999), "0:59"},
        {milliseconds(60'000), "1:00"},
        {milliseconds(3'599'000), "59:59"},
        {milliseconds(3'600'000), "1:00:00"},
        {milliseconds(3'723'000), "1:02:03"},
        {milliseconds(36'000'000), "10:00:00"},
    };
    for (const auto& t : times)
        EXPECT_EQ(recordingTime(t.length), t.text) << t.length.count() << " ms";
    EXPECT_EQ(recordingLabel(true, 1, milliseconds(0)), "Recording:\n1 frame\n0:00");
    EXPECT_EQ(recordingLabel(false, 123, milliseconds(41'500)), "Recorded:\n123 frames\n0:41");
}

// A profile file and a named profile of one name are both listed, each
// saying where it comes from.
TEST(TargetItems, AFilesTargetSaysWhichFileBesideANamedOneOfItsName)
{
    test::TempFolder config, elsewhere;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::filesystem::create_directories(config.path() + "/tavrin/profiles");
    const std::string keys = "[target]\nsize = 64x48\nformat = gray8\npalette-request = none\n";
    std::ofstream(config.path() + "/tavrin/profiles/board.ini") << keys;
    const std::string file = elsewhere.path() + "/board.ini";
    std::ofstream(file) << keys;

    std::string error;
    const std::optional<TargetChoice> fromFile = targetFromFile(file, &error);
    ASSERT_TRUE(fromFile) << error;
    std::optional<TargetChoice> extra;
    std::size_t chosen = 0;
    const std::vector<TargetItem> items = targetItems(*fromFile, extra, &chosen);
    std::vector<std::string> texts;
    for (const TargetItem& item : items)
        if (item.label == "board")
            texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"board", "board (file " + file + ")"}));
    ASSERT_LT(chosen, items.size());
    EXPECT_EQ(items[chosen].kind, TargetItem::Kind::Extra) << "the file's target is the one chosen";
    EXPECT_EQ(items.back().text, text::kOpenProfileFile);
    // Chosen again, the named one is read afresh and the file's stays as it was.
    const std::optional<TargetChoice> named = chooseTargetItem(items[0].label == "board" ? items[0] : items[1], extra, &error);
    if (before.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    ASSERT_TRUE(named) << error;
}

TEST(ShownSize, AFrameThatFitsByAWholeFactorALargerOneDownToFit)
{
    const struct {
        int w, h;
        ShownSize want;
    } cases[] = {
        {640, 480, {640, 480, 1.0}},  {320, 240, {640, 480, 2.0}}, {160, 120, {640, 480, 4.0}},
        {100, 100, {400, 400, 4.0}},  {640, 1, {640, 1, 1.0}},     {1280, 960, {640, 480, 0.5}},
        {1920, 480, {640, 160, 1.0 / 3}}, {0, 480, {0, 480, 1.0}},
        // A frame as thin as a line keeps a pixel of it.
        {1, 4096, {1, 480, 480.0 / 4096}}, {4096, 1, {640, 1, 640.0 / 4096}}, {641, 480, {640, 479, 640.0 / 641}},
    };
    for (const auto& c : cases) {
        const ShownSize got = shownSize(c.w, c.h);
        EXPECT_EQ(got.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(got.height, c.want.height) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(got.zoom, c.want.zoom) << c.w << "x" << c.h;
    }
}

TEST(ZoomSteps, WholeFactorsThatFitAndFractionsBelowThem)
{
    const struct {
        int w, h;
        std::vector<double> steps;
    } cases[] = {
        {640, 480, {1.0 / 8, 1.0 / 7, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1}},
        {160, 120, {1.0 / 8, 1.0 / 7, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4}},
        {1280, 960, {1.0 / 8, 1.0 / 7, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2}},  // 1/2 fits
        {1920, 1080, {1.0 / 8, 1.0 / 7, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3}},          // 1/3 fits
        {0, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zoomSteps(c.w, c.h), c.steps) << c.w << "x" << c.h;
}

TEST_F(MainDialogTest, ThePersonChoosesTheZoomAndTheInspectorFollowsIt)
{
    std::string error;
    const std::optional<TargetProfile> camera = findProfile("camera-160x120-gray", &error);
    ASSERT_TRUE(camera) << error;
    TargetOptions options{test::everyByteScreen(*camera), 0, {}, *camera};
    startTarget(options);
    logic->chooseTarget({*camera, camera->name, camera->name});
    openTarget();
    logic->zoomIn();  // before any picture: nothing to zoom
    logic->getScreen();
    waitForEnd();
    EXPECT_EQ(view.shownZoom, 4.0) << "fitted by the largest whole factor";
    const struct {
        void (MainDialog::*press)();
        double zoom;
        const char* label;
    } presses[] = {
        {&MainDialog::zoomIn, 4.0, "Zoom 400%"},    // as large as fits already
        {&MainDialog::zoomOut, 3.0, "Zoom 300%"},   {&MainDialog::zoomOut, 2.0, "Zoom 200%"},
        {&MainDialog::zoomOut, 1.0, "Zoom 100%"},   {&MainDialog::zoomOut, 0.5, "Zoom 50%"},
        {&MainDialog::zoomIn, 1.0, "Zoom 100%"},    {&MainDialog::zoomToFit, 4.0, "Zoom 400%"},
    };
    for (const auto& p : presses) {
        const int before = view.pictures;
        const double was = view.shownZoom;
        (logic.get()->*p.press)();
        EXPECT_EQ(view.shownZoom, p.zoom) << p.label;
        EXPECT_EQ(view.labels.zoom, p.label);
        if (p.zoom != was) {
            EXPECT_EQ(view.pictures, before + 1) << "shown again at once";
        }
    }
    logic->zoomOut();
    logic->zoomOut();  // 2x
    EXPECT_EQ(logic->zoom(), 2.0);
    // The inspector names the frame's own pixel under the pointer at this zoom.
    EXPECT_TRUE(logic->inspectorText(2 * 100 + 1, 2 * 50 + 1).starts_with("x 100, y 50: grey ")) << logic->inspectorText(201, 101);
    // The next frame keeps the choice.
    logic->getScreen();
    waitForEnd();
    EXPECT_EQ(view.shownZoom, 2.0);
}

// The Windows window's settings file.
TEST(SettingsFile, KeepsEachKeyInItsSectionAndLeavesOtherLinesAlone)
{
    test::TempFolder folder;
    const std::string path = folder.path() + "/tavrin/tavrin.conf";
    SettingsFile settings(path);
    EXPECT_EQ(settings.value(kLastPortKey), "") << "no file yet";
    EXPECT_FALSE(settings.contains(kLastPortKey));

    std::string error;
    ASSERT_TRUE(settings.setValue(kLastPortKey, "COM9", &error)) << error;
    ASSERT_TRUE(settings.setValue(kLastSaveFolderKey, "C:/Users/Zoë/Pictures", &error)) << error;
    ASSERT_TRUE(settings.setValue(kLastPortKey, "\\\\.\\COM10", &error)) << error;
    ASSERT_TRUE(settings.setValue("plain", "x = y", &error)) << error;
    EXPECT_EQ(settings.value(kLastPortKey), "\\\\.\\COM10");
    EXPECT_EQ(settings.value(kLastSaveFolderKey), "C:/Users/Zoë/Pictures");
    EXPECT_EQ(settings.value("plain"), "x = y");
    EXPECT_TRUE(settings.contains(kLastPortKey));

    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[ports]\nlastOpened=\\\\.\\COM10\n\n[Save]\nLastFolder=C:/Users/Zoë/Pictures\n\n"
                    "[General]\nplain=x = y\n");

    // A file written by hand, with CR LF line ends, comments and a key of
    // another program's: read, and kept as it was.
    {
        std::ofstream out(path, std::ios::binary);
        out << "; mine\r\n[ports]\r\nlastOpened = COM3 \r\nspeed=9600\r\n[other]\r\nlastOpened=nope\r\n";
    }
    EXPECT_EQ(settings.value(kLastPortKey), "COM3");
    ASSERT_TRUE(settings.setValue(kLastTargetKey, "lcd-320x240-rgb565", &error)) << error;
    ASSERT_TRUE(settings.setValue(kLastPortKey, "COM4", &error)) << error;
    EXPECT_EQ(settings.value(kLastPortKey), "COM4");
    EXPECT_EQ(settings.value("other/lastOpened"), "nope");
    EXPECT_EQ(settings.value("ports/speed"), "9600");
    EXPECT_EQ(settings.value(kLastTargetKey), "lcd-320x240-rgb565");

    // A byte order mark, as old editors write first, hides nothing.
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF[ports]\nlastOpened=COM5\n";
    }
    EXPECT_EQ(settings.value(kLastPortKey), "COM5");
    ASSERT_TRUE(settings.setValue(kLastPortKey, "COM4", &error)) << error;
    EXPECT_EQ(settings.value(kLastPortKey), "COM4");

    // What would break the file's lines is refused, and the file kept.
    EXPECT_FALSE(settings.setValue(kLastPortKey, "COM1\n[ports]\nlastOpened=evil", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(settings.value(kLastPortKey), "COM4");

    // A file far larger than settings are is not cut down to what was read of it.
    const std::string huge = folder.path() + "/huge.conf";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "[ports]\nlastOpened=COM2\n" << std::string(2 << 20, '#') << "\n";
    }
    SettingsFile large(huge);
    EXPECT_FALSE(large.setValue(kLastPortKey, "COM1", &error));
    EXPECT_GT(std::filesystem::file_size(huge), std::uintmax_t(2 << 20)) << "left as it was";

    // A file that cannot be written says why.
    SettingsFile nowhere(path + "/inside-a-file.conf");
    EXPECT_FALSE(nowhere.setValue(kLastPortKey, "COM1", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavrin
