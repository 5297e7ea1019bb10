// Captures off the window's thread: the window keeps turning during one,
// shows what a capture on its own thread showed, step for step, and can be
// stopped, quit or closed, or ended by a signal, with the port given back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "capture/texts.h"
#include "link/com_connection.h"
#include "link/texts.h"
#include "main_window_fixture.h"
#include "serial/signal_guard.h"
#include "support/recording_feedback.h"
#include "winframe/controls.h"

namespace tavrin {
namespace {

using test::MainWindowTest;

// Every feedback call in the order it came, for a capture run the old way:
// synchronously, on this thread.
class CallLog final : public StatusLine, public ProgressIndicator, public ScreenDisplay, public MessageSink {
public:
    void setRange(int lower, int upper) override
    {
        calls.push_back([=](Sink& s) { s.bar.SetRange(lower, upper); });
    }
    void setStep(int step) override
    {
        calls.push_back([=](Sink& s) { s.bar.SetStep(step); });
    }
    void stepIt() override
    {
        calls.push_back([](Sink& s) { s.bar.StepIt(); });
    }
    void showScreen(const Frame&) override {}
    void showMessage(const std::string& text) override { ADD_FAILURE() << "message: " << text; }
    // As the window frames a capture: the bar set empty for its rows before
    // it, and full (whole) or empty (stopped) after it.
    void framedAsTheWindowFramesIt(int upper, bool whole)
    {
        calls.insert(calls.begin(), {[=](Sink& s) { s.bar.SetRange(0, upper); }, [](Sink& s) { s.bar.SetPos(0); }});
        calls.push_back([=](Sink& s) { s.bar.SetPos(whole ? upper : 0); });
    }

