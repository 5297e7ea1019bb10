// The main window driven as a person would: its controls, the buttons
// against the simulated target, Save Screen and the About box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/tavrin.h"
#include "app/tavrindlg.h"
#include "capture/texts.h"
#include "discovery/detected_ports.h"
#include "export/image_formats.h"
#include "export/texts.h"
#include "link/texts.h"
#include "main_window_fixture.h"
#include "modal_answerer.h"
#include "res/images.h"
#include "res/resource.h"
#include "support/frames.h"
#include "tools/target/simulated_target.h"
#include "winframe/win_app.h"

namespace tavrin {
namespace {

using test::imageOf;
using test::MainWindowTest;
using test::pressOkOn;

// Drives the main window through its widgets and checks layout, tab order, port list, capturing,
// saving, menus and the ways a modal run ends. Tests on the MainWindowTest fixture get a window
// already shown, with its status texts and bar values recorded; the MainWindowModal tests build
// their own dialog, because they set it up before creation or run DoModal() themselves. Where a
// click opens another dialog, its answer is queued with answerer.expect() beforehand, since the
// click does not return until that dialog is gone. startTarget() comes before openTarget(), which
// types the target's device path.
TEST_F(MainWindowTest, ControlsAreThoseOfTheTemplateInTabOrder)
{
    EXPECT_EQ(dlg.windowTitle(), "Tavrin");
    const struct {
        int id;
        const char* className;
        QString text;
        bool visible;
    } controls[] = {
        {IDOK, "QPushButton", "Quit", true},
        {IDCANCEL, "QPushButton", "Cancel", false},
        {IDC_SCREEN, "QLabel", "", true},
        {IDC_GET_VGA_SCREEN, "QPushButton", "Get VGA Screen", true},
        {IDC_STATUS, "QLineEdit", "", true},
        {IDC_OPEN_COM_PORT, "QPushButton", "Open Com Port", true},
        {IDC_CLOSE_COM_PORT, "QPushButton", "Close Com Port", true},
        {IDC_PORT_COMBO, "QComboBox", "COM4", true},
        {IDC_SAVE_SCREEN, "QPushButton", "Save Screen", true},
        {IDC_PORT_STATE, "QLabel", "", true},
        {IDC_PROGRESS, "QProgressBar", "", true},
    };
    // The casts below decide how the text is read. Rows for a QLabel or a QProgressBar have only
    // their class and visibility checked; their empty text is not compared.
    for (const auto& c : controls) {
        QWidget* w = dlg.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        // The meta-object gives the exact class name, so a subclass with a meta-object of its own
        // would not match.
        EXPECT_STREQ(w->metaObject()->className(), c.className) << c.id;
        EXPECT_EQ(w->isVisible(), c.visible) << c.id;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), c.text);
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), c.text);
        }
        if (auto* cb = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(cb->currentText(), c.text);
        }
    }
    EXPECT_TRUE(button(IDOK)->isDefault());

    // Tab goes through the visible tab stops in template order, from Quit,
    // then through the controls added in code (Stop only while it is enabled,
    // then the target chooser and Record).
    EXPECT_EQ(QApplication::focusWidget(), button(IDOK));
    // Starts with the stop after Quit and ends on Quit again, so ten presses of Tab walk the whole
    // cycle.
    const std::vector<QWidget*> expected = {button(IDC_GET_VGA_SCREEN),
                                            status(),
                                            button(IDC_OPEN_COM_PORT),
                                            button(IDC_CLOSE_COM_PORT),
                                            combo()->lineEdit(),
                                            button(IDC_SAVE_SCREEN),
                                            button(IDC_LIVE),
                                            dlg.GetDlgItem(IDC_TARGET_COMBO),
                                            button(IDC_RECORD),
                                            button(IDOK)};
    for (QWidget* next : expected) {
        // The key goes to whatever has the focus now, so one stop out of place also shifts the
        // checks after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // An editable combo box and its line edit count as the same stop, whichever of the two
        // reports the focus.
        EXPECT_TRUE(focus == next || focus->parentWidget() == next || next->parentWidget() == focus)
            << "focus on " << focus->metaObject()->className() << " id " << focus->property("controlId").toInt();
    }
}

