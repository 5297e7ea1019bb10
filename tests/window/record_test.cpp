// Recording live view in the Linux window: Record asks for a file, the
// frames and their time are counted on the label beside it while live view
// runs, and the file, read back by ffprobe and ffmpeg, holds the frames the
// label counted. Stop Recording, Esc and Quit each finish the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>

#include <cstring>
#include <functional>

#include "dialog/texts.h"
#include "link/profile_file.h"
#include "main_window_fixture.h"
#include "support/video_tools.h"

namespace tavrin {
namespace {

using test::MainWindowTest;

class RecordWindowTest : public MainWindowTest {
protected:
    QPushButton* record() const { return button(IDC_RECORD); }
    QString recordingLabel() const { return label(IDC_RECORDING)->text(); }
    // The frames the label counts: "Recording:\n12 frames\n0:01" gives 12;
    // -1 for a text of another form.
    int framesOnLabel(const QString& first) const
    {
        static const QRegularExpression form("^([A-Za-z]+):\\n([0-9]+) frames?\\n[0-9]+:[0-9][0-9]$");
        const QRegularExpressionMatch m = form.match(recordingLabel());
        if (!m.hasMatch() || m.captured(1) + ":" != first)
            return -1;
        return m.captured(2).toInt();
    }
    // Presses Record and answers its Save As dialog with `clip`, of the type
    // `filter` (empty: the one proposed).
    void startRecording(const QString& clip, const QString& filter = {})
    {
        answerer.expect([clip, filter](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr) << "expected the Save As dialog, got " << w->metaObject()->className();
            EXPECT_EQ(fd->windowTitle(), text::kRecordTitle);
            EXPECT_EQ(fd->defaultSuffix(), "mkv");
            auto* field = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(field, nullptr);
            EXPECT_TRUE(QRegularExpression("^tavrin-[0-9]{8}-[0-9]{6}\\.mkv$").match(field->text()).hasMatch())
                << "the name proposed: " << field->text().toStdString();
            if (!filter.isEmpty())
                fd->selectNameFilter(filter);
            test::typeFileName(fd, clip);
            QMetaObject::invokeMethod(fd, "accept");
        });
        const int answered = answerer.answered();
        click(IDC_RECORD);
        ASSERT_EQ(answerer.answered(), answered + 1);
        ASSERT_TRUE(dlg.IsRecording()) << status()->text().toStdString();
        EXPECT_EQ(record()->text(), text::kStopRecording);
        EXPECT_TRUE(record()->isEnabled());
    }
    // Waits until `n` frames are recorded; the label counts each as it comes.
    void waitForRecorded(int n)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.FramesRecorded() >= std::uint64_t(n) || !dlg.IsRecording(); },
                                    test::kCaptureEndsWithinMs));
        ASSERT_TRUE(dlg.IsRecording()) << status()->text().toStdString();
        EXPECT_EQ(framesOnLabel("Recording:"), int(dlg.FramesRecorded())) << recordingLabel().toStdString();
    }
    // After the recording: the label's count, the button back to Record.
    int recordedFrames()
    {
        EXPECT_FALSE(dlg.IsRecording());
        EXPECT_EQ(record()->text(), text::kRecord);
        const int frames = framesOnLabel("Recorded:");
        EXPECT_GE(frames, 3) << recordingLabel().toStdString();
        return frames;
    }
    // The file holds `frames` frames of the target's screen, as ffprobe and
    // ffmpeg read it.
    void expectFileHolds(const QString& clip, int frames)
    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << clip.toStdString();
        const QByteArray bytes = file.readAll();
        if (*test::kFfprobe.path == '\0') {
            GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg): the file is not read back";
        }
        const auto probed = test::probeStream(bytes);
        ASSERT_EQ(probed.count("error"), 0u) << probed.at("error");
        EXPECT_EQ(probed.at("nb_read_frames"), std::to_string(frames)) << "the frames the label showed";
        EXPECT_EQ(probed.at("width"), "640");
        EXPECT_EQ(probed.at("height"), "480");
        const test::ToolRun decoded = test::decodeRgb(bytes);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
        const Frame want = test::expectedImage(served);
        ASSERT_EQ(std::size_t(decoded.out.size()), want.rgb.size() * std::size_t(frames));
        EXPECT_EQ(0, std::memcmp(decoded.out.constData(), want.rgb.data(), want.rgb.size())) << "the first frame";
        EXPECT_EQ(0, std::memcmp(decoded.out.constData() + decoded.out.size() - want.rgb.size(), want.rgb.data(),
                                 want.rgb.size()))
            << "the last frame";
    }

    QTemporaryDir dir;
};