    // Plays the calls on a status line and a progress bar like the window's,
    // recording what they show as the window test records it.
    QStringList replay(int barLower, int barUpper, int barValue) const
    {
        QLineEdit line;
        QProgressBar progress;
        progress.setRange(barLower, barUpper);
        progress.setValue(barValue);
        Sink sink;
        sink.bar.Attach(&progress);
        QStringList shown;
        QObject::connect(&line, &QLineEdit::textChanged, [&](const QString& t) { shown << "status: " + t; });
        QObject::connect(&progress, &QProgressBar::valueChanged, [&](int v) { shown << QString("bar: %1").arg(v); });
        for (const auto& call : calls) {
            call(sink);
            if (!sink.status.isNull()) {
                line.setText(sink.status);
                sink.status.clear();
            }
        }
        return shown;
    }

protected:
    void showStatus(const std::string& text, const std::string&) override
    {
        calls.push_back([text = QString::fromStdString(text)](Sink& s) { s.status = text; });
    }

private:
    struct Sink {
        CProgressCtrl bar;
        QString status;
    };
    std::vector<std::function<void(Sink&)>> calls;
};

// What the window showed, in one list, in the order it showed it.
class ShownLog {
public:
    ShownLog(QLineEdit* status, QProgressBar* bar)
    {
        QObject::connect(status, &QLineEdit::textChanged, &guard_,
                         [this](const QString& t) { shown << "status: " + t; });
        QObject::connect(bar, &QProgressBar::valueChanged, &guard_,
                         [this](int v) { shown << QString("bar: %1").arg(v); });
    }
    QStringList shown;

private:
    QObject guard_;
};

class CaptureThreadTest : public MainWindowTest {
protected:
    // A capture from the target the old way, through a connection of its own.
    QStringList shownTheOldWay(const CaptureOptions& options)
    {
        test::RecordingFeedback unused;
        CallLog log;
        CComConnection link(unused, unused);
        link.Open(target->devicePath());
        EXPECT_TRUE(test::portOpen(link, *target, unused.lastStatus()));
        Frame image;
        TransferCounts counts;
        const bool whole = captureScreen(link, image, counts, {log, log, log, log}, options) == CaptureOutcome::Complete;
        link.Close();
        log.framedAsTheWindowFramesIt(options.profile.height - 1, whole);
        return log.replay(progress()->minimum(), progress()->maximum(), progress()->value());
    }
    std::vector<QWidget*> greyedDuringACapture() const
    {
        return {button(IDC_OPEN_COM_PORT),
                button(IDC_CLOSE_COM_PORT),
                button(IDC_GET_VGA_SCREEN),
                button(IDC_SAVE_SCREEN),
                combo(),
                button(IDC_LIVE)};
    }
    void expectIdleControls()
    {
        for (QWidget* w : greyedDuringACapture()) {
            EXPECT_TRUE(w->isEnabled()) << w->property("controlId").toInt();
        }
        EXPECT_FALSE(button(IDC_STOP)->isEnabled());
        EXPECT_TRUE(button(IDC_STOP)->isVisible());
    }
};

TEST_F(CaptureThreadTest, TheWindowTurnsDuringACaptureAndShowsWhatACaptureOnItsThreadShowed)
{
    TargetFaults silent;
    silent.silent = true;
    const struct {
        const char* target;
        TargetOptions options;
    } cases[] = {
        {"paced at 3,000,000 baud", {test::everyByteScreen(), 3000000, {}}},
        {"silent", {test::everyByteScreen(), 0, silent}},
    };
    activate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        startTarget(c.options);
        // Long enough, on a busy machine, for the window to show it turns
        // while it waits on the silent line.
        dlg.m_captureOptions.silenceLimit = std::chrono::seconds(5);
        const QStringList expected = shownTheOldWay(dlg.m_captureOptions);
        ASSERT_GE(expected.size(), 2);
        openTarget();

        int ticks = 0, paints = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            label(IDC_PORT_STATE)->update();
        });
        struct PaintCounter : QObject {
            int* count;
            bool eventFilter(QObject*, QEvent* e) override
            {
                *count += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        counter.count = &paints;
        label(IDC_PORT_STATE)->installEventFilter(&counter);
        ticker.start(10);

        ShownLog log(status(), progress());
        click(IDC_GET_VGA_SCREEN);
        ASSERT_TRUE(dlg.IsCapturing()) << "the click returns while the capture runs";
        for (QWidget* w : greyedDuringACapture()) {
            EXPECT_FALSE(w->isEnabled()) << w->property("controlId").toInt();
        }
        EXPECT_TRUE(button(IDC_STOP)->isEnabled());

        // Timers fire and the window repaints while the port is read; the
        // system menu and the About box open and close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (ticks >= 5 && paints >= 3) || !dlg.IsCapturing(); }, 30000));
        EXPECT_TRUE(dlg.IsCapturing()) << "the capture ended before the window turned";
        answerer.expect([this](QWidget* w) {
            EXPECT_EQ(w, dlg.GetSystemMenu(false)->menu());
            EXPECT_TRUE(dlg.IsCapturing());
            w->close();
        });
        dlg.ShowSystemMenu(dlg.mapToGlobal(QPoint(0, 0)), false);
        answerer.expect([this](QWidget* w) {
            EXPECT_TRUE(dlg.IsCapturing()) << "the About box waits for no capture";
            w->close();
        });
        dlg.OnSysCommand(IDM_ABOUTBOX, 0);

        waitForCaptureEnd();
        ticker.stop();
        EXPECT_EQ(log.shown, expected);
        expectIdleControls();
        // The window's focus: the About box may have left it inactive.
        EXPECT_EQ(dlg.focusWidget(), button(IDC_GET_VGA_SCREEN)) << "the focus is back where it was";
        click(IDC_CLOSE_COM_PORT);
    }
    EXPECT_EQ(answerer.answered(), 4);
}

TEST_F(CaptureThreadTest, StopAndEscEndTheCaptureAndKeepTheEarlierPicture)
{
    startTarget({test::everyByteScreen(), 3000000, {}});
    openTarget();
    getScreen();
    const Frame earlier = dlg.m_image;
    ASSERT_TRUE(test::samePicture(earlier, test::expectedImage(served)));

    activate();
    // Stop must come first however busy the machine, not the silence limit.
    dlg.m_captureOptions.silenceLimit = std::chrono::seconds(60);
    TargetFaults silent;
    silent.silent = true;
    const struct {
        const char* how;
        bool esc;
        bool silentTarget;
    } cases[] = {
        {"Stop, mid-screen", false, false},
        {"Esc, mid-screen", true, false},
        {"Stop, waiting for a silent target", false, true},
        {"Esc, waiting for a silent target", true, true},
    };
    bool onSilentTarget = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.silentTarget && !onSilentTarget) {
            // The target was still sending the rest of the stopped answer:
            // none of it may be taken for the next one.
            getScreen();
            EXPECT_EQ(status()->text(), text::kCaptureComplete);
            EXPECT_TRUE(test::samePicture(dlg.m_image, earlier));
            click(IDC_CLOSE_COM_PORT);
            startTarget({test::everyByteScreen(), 0, silent});
            openTarget();
            onSilentTarget = true;
        }
        click(IDC_GET_VGA_SCREEN);
        ASSERT_TRUE(dlg.IsCapturing());
        if (c.silentTarget) {
            QTest::qWait(200);  // the request is out; nothing comes back
        } else {
            ASSERT_TRUE(QTest::qWaitFor([this] { return progress()->value() >= 100; }, 30000));
        }