// The port chooser's field shows a whole port name, and the end of one
// too long for it (a /dev/serial/by-id name ends in what tells it apart).
TEST_F(MainWindowTest, ThePortFieldShowsWholeNamesAndTheEndOfLongOnes)
{
    QLineEdit* field = combo()->lineEdit();
    ASSERT_NE(field, nullptr);
    const QFontMetrics metrics(field->font());
    const QMargins margins = field->textMargins();
    // The width left for text: the contents width less the text margins and 4 more pixels. A field
    // 140 pixels wide inside, without margins, leaves 136.
    const int room = field->contentsRect().width() - margins.left() - margins.right() - 4;
    for (const QString& name : {QString("/dev/ttyUSB0"), QString("/dev/ttyACM10"), QString("\\\\.\\COM34")})
        EXPECT_LE(metrics.horizontalAdvance(name), room) << name.toStdString() << " does not fit";
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5ZQX-if00-port0";
    choosePort(byId);
    // choosePort() types the name key by key, and a line edit scrolls to keep its cursor visible.
    // A cursor after the last character therefore means that the end of the name is in view.
    EXPECT_EQ(field->cursorPosition(), byId.size()) << "the field shows the name's end";
}

// Dialog units depend on the font, so the expected rectangles are mapped with the window's own
// base units. Fixed pixel values would hold for one font only.
TEST_F(MainWindowTest, ControlsSitWhereTheirDialogUnitsPutThem)
{
    const DialogBaseUnits u = dlg.baseUnits();
    ASSERT_GT(u.x, 0);
    EXPECT_EQ(dlg.size(), mapDialogRect(0, 0, 455, 358, u).size());
    EXPECT_EQ(button(IDOK)->geometry(), mapDialogRect(389, 328, 59, 23, u));
    EXPECT_EQ(button(IDC_GET_VGA_SCREEN)->geometry(), mapDialogRect(177, 312, 60, 16, u));
    EXPECT_EQ(status()->geometry(), mapDialogRect(249, 335, 126, 16, u));
    EXPECT_EQ(progress()->geometry(), mapDialogRect(252, 315, 121, 12, u));
    // Only the corner is compared here, because the picture label takes the size of its picture
    // and not that of the template's rectangle.
    EXPECT_EQ(label(IDC_SCREEN)->pos(), mapDialogRect(7, 7, 15, 13, u).topLeft());
    EXPECT_EQ(label(IDC_PORT_STATE)->pos(), mapDialogRect(23, 328, 24, 23, u).topLeft());
    EXPECT_EQ(label(IDC_PORT_STATE)->size(), QSize(36, 37)) << "a bitmap static takes its bitmap's size";

    // Resizing the window moves no control.
    const QRect quit = button(IDOK)->geometry();
    dlg.resize(dlg.width() + 120, dlg.height() + 90);
    // Lets events posted by the resize be handled first, so that a control moved by them would be
    // caught.
    QApplication::processEvents();
    EXPECT_EQ(button(IDOK)->geometry(), quit);
}