TEST_F(RecordWindowTest, RecordDuringLiveViewWritesTheFramesTheLabelCounted)
{
    startTarget();
    openTarget();
    activate();
    EXPECT_EQ(record()->text(), text::kRecord);
    EXPECT_TRUE(recordingLabel().isEmpty());
    click(IDC_LIVE);
    ASSERT_TRUE(QTest::qWaitFor([this] { return dlg.FramesShown() >= 1; }, test::kCaptureEndsWithinMs));
    const QString clip = dir.filePath("live.mkv");
    startRecording(clip);
    EXPECT_FALSE(button(IDC_GET_VGA_SCREEN)->isEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(IDC_TARGET_COMBO)->isEnabled()) << "one target, one size, while it records";
    waitForRecorded(5);

    click(IDC_RECORD);  // Stop Recording
    const int frames = recordedFrames();
    EXPECT_TRUE(status()->text().startsWith(QString("Recording saved to %1: %2 frames, 0:").arg(clip).arg(frames)))
        << status()->text().toStdString();
    EXPECT_TRUE(dlg.IsCapturing()) << "live view, running before Record, goes on";
    EXPECT_TRUE(button(IDC_LIVE)->isChecked());
    EXPECT_EQ(dlg.focusWidget(), record());
    click(IDC_STOP);
    waitForCaptureEnd();
    EXPECT_EQ(framesOnLabel("Recorded:"), frames) << "the label keeps the recording's count";
    EXPECT_EQ(test::lastSaveFolder(), dir.path()) << "the next recording is offered there";
    expectFileHolds(clip, frames);
}

TEST_F(RecordWindowTest, RecordStartsLiveViewAndEscEndsBothFinishingTheFile)
{
    startTarget();
    openTarget();
    activate();
    const QString clip = dir.filePath("esc.mkv");
    startRecording(clip);
    EXPECT_TRUE(dlg.IsCapturing()) << "Record started live view";
    EXPECT_TRUE(button(IDC_LIVE)->isChecked());
    waitForRecorded(3);
    activate();  // the Save As dialog had the focus
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    waitForCaptureEnd();
    const int frames = recordedFrames();
    EXPECT_TRUE(dlg.isVisible()) << "Esc ended the recording, not the window";
    EXPECT_FALSE(button(IDC_LIVE)->isChecked());
    EXPECT_TRUE(status()->text().startsWith(QString("Recording saved to %1: ").arg(clip)))
        << status()->text().toStdString();
    expectFileHolds(clip, frames);
}

// A JPEG target's frames are kept as the JPEGs they came as, or as the
// pixels shown: the type chosen in the Save As dialog says which.
TEST_F(RecordWindowTest, AJpegTargetIsRecordedAsTheTypeChosenSays)
{
    std::string error;
    const std::optional<TargetProfile> camera = findProfile("camera-jpeg", &error);
    ASSERT_TRUE(camera) << error;
    dlg.ChooseTarget({*camera, camera->name, camera->name});
    startTarget({makeTestScreen(*camera), 0, {}, *camera});
    openTarget();
    const struct {
        const char* filter;
        const char* codec;  // what ffprobe finds in the file
    } kinds[] = {{text::kRecordJpegFilter, "mjpeg"}, {text::kRecordPixelsFilter, "rawvideo"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.codec);
        const QString clip = dir.filePath(QString("camera-%1.mkv").arg(k.codec));
        startRecording(clip, k.filter);
        waitForRecorded(3);
        EXPECT_EQ(label(IDC_FRAME_SIZE)->text(), "320 x 240") << "the frame's own size";
        click(IDC_RECORD);
        waitForCaptureEnd();
        const int frames = recordedFrames();
        if (*test::kFfprobe.path == '\0')
            continue;
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto probed = test::probeStream(file.readAll());
        ASSERT_EQ(probed.count("error"), 0u) << probed.at("error");
        EXPECT_EQ(probed.at("codec_name"), k.codec);
        EXPECT_EQ(probed.at("width"), "320");
        EXPECT_EQ(probed.at("nb_read_frames"), std::to_string(frames));
    }
}

TEST_F(RecordWindowTest, QuitDuringARecordingFinishesTheFile)
{
    startTarget();
    openTarget();
    const QString clip = dir.filePath("quit.mkv");
    startRecording(clip);
    waitForRecorded(3);
    click(IDOK);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsCapturing());
    expectFileHolds(clip, recordedFrames());
}

}  // namespace
}  // namespace tavrin
