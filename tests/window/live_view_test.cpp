// Live view: capture after capture, each frame shown as it completes, the
// frame rate beside it, until it is released, an error, or the port closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include <functional>
#include <set>

#include "capture/texts.h"
#include "link/texts.h"
#include "main_window_fixture.h"
#include "res/images.h"

namespace tavrin {
namespace {

using test::MainWindowTest;

// Runs the window's Live button against a simulated target and checks the picture, rate, buttons
// and status line while frames arrive and after they end. The tests first show a different
// picture, then call startLive() and waitForFrames(), end the stream in their own way, and look at
// the window. A timer polls the screen label's pixmap key and counts changes in framesShown, which
// waitForFrames() waits on. The final comparisons use served, so it must describe the target that
// is open.
class LiveViewTest : public MainWindowTest {
protected:
    // Shows a picture of another screen first, from a target of its own, so
    // live view's first frame has something to replace.
    void showAnEarlierPicture()
    {
        startTarget({makeTestScreen(), 0, {}});
        openTarget();
        getScreen();
        earlier = dlg.m_image;
        ASSERT_FALSE(earlier.isNull());
        click(IDC_CLOSE_COM_PORT);
        // Without arguments the target sends everyByteScreen() instead of makeTestScreen(), and
        // served changes with it.
        startTarget();
        openTarget();
        // If the two pictures were equal, a live view that never drew anything would still pass
        // the later comparisons.
        ASSERT_FALSE(test::samePicture(test::expectedImage(served), earlier));
    }
    void SetUp() override
    {
        MainWindowTest::SetUp();
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // A newly set pixmap brings a new key even when its pixels are the same. Two pictures
            // set between two ticks count as one.
            const qint64 key = label(IDC_SCREEN)->pixmap().cacheKey();
            if (key != lastKey) {
                lastKey = key;
                ++framesShown;
            }
        });
    }
    // Starts live view and counts the pictures the window shows.
    void startLive()
    {
        // Taken before the click, so the picture already on the label is not counted as a live
        // frame.
        lastKey = label(IDC_SCREEN)->pixmap().cacheKey();
        watch.start(1);
        click(IDC_LIVE);
        ASSERT_TRUE(dlg.IsCapturing());
    }
    void waitForFrames(int n)
    {
        // Also returns when the capture ends early, so a broken stream fails on the next line with
        // its status text instead of after the full 60 seconds.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return framesShown >= n || !dlg.IsCapturing(); }, test::kCaptureEndsWithinMs));
        ASSERT_TRUE(dlg.IsCapturing()) << status()->text().toStdString();
    }
    QPushButton* live() const { return button(IDC_LIVE); }
    QLabel* frameRate() const { return label(IDC_FRAME_RATE); }

    Frame earlier;
    QTimer watch;
    qint64 lastKey = 0;
    int framesShown = 0;
};