TEST_F(MainWindowTest, ControlsAddedInCodeSitBesideTheTemplatesWithoutCoveringAny)
{
    const DialogBaseUnits u = dlg.baseUnits();
    // The rectangles are in dialog units, as in the template. Stop is the one control here that
    // starts disabled, since there is nothing to stop yet.
    const struct {
        int id;
        QRect rect;
        QString text;
        bool enabled;
    } added[] = {
        {IDC_LIVE, mapDialogRect(137, 312, 34, 16, u), "Live", true},
        {IDC_STOP, mapDialogRect(137, 333, 34, 18, u), "Stop", false},
        {IDC_FRAME_RATE, mapDialogRect(384, 314, 64, 10, u), "", true},
        {IDC_RECORDING, mapDialogRect(389, 252, 59, 28, u), "", true},
        {IDC_RECORD, mapDialogRect(389, 288, 59, 17, u), "Record", true},
    };
    for (const auto& a : added) {
        QWidget* w = dlg.GetDlgItem(a.id);
        ASSERT_NE(w, nullptr) << a.id;
        EXPECT_EQ(w->geometry(), a.rect) << a.id;
        EXPECT_TRUE(w->isVisible()) << a.id;
        EXPECT_EQ(w->isEnabled(), a.enabled) << a.id;
        // Only the buttons have their text compared; the two labels in the table are checked for
        // place and state.
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), a.text);
        }
        for (int other : {IDOK, IDC_GET_VGA_SCREEN, IDC_STATUS, IDC_OPEN_COM_PORT, IDC_CLOSE_COM_PORT, IDC_PORT_COMBO,
                          IDC_SAVE_SCREEN, IDC_PORT_STATE, IDC_PROGRESS})
            EXPECT_FALSE(w->geometry().intersects(dlg.GetDlgItem(other)->geometry())) << a.id << " covers " << other;
        // Nor one another, nor those right of the picture.
        for (int other : {IDC_LIVE, IDC_STOP, IDC_FRAME_RATE, IDC_TARGET_COMBO, IDC_FRAME_SIZE, IDC_ZOOM,
                          IDC_STATUS_DETAILS, IDC_RECORDING, IDC_RECORD})
            if (other != a.id) {
                // The list contains the control itself, which would always intersect its own
                // rectangle, hence the test on the id above.
                EXPECT_FALSE(w->geometry().intersects(dlg.GetDlgItem(other)->geometry()))
                    << a.id << " covers " << other;
            }
        // The label holds no picture yet, so its own geometry would be too small; the 640 by 480
        // area is laid out from its corner instead.
        EXPECT_FALSE(w->geometry().intersects(QRect(label(IDC_SCREEN)->pos(), QSize(640, 480))))
            << a.id << " covers the picture";
    }
    EXPECT_TRUE(button(IDC_LIVE)->isCheckable());
    EXPECT_FALSE(button(IDC_LIVE)->isChecked());
    // Worked in dialog units, the rate ends at 384 + 64 = 448, inside the window's 455.
    EXPECT_TRUE(dlg.rect().contains(dlg.GetDlgItem(IDC_FRAME_RATE)->geometry()));
}

TEST_F(MainWindowTest, StartsClosedWithCom4ChosenAndTheSortedPortList)
{
    EXPECT_TRUE(status()->text().isEmpty());
    EXPECT_TRUE(test::samePicture(imageOf(label(IDC_PORT_STATE)->pixmap()), imageOf(loadBitmap(IDB_PORT_CLOSED))));
    EXPECT_EQ(progress()->minimum(), 0);
    // The range is 0 to 100 only until a capture runs, which sets the maximum to 479.
    EXPECT_EQ(progress()->maximum(), 100);
    EXPECT_EQ(progress()->value(), 0);
    EXPECT_TRUE(label(IDC_SCREEN)->pixmap().isNull());
    EXPECT_FALSE(dlg.m_link.m_bPortReady);

    // The 17 COM names in sort order; the machine's own ports ("/dev/...",
    // sorted before them) come besides.
    QStringList items;
    int detected = 0;
    for (int i = 0; i < combo()->count(); ++i) {
        if (combo()->itemText(i).startsWith("/dev/")) {
            // Holds only while the detected ports fill the list from the top. With ports at 0 and
            // 1 both sides agree; a COM name at 0 and a port at 1 would compare 1 with 0 and fail.
            EXPECT_EQ(i, detected++) << "detected ports sort before the COM names";
            continue;
        }
        items << combo()->itemText(i);
    }
    // The machine's ports cannot be fixed in advance, so their number is compared with a detection
    // made here.
    EXPECT_EQ(detected, int(detectPorts().size()));
    // This is not plain character-code order: a backslash (0x5C) comes after "C" (0x43) but before
    // "c" (0x63), so the list reads as names compared without regard to case. Within a group the
    // comparison is by character, which puts COM10 to COM14 before COM23.
    EXPECT_EQ(items, (QStringList{"\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14",
                                  "\\\\.\\COM23", "\\\\.\\COM29", "\\\\.\\COM34", "COM1", "COM2", "COM3", "COM4",
                                  "COM5", "COM6", "COM7", "COM8", "COM9"}));
    EXPECT_EQ(combo()->currentText(), "COM4");
    EXPECT_FALSE(dlg.windowIcon().isNull());
}