        if (c.esc) {
            // To whatever has the focus now that Get VGA Screen is greyed.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Escape);
        } else {
            click(IDC_STOP);
        }
        waitForCaptureEnd();
        EXPECT_TRUE(status()->text().startsWith("Capture stopped: interrupted after "))
            << status()->text().toStdString();
        EXPECT_TRUE(status()->text().endsWith("The earlier picture is kept.")) << status()->text().toStdString();
        EXPECT_TRUE(dlg.isVisible()) << "Esc stops the capture, not the program";
        EXPECT_TRUE(test::samePicture(dlg.m_image, earlier));
        EXPECT_TRUE(test::samePicture(test::imageOf(label(IDC_SCREEN)->pixmap()), earlier));
        expectIdleControls();
        EXPECT_EQ(QApplication::focusWidget(), button(IDC_GET_VGA_SCREEN));
        EXPECT_TRUE(test::portOpen(dlg.m_link, *target, status()->text().toStdString())) << "the port stays open";
    }

    // A capture after a stop runs as any other.
    click(IDC_CLOSE_COM_PORT);
    startTarget({test::everyByteScreen(), 0, {}});
    openTarget();
    getScreen();
    EXPECT_EQ(status()->text(), text::kCaptureComplete);
}

// Enter during a capture ends nothing: not where the focus went when Get VGA
// Screen was greyed (the status line, where Enter would press the default
// button Quit), not with the keypad's Enter, not on Quit itself. Afterwards
// the focus is back on Get VGA Screen.
TEST_F(CaptureThreadTest, EnterDuringACaptureNeverEndsTheProgram)
{
    TargetFaults silent;
    silent.silent = true;
    startTarget({test::everyByteScreen(), 0, silent});
    openTarget();
    activate();
    // The capture runs until stopped, however busy the machine.
    dlg.m_captureOptions.silenceLimit = std::chrono::seconds(60);
    const struct {
        const char* how;
        int focusOn;  // 0: wherever the focus went
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Enter where the focus went", 0, Qt::Key_Return, Qt::NoModifier},
        {"the keypad's Enter where the focus went", 0, Qt::Key_Enter, Qt::KeypadModifier},
        {"Enter in the status line", IDC_STATUS, Qt::Key_Return, Qt::NoModifier},
        {"Enter on Quit", IDOK, Qt::Key_Return, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QPushButton* get = button(IDC_GET_VGA_SCREEN);
        get->setFocus();
        QTest::keyClick(get, Qt::Key_Return);
        ASSERT_TRUE(dlg.IsCapturing()) << "Enter on Get VGA Screen starts a capture";
        if (c.focusOn)
            dlg.GetDlgItem(c.focusOn)->setFocus();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, c.key, c.modifiers);
        QTest::qWait(50);
        EXPECT_TRUE(dlg.isVisible()) << "the program goes on";
        EXPECT_NE(dlg.result(), IDOK);
        EXPECT_TRUE(dlg.IsCapturing()) << "and so does the capture";

        click(IDC_STOP);
        waitForCaptureEnd();
        EXPECT_EQ(QApplication::focusWidget(), get) << "the focus is back where it was";
        if (!dlg.isVisible())
            dlg.show();
    }
    // With no capture under way, Enter in the status line is Quit, as it always was.
    status()->setFocus();
    QTest::keyClick(status(), Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
}

// The line settings that matter, as another holder of the port sees them.
::testing::AssertionResult sameSettings(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return ::testing::AssertionFailure() << "flags differ";
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b))
        return ::testing::AssertionFailure() << "speeds differ";
    if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0)
        return ::testing::AssertionFailure() << "control characters differ";
    return ::testing::AssertionSuccess();
}