TEST_F(LiveViewTest, FramesReplaceEachOtherWithTheRateShownUntilLiveViewIsStopped)
{
    showAnEarlierPicture();
    // Esc goes to the focus widget, and the focus is checked after each stop; both need an active
    // window.
    activate();
    const struct {
        const char* how;
        std::function<void()> stop;
    } cases[] = {
        {"Live released", [this] { click(IDC_LIVE); }},
        {"Stop", [this] { click(IDC_STOP); }},
        {"Esc", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Without the reset, the three frames of the first case would already satisfy
        // waitForFrames(3) in the second.
        framesShown = 0;
        const std::size_t servedBefore = target->screensServed();
        startLive();
        EXPECT_TRUE(live()->isChecked());
        EXPECT_TRUE(live()->isEnabled());
        EXPECT_TRUE(button(IDC_STOP)->isEnabled());
        EXPECT_TRUE(button(IDC_CLOSE_COM_PORT)->isEnabled()) << "closing the port ends live view";
        EXPECT_FALSE(button(IDC_GET_VGA_SCREEN)->isEnabled());
        EXPECT_FALSE(button(IDC_OPEN_COM_PORT)->isEnabled());

        waitForFrames(3);
        EXPECT_GE(target->screensServed() - servedBefore, 3u);
        EXPECT_TRUE(test::samePicture(dlg.m_image, test::expectedImage(served)));
        EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d frames/s$").match(frameRate()->text()).hasMatch())
            << frameRate()->text().toStdString();

        c.stop();
        waitForCaptureEnd();
        watch.stop();
        EXPECT_FALSE(live()->isChecked());
        // The stop may fall between two frames or inside one, so both endings are right; the bar's
        // value below follows from which it was.
        EXPECT_TRUE(status()->text() == text::kCaptureComplete ||
                    status()->text().startsWith("Capture stopped: interrupted after"))
            << status()->text().toStdString();
        EXPECT_TRUE(test::samePicture(dlg.m_image, test::expectedImage(served))) << "the last frame stays";
        EXPECT_TRUE(test::samePicture(test::imageOf(label(IDC_SCREEN)->pixmap()), dlg.m_image));
        EXPECT_TRUE(frameRate()->text().isEmpty()) << "no rate once live view has ended";
        EXPECT_EQ(progress()->value(), status()->text() == text::kCaptureComplete ? 479 : 0)
            << "the bar full after a whole frame, empty after one that stopped";
        EXPECT_TRUE(button(IDC_GET_VGA_SCREEN)->isEnabled());
        EXPECT_FALSE(button(IDC_STOP)->isEnabled());
        EXPECT_EQ(dlg.focusWidget(), live()) << "the focus is back on Live";
    }
}

TEST_F(LiveViewTest, AnErrorEndsLiveViewAndKeepsTheLastGoodFrame)
{
    showAnEarlierPicture();
    startLive();
    waitForFrames(2);
    target.reset();  // the target goes away mid-stream
    waitForCaptureEnd();
    EXPECT_TRUE(status()->text().startsWith("Capture stopped: the port hung up")) << status()->text().toStdString();
    // The port is gone: the cross says so, the status line says why.
    EXPECT_TRUE(test::samePicture(test::imageOf(label(IDC_PORT_STATE)->pixmap()), test::imageOf(loadBitmap(IDB_PORT_CLOSED))));
    EXPECT_FALSE(dlg.m_link.m_bPortReady);
    EXPECT_FALSE(live()->isChecked());
    // The frame that was cut off must not replace the last whole one.
    EXPECT_TRUE(test::samePicture(dlg.m_image, test::expectedImage(served)));
    EXPECT_TRUE(test::samePicture(test::imageOf(label(IDC_SCREEN)->pixmap()), dlg.m_image));
    EXPECT_TRUE(button(IDC_GET_VGA_SCREEN)->isEnabled());
}

TEST_F(LiveViewTest, ClosingThePortEndsLiveView)
{
    showAnEarlierPicture();
    startLive();
    waitForFrames(1);
    statuses.clear();
    click(IDC_CLOSE_COM_PORT);
    // Checked without waitForCaptureEnd(): the click itself may return only after the capture has
    // ended.
    EXPECT_FALSE(dlg.IsCapturing()) << "Close waits for the capture's end";
    EXPECT_FALSE(dlg.m_link.m_bPortReady);
    EXPECT_FALSE(live()->isChecked());
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.back(), text::kPortClosed);
    EXPECT_TRUE(test::samePicture(test::imageOf(label(IDC_PORT_STATE)->pixmap()), test::imageOf(loadBitmap(IDB_PORT_CLOSED))));
    EXPECT_TRUE(test::samePicture(dlg.m_image, test::expectedImage(served)));

    // With the port closed, Live says so as Get VGA Screen does, and stays up.
    answerer.expect(test::pressOkOn(text::kOpenPortFirst, &dlg));
    // Live is checkable, so the click presses it down, and the refusal has to release it again.
    click(IDC_LIVE);
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_FALSE(live()->isChecked());
    EXPECT_FALSE(dlg.IsCapturing());
}

}  // namespace
}  // namespace tavrin