TEST_F(MainWindowTest, CaptureIsRefusedBeforeOpenAndAfterClose)
{
    startTarget();
    answerer.expect(pressOkOn(text::kOpenPortFirst, &dlg));
    click(IDC_GET_VGA_SCREEN);
    openTarget();
    click(IDC_CLOSE_COM_PORT);
    answerer.expect(pressOkOn(text::kOpenPortFirst, &dlg));
    click(IDC_GET_VGA_SCREEN);
    EXPECT_EQ(answerer.answered(), 2);
    // Neither refused click got as far as the target, although it was running all the time.
    EXPECT_EQ(target->screensServed(), 0u);
    // The refusal speaks through the message box alone, so the text left by Close is still there.
    EXPECT_EQ(status()->text(), text::kPortClosed);
}

TEST_F(MainWindowTest, OpenCaptureCloseShowsEachStepAndTheImage)
{
    startTarget();
    openTarget();
    EXPECT_TRUE(test::samePicture(imageOf(label(IDC_PORT_STATE)->pixmap()), imageOf(loadBitmap(IDB_PORT_OPEN))));

    getScreen();
    EXPECT_TRUE(test::samePicture(dlg.m_image, test::expectedImage(served)));
    QLabel* screen = label(IDC_SCREEN);
    EXPECT_TRUE(screen->isVisible());
    // The label has grown from its small template rectangle to the full size of the picture.
    EXPECT_EQ(screen->size(), QSize(640, 480));
    EXPECT_TRUE(test::samePicture(imageOf(screen->pixmap()), test::expectedImage(served)));

    click(IDC_CLOSE_COM_PORT);
    EXPECT_TRUE(test::samePicture(imageOf(label(IDC_PORT_STATE)->pixmap()), imageOf(loadBitmap(IDB_PORT_CLOSED))));
    // The fixture records textChanged, which fires only when the text differs from the one before.
    // The list is therefore complete and in order, but a text set twice in a row would appear
    // once.
    EXPECT_EQ(statuses,
              (QStringList{text::kPortOpenSuccessful, text::kCapturing, "640 characters read into screen buffer",
                           "1024 characters read into palette", text::kCaptureComplete, text::kPortClosed}));

    // The bar sweeps 0 to 479 a row at a time (stepping past the top starts
    // over at 0), and is full once the capture is whole.
    EXPECT_EQ(progress()->minimum(), 0);
    EXPECT_EQ(progress()->maximum(), 479);
    // The signal comes only when the value changes, so the starting 0 is not recorded. 480 rows
    // give 479 steps up and one step back to 0, and the final jump to 479 makes 481.
    ASSERT_EQ(progressValues.size(), 481u);
    for (int i = 0; i < 479; ++i)
        ASSERT_EQ(progressValues[i], i + 1);
    // Index 478 holds 479, the top of the range; the step for the last row passes it and lands on
    // 0.
    EXPECT_EQ(progressValues[479], 0);
    EXPECT_EQ(progressValues.back(), 479) << "full: the capture is whole";
}

TEST_F(MainWindowTest, AFailedCaptureKeepsTheEarlierImage)
{
    startTarget();
    openTarget();
    getScreen();
    // Kept as the reference because the second startTarget() overwrites served with the other
    // screen.
    const Frame first = dlg.m_image;
    ASSERT_FALSE(first.isNull());
    click(IDC_CLOSE_COM_PORT);

    TargetFaults faults;
    // The target gives up after 3000 of the 307200 (640 × 480) the window waits for, so the
    // capture ends in an error with part of a picture received.
    faults.stopAfter = 3000;
    // A different screen from the first, so a picture wrongly replaced would not compare equal.
    startTarget({makeTestScreen(), 0, faults});
    openTarget();
    getScreen();
    EXPECT_TRUE(status()->text().startsWith("Capture stopped: 3000 of 307200")) << status()->text().toStdString();
    EXPECT_TRUE(test::samePicture(dlg.m_image, first));
    EXPECT_TRUE(test::samePicture(imageOf(label(IDC_SCREEN)->pixmap()), first));
}