// The whole modal run, ended half-way through a capture each way the
// program can end; the port keeps another holder, which sees its settings.
TEST(CaptureThreadModal, QuitTheCloseBoxOrASignalStopTheCaptureEndTheDialogAndGiveThePortBack)
{
    // A signal that comes while a popup menu is open ends the program as
    // well: the menu closes, it does not wait to be dismissed.
    const auto signalInMenu = [](CTavrinDlg& d, test::ModalAnswerer& answerer, CMenu* menu) {
        answerer.expect([](QWidget*) { std::raise(SIGTERM); });
        menu->Popup(d.mapToGlobal(QPoint(20, 20)), true);
    };
    const struct {
        const char* how;
        std::function<void(CTavrinDlg&, test::ModalAnswerer&)> act;
        int result;
    } cases[] = {
        {"Quit", [](CTavrinDlg& d, auto&) { qobject_cast<QPushButton*>(d.GetDlgItem(IDOK))->click(); }, IDOK},
        {"close box", [](CTavrinDlg& d, auto&) { d.close(); }, IDCANCEL},
        {"Close in the system menu", [](CTavrinDlg& d, auto&) { d.OnSysCommand(SC_CLOSE, 0); }, IDCANCEL},
        {"SIGTERM", [](CTavrinDlg&, auto&) { std::raise(SIGTERM); }, IDCANCEL},
        {"SIGTERM in the system menu",
         [&](CTavrinDlg& d, test::ModalAnswerer& a) { signalInMenu(d, a, d.GetSystemMenu(false)); }, IDCANCEL},
        {"SIGTERM in the picture's menu",
         [&](CTavrinDlg& d, test::ModalAnswerer& a) { signalInMenu(d, a, d.GetScreenMenu()); }, IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        SimulatedTarget target({test::everyByteScreen(), 3000000, {}});
        ASSERT_TRUE(test::targetMade(target));
        target.start();
        const int holder = ::open(target.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0) << std::strerror(errno);
        termios before{}, during{}, after{};
        ASSERT_EQ(::tcgetattr(holder, &before), 0);
        {
            SignalGuard guard;
            CTavrinDlg dlg;
            theApp.m_pMainWnd = &dlg;
            test::ModalAnswerer answerer;
            answerer.ignore(&dlg);
            dlg.m_strPreselectedPort = QString::fromStdString(target.devicePath());
            const auto onSignal = EndDialogOnSignal(guard, dlg);
            QTimer::singleShot(0, &dlg, [&] {
                qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_OPEN_COM_PORT))->click();
                qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_GET_VGA_SCREEN))->click();
            });
            bool acted = false, capturingThen = false;
            QTimer halfWay;
            QObject::connect(&halfWay, &QTimer::timeout, [&] {
                auto* bar = qobject_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS));
                if (acted || bar->value() < 100)
                    return;
                acted = true;
                capturingThen = dlg.IsCapturing();
                ::tcgetattr(holder, &during);
                c.act(dlg, answerer);
            });
            halfWay.start(5);
            EXPECT_EQ(dlg.DoModal(), c.result);
            halfWay.stop();
            EXPECT_TRUE(acted);
            EXPECT_TRUE(capturingThen);
            EXPECT_FALSE(dlg.IsCapturing()) << "the capture has ended with the dialog";
            const QString status = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_STATUS))->text();
            EXPECT_TRUE(status.startsWith("Capture stopped: interrupted after ")) << status.toStdString();
            EXPECT_EQ(answerer.unexpected(), 0);
            theApp.m_pMainWnd = nullptr;
        }
        EXPECT_EQ(cfgetispeed(&during), B3000000) << "the window had put its own settings on the port";
        ASSERT_EQ(::tcgetattr(holder, &after), 0);
        EXPECT_TRUE(sameSettings(after, before));
        ::close(holder);
    }
}

}  // namespace
}  // namespace tavrin
