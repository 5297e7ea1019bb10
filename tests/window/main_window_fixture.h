// The main window, created and shown, with its controls at hand and a
// simulated target to open; what the status line and the progress bar
// showed is recorded as it happens.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "app/frame_image.h"
#include "app/tavrin.h"
#include "app/tavrindlg.h"
#include "app/window_settings.h"
#include "dialog/screen_files.h"
#include "modal_answerer.h"
#include "res/resource.h"
#include "support/frames.h"
#include "support/readiness.h"
#include "tools/target/simulated_target.h"
#include "winframe/win_app.h"

namespace tavrin::test {

// What a label shows, as a frame.
inline Frame imageOf(const QPixmap& p)
{
    return toFrame(p.toImage());
}

// The window's save folder and quick-save names, as the window finds them.
inline QString lastSaveFolder()
{
    return qs(tavrin::lastSaveFolder(QtSettingsStore(), picturesOrHomeFolder()));
}
inline void rememberSaveFolder(const QString& folder)
{
    QtSettingsStore settings;
    tavrin::rememberSaveFolder(settings, folder.toStdString());
}
inline QString quickSaveFileName(CaptureTime captured)
{
    return qs(tavrin::quickSaveFileName(captured));
}

// Types `path` into a file dialog's name field, as a person would.
// (QFileDialog::selectFile leaves the field alone while it has the keyboard
// focus, which a shown dialog gives it sooner or later.)
inline void typeFileName(QFileDialog* dialog, const QString& path)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr) << "the file dialog has no name field";
    field->setText(path);
}

// Expects a message box with `text`, checks how it looks, and presses OK.
inline ModalAnswerer::Answer pressOkOn(const QString& text, QWidget* owner)
{
    return [text, owner](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << "expected a message box, got " << w->metaObject()->className();
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->windowTitle(), AfxApplicationTitle());
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->parentWidget(), owner);
        box->button(QMessageBox::Ok)->click();
    };
}

// Generous: a capture from a paced target takes about a second, one from a
// silent target about seven; a machine under load may take much longer.
inline constexpr int kCaptureEndsWithinMs = 60000;

// A configuration folder of its own, named by XDG_CONFIG_HOME for as long
// as it lives.
class ConfigFolder {
public:
    ConfigFolder() : saved_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit()); }
    ~ConfigFolder() { qputenv("XDG_CONFIG_HOME", saved_); }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;
    // Every file in it, by its path inside it.
    QStringList files() const
    {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir.path()).relativeFilePath(it.next());
        found.sort();
        return found;
    }
    QTemporaryDir dir;

private:
    QByteArray saved_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QObject::connect(status(), &QLineEdit::textChanged, [this](const QString& t) { statuses << t; });
        QObject::connect(progress(), &QProgressBar::valueChanged, [this](int v) { progressValues.push_back(v); });
    }
    void TearDown() override
    {
        EXPECT_EQ(answerer.pending(), 0) << "a dialog that was expected never opened";
        EXPECT_EQ(answerer.unexpected(), 0) << "a dialog opened that nobody expected";
        // A test that failed half-way may leave a capture running.
        dlg.StopCapture();
        dlg.WaitForCapture();
        theApp.m_pMainWnd = nullptr;
    }

    void startTarget(TargetOptions options = {everyByteScreen(), 0, {}})
    {
        served = options.screen;
        target = std::make_unique<SimulatedTarget>(std::move(options));
        ASSERT_TRUE(test::targetMade(*target));
        target->start();
    }
    QPushButton* button(int id) const { return qobject_cast<QPushButton*>(dlg.GetDlgItem(id)); }
    QLineEdit* status() const { return qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_STATUS)); }
    QComboBox* combo() const { return qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT_COMBO)); }
    QProgressBar* progress() const { return qobject_cast<QProgressBar*>(dlg.GetDlgItem(IDC_PROGRESS)); }
    QLabel* label(int id) const { return qobject_cast<QLabel*>(dlg.GetDlgItem(id)); }
    void click(int id) { QTest::mouseClick(button(id), Qt::LeftButton); }
    void choosePort(const QString& name)
    {
        combo()->lineEdit()->clear();
        QTest::keyClicks(combo()->lineEdit(), name);
    }
    // Presses Get VGA Screen and waits for the capture's end: it runs on a
    // thread of its own, the window live meanwhile.
    void getScreen()
    {
        click(IDC_GET_VGA_SCREEN);
        waitForCaptureEnd();
    }
    void waitForCaptureEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !dlg.IsCapturing(); }, kCaptureEndsWithinMs))
            << "the capture never ended";
    }
    void openTarget()
    {
        choosePort(QString::fromStdString(target->devicePath()));
        click(IDC_OPEN_COM_PORT);
        ASSERT_TRUE(test::portOpen(dlg.m_link, *target, status()->text().toStdString()));
    }
    // Makes the window the active one, so clicks move the keyboard focus
    // as they do for a person.
    void activate()
    {
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }

    // Made before the window, so gone after it: the window gives its port,
    // and the port's lock file, back while the pseudo-terminal still
    // exists. Freed first, its number could go to another test's new
    // pseudo-terminal at once, and our lock would refuse that one's opener.
    std::unique_ptr<SimulatedTarget> target;
    TargetScreen served;
    CTavrinDlg dlg;
    ModalAnswerer answerer;
    QStringList statuses;
    std::vector<int> progressValues;
};

}  // namespace tavrin::test