TEST_F(MainWindowTest, AFailedOpenSaysWhyAndKeepsTheCross)
{
    choosePort("/dev/tavrin-no-such-port");
    click(IDC_OPEN_COM_PORT);
    EXPECT_EQ(status()->text(), text::kErrorCreatingPort);
    // The port name is set from the field even though opening fails, and the list has no such
    // entry.
    EXPECT_EQ(dlg.m_link.m_strPortName, "/dev/tavrin-no-such-port") << "the typed name is used";
    EXPECT_TRUE(test::samePicture(imageOf(label(IDC_PORT_STATE)->pixmap()), imageOf(loadBitmap(IDB_PORT_CLOSED))));
    // The tooltip says why in words, and what there is instead; so does the
    // window itself, beside the picture: the reason is shown, not hidden.
    EXPECT_TRUE(status()->toolTip().contains("/dev/tavrin-no-such-port does not exist"))
        << status()->toolTip().toStdString();
    QLabel* details = label(IDC_STATUS_DETAILS);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    // The details repeat the status text, then a blank line, then the reason.
    EXPECT_TRUE(details->text().startsWith(QString(text::kErrorCreatingPort) + "\n\n")) << details->text().toStdString();
    EXPECT_TRUE(details->text().contains("/dev/tavrin-no-such-port does not exist")) << details->text().toStdString();
    // A text that fits and has no reason leaves it empty.
    startTarget();
    openTarget();
    // A successful open has to clear the reason left by the failed one, or it would stand beside
    // an open port.
    EXPECT_EQ(details->text(), "");

}

// The port last opened is what the next start offers first, unless the
// command line names another.
TEST_F(MainWindowTest, TheLastPortOpenedIsPreselectedNextTime)
{
    startTarget();
    openTarget();
    // openTarget() checks this too, but a failed ASSERT there leaves only the helper. Repeated
    // here, it ends the test before the name is used.
    ASSERT_TRUE(test::portOpen(dlg.m_link, *target, status()->text().toStdString()));
    const QString opened = QString::fromStdString(dlg.m_link.m_strPortName);
    // An empty argument means no port on the command line, so the remembered one is chosen. No
    // second window is needed to see it.
    EXPECT_EQ(PortChooser::initialChoice({}), opened);
    EXPECT_EQ(PortChooser::initialChoice("/dev/ttyUSB7"), "/dev/ttyUSB7");
}

// Adds a captured picture, a scripted answer to the Save As dialog, and a temporary folder that is
// removed together with the test.
class SaveScreenTest : public MainWindowTest {
protected:
    // Needed before any save that should reach the file dialog; without a picture Save Screen only
    // shows a message.
    void capture()
    {
        startTarget();
        openTarget();
        getScreen();
        ASSERT_FALSE(dlg.m_image.isNull());
    }
    // Answers the Save As dialog with `name` typed into it, after checking it.
    test::ModalAnswerer::Answer saveAs(const QString& name)
    {
        // The answer runs later, when the dialog opens, so it holds its own copy of the name.
        return [name](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr) << "expected the Save As dialog";
            EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(fd->defaultSuffix(), "bmp");
            EXPECT_EQ(fd->nameFilters(),
                      (QStringList{"BMP Images (*.bmp)", "PNG Images (*.png)", "TIFF Images (*.tif *.tiff)",
                                   "PPM Images (*.ppm)", "JPEG Images (*.jpg *.jpeg)", "All Files (*.*)"}));
            EXPECT_EQ(fd->selectedNameFilter(), "BMP Images (*.bmp)");
            // With this option the dialog does not ask before replacing a file. Otherwise typing
            // the name of an existing one would open a second box that no answer is queued for.
            EXPECT_TRUE(fd->testOption(QFileDialog::DontConfirmOverwrite));
            // An empty name stands for Cancel; the checks above have been made by then.
            if (name.isEmpty()) {
                fd->reject();
                return;
            }
            test::typeFileName(fd, name);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(fd, "accept");  // as the Save button does
        };
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(SaveScreenTest, NothingCapturedYetSaysSoWithoutAFileDialog)
{
    answerer.expect(pressOkOn(text::kNothingToSave, &dlg));
    click(IDC_SAVE_SCREEN);
    EXPECT_EQ(answerer.answered(), 1);
}

TEST_F(SaveScreenTest, CancelWritesNothingAndSaysNothing)
{
    capture();
    answerer.expect(saveAs({}));
    // Only one answer is queued, so a message box after the cancel would count as unexpected and
    // fail in TearDown().
    click(IDC_SAVE_SCREEN);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SaveScreenTest, SavesBmpByDefaultAndPngByItsExtension)
{
    capture();
    // "plain" has no extension and gets the default suffix, bmp. "shot.png" keeps its own and is
    // written as PNG, although the BMP filter is the one selected.
    const struct {
        QString typed;
        QString written;
        QByteArray format;
    } cases[] = {{path("plain"), path("plain.bmp"), "bmp"}, {path("shot.png"), path("shot.png"), "png"}};
    for (const auto& c : cases) {
        // The answers are used in the order queued: first the Save As dialog, then the message
        // that the save is complete.
        answerer.expect(saveAs(c.typed));
        answerer.expect(pressOkOn(text::kSaveComplete, &dlg));
        click(IDC_SAVE_SCREEN);
        QImageReader reader(c.written);
        // Goes by the file's bytes and not its name; a BMP written under the name shot.png would
        // be found out.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), c.format) << c.written.toStdString();
        EXPECT_TRUE(test::samePicture(toFrame(reader.read()), dlg.m_image));
    }
}

// The extension .xyz names no picture format, so the save is refused after the dialog has been
// accepted and before the existing file is touched.
TEST_F(SaveScreenTest, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    capture();
    QFile old(path("old.xyz"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("precious");
    // Closing writes the text out, so the file is complete on disk before the window is given its
    // path.
    old.close();
    answerer.expect(saveAs(path("old.xyz")));
    // The expected text is made from the bare file name although the full path is typed, so the
    // message must come out the same for both.
    answerer.expect(pressOkOn(QString::fromStdString(pictureFormatProblem("old.xyz")), &dlg));
    click(IDC_SAVE_SCREEN);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "precious");
}

// Checks the About box and closes it with OK.
test::ModalAnswerer::Answer aboutBoxClosedWithOk(QWidget* mainWindow)
{
    return [mainWindow](QWidget* w) {
        // dynamic_cast works from the C++ type alone and does not depend on a Q_OBJECT macro in
        // the class.
        auto* about = dynamic_cast<CAboutDlg*>(w);
        ASSERT_NE(about, nullptr) << "expected the About box";
        EXPECT_EQ(about->windowTitle(), "About Tavrin");
        EXPECT_EQ(QApplication::activeModalWidget(), about) << "the main window waits for it";
        QStringList texts;
        for (auto* l : about->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts << l->text();
        EXPECT_TRUE(texts.contains("Tavrin, Version 1.0"));
        EXPECT_EQ(about->parentWidget(), mainWindow);
        // Ends the box's modal loop; until then the call that opened it cannot return.
        qobject_cast<QPushButton*>(about->GetDlgItem(IDOK))->click();
    };
}

TEST_F(MainWindowTest, SystemMenuEndsWithTheAboutItem)
{
    CMenu* menu = dlg.GetSystemMenu(false);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->menu()->actions();
    // Guards the indexing below, and asks for at least one entry ahead of the separator and About.
    ASSERT_GE(actions.size(), 3);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), "&About Tavrin...");
    EXPECT_EQ(actions.back()->data().toUInt(), unsigned(IDM_ABOUTBOX));

    answerer.expect(aboutBoxClosedWithOk(&dlg));
    // Returns only after the About box has been answered, so the count can be checked at once.
    actions.back()->trigger();
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_TRUE(dlg.isVisible()) << "the About box does not end the program";
}

TEST_F(MainWindowTest, AltSpaceAndARightClickOpenTheSystemMenu)
{
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Closes the menu without choosing anything, so no command runs in this first half.
    answerer.expect([this](QWidget* w) {
        EXPECT_EQ(w, dlg.GetSystemMenu(false)->menu());
        w->close();
    });
    QTest::keyClick(&dlg, Qt::Key_Space, Qt::AltModifier);

    // A right-click on the background, then About from the menu.
    answerer.expect([](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        ASSERT_NE(menu, nullptr);
        // As a click on the item does: the menu closes, then the command runs.
        QTimer::singleShot(0, menu, [menu] {
            menu->hide();
            // About is the last entry of the menu, and triggering it opens the box that the next
            // queued answer closes.
            menu->actions().back()->trigger();
        });
    });
    answerer.expect(aboutBoxClosedWithOk(&dlg));
    const QPoint background(dlg.width() - 5, 5);
    // QTest::mouseClick sends only press and release, so the context-menu event is built by hand,
    // with the position both in the window and on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, dlg.mapToGlobal(background));
    QApplication::sendEvent(&dlg, &event);
    // Three answers: the menu opened by Alt+Space, the menu opened by the right-click, and the
    // About box.
    EXPECT_EQ(answerer.answered(), 3);
}

TEST_F(MainWindowTest, OtherSystemCommandsBehaveAsInAnyDialog)
{
    // A command other than About gets the dialog's usual handling. Closing this way hides the
    // window and leaves the same result as the close box.
    dlg.OnSysCommand(SC_CLOSE, 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

// The whole modal run, ended each way a person can end it.
TEST(MainWindowModal, QuitEscapeCloseBoxAndEnterEndTheProgram)
{
    const struct {
        const char* how;
        std::function<void(CTavrinDlg&)> act;
        int result;
    } cases[] = {
        {"Quit", [](CTavrinDlg& d) { qobject_cast<QPushButton*>(d.GetDlgItem(IDOK))->click(); }, IDOK},
        {"Esc", [](CTavrinDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](CTavrinDlg& d) { d.close(); }, IDCANCEL},
        {"Enter in the port field",
         [](CTavrinDlg& d) {
             auto* combo = qobject_cast<QComboBox*>(d.GetDlgItem(IDC_PORT_COMBO));
             combo->lineEdit()->setFocus();
             // Return in a field goes on to the default button, which is Quit, so the run ends
             // with IDOK and not IDCANCEL.
             QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
         },
         IDOK},
        {"Enter in the status line", [](CTavrinDlg& d) { QTest::keyClick(d.GetDlgItem(IDC_STATUS), Qt::Key_Return); },
         IDOK},
    };
    for (const auto& c : cases) {
        // A new dialog for each case, so that none inherits a result or focus from the one before.
        CTavrinDlg dlg;
        theApp.m_pMainWnd = &dlg;
        // Queued before DoModal(), which blocks until the dialog ends; the timer fires inside its
        // event loop. The captured references stay valid because both objects outlive that call.
        QTimer::singleShot(50, &dlg, [&] { c.act(dlg); });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.how;
        // Cleared while the dialog still exists, so the global pointer never refers to a destroyed
        // window.
        theApp.m_pMainWnd = nullptr;
    }
}

TEST(MainWindowModal, EnterOnAFocusedButtonPressesThatButton)
{
    CTavrinDlg dlg;
    theApp.m_pMainWnd = &dlg;
    test::ModalAnswerer answerer;
    // The dialog under test is itself modal here, and must not be taken for the message box that
    // the queued answer is meant for.
    answerer.ignore(&dlg);
    answerer.expect(pressOkOn(text::kOpenPortFirst, &dlg));
    QTimer::singleShot(50, &dlg, [&] {
        QPushButton* get = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_GET_VGA_SCREEN));
        // With the focus on this button, Return must press it and not the default button, Quit.
        get->setFocus();
        QTest::keyClick(get, Qt::Key_Return);
        // Reached once the message box has been answered, because the key press waits for it.
        dlg.close();
    });
    // IDOK here would mean that Return had pressed Quit; IDCANCEL comes from the close() above.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(answerer.answered(), 1);
    theApp.m_pMainWnd = nullptr;
}

TEST(MainWindowModal, ADialogWithoutATemplateCannotBeCreated)
{
    CDialog missing(9999);
    // The failure is reported as -1, which is neither IDOK nor IDCANCEL, so a caller can tell it
    // from a dialog that ran.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(MainWindowModal, APortFromTheCommandLineIsPreselected)
{
    CTavrinDlg dlg;
    // Set before Create(), which fills the port chooser; without it the field would start with
    // another choice. The port is only named, not opened, so it need not exist.
    dlg.m_strPreselectedPort = "/dev/ttyUSB0";
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT_COMBO))->currentText(), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace tavrin
