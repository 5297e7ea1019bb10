// What the window does with the picture it shows: quick save (Ctrl+S) by
// the capture's time into the folder saved to last, copy (Ctrl+C), the
// picture's context menu with Save as indexed, and the pixel inspector.
#include <gtest/gtest.h>

#include <ctime>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolTip>

#include <unistd.h>

#include "app/port_chooser.h"
#include "app/target_chooser.h"
#include "dialog/texts.h"
#include "app/window_settings.h"
#include "capture/screen_format.h"
#include "capture/texts.h"
#include "export/safe_file.h"
#include "export/texts.h"
#include "main_window_fixture.h"
#include "winframe/controls.h"

namespace tavrin {
namespace {

using test::lastSaveFolder;
using test::MainWindowTest;
using test::quickSaveFileName;
using test::rememberSaveFolder;

// 2026-01-02 03:04:05, local time.
CaptureTime localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so January 2026 is stored as 126 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out whether summer time is in force on that date; a fixed
    // 0 would move a summer time by an hour in zones that have it.
    t.tm_isdst = -1;
    // mktime reads the fields as local time, so the digits expected in a file name are the ones
    // passed in, whatever the time zone of the machine.
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Runs the real save against folders prepared with names already taken, and checks both the name
// it settles on and that the files there before are untouched.
TEST(QuickSaveName, TakesTheCaptureTimeAndASuffixWhereTheNameIsTaken)
{
    const CaptureTime captured = localTime(2026, 1, 2, 3, 4, 5);
    EXPECT_EQ(quickSaveFileName(captured), "tavrin-20260102-030405.png");
    // The plain name comes first, then the lowest free number from 2 up. With the plain name and
    // -3 taken the gap at -2 is used; with only -2 taken the plain name is still free. A name one
    // second earlier, ending in 030404, takes nothing away.
    const struct {
        QStringList present;
        bool danglingLink;  // the plain name is a link to nothing
        QString chosen;
    } cases[] = {
        {{}, false, "tavrin-20260102-030405.png"},
        {{"tavrin-20260102-030405.png"}, false, "tavrin-20260102-030405-2.png"},
        {{"tavrin-20260102-030405.png", "tavrin-20260102-030405-2.png"}, false, "tavrin-20260102-030405-3.png"},
        {{"tavrin-20260102-030405.png", "tavrin-20260102-030405-3.png"}, false, "tavrin-20260102-030405-2.png"},
        {{"tavrin-20260102-030405-2.png", "tavrin-20260102-030404.png"}, false, "tavrin-20260102-030405.png"},
        {{}, true, "tavrin-20260102-030405-2.png"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        for (const QString& name : c.present) {
            // These files are created empty while the picture saved is 7 bytes long, so a size of
            // 0 afterwards shows that the save did not write into them.
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A link whose target does not exist still occupies its name. A check that follows links
        // would report the name as free, so this case expects -2.
        if (c.danglingLink) {
            ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("tavrin-20260102-030405.png")));
        }
        const std::string picture = "picture";
        // The callback supplies the path for each attempt, so the capture time stays fixed and
        // just the suffix changes from one try to the next.
        const std::optional<std::string> saved = saveNewFileBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()),
            [&](int attempt) { return quickSavePath(dir.path().toStdString(), captured, attempt); }, nullptr);
        // A save that failed has no path; the substitute text turns that into a readable mismatch.
        EXPECT_EQ(saved.value_or("not saved"), dir.filePath(c.chosen).toStdString())
            << c.present.join(", ").toStdString();
        for (const QString& name : c.present) {
            EXPECT_EQ(QFileInfo(dir.filePath(name)).size(), 0) << "never replaced";
        }
    }
}

TEST(SaveFolder, StartsAtThePicturesFolderOrHomeAndThenIsTheOneSavedToLast)
{
    // Drops any folder remembered by an earlier test, which would otherwise be returned before the
    // defaults are tried.
    windowSettings().remove("Save");
    const QString pictures = QDir::home().filePath("Pictures");
    QDir(pictures).removeRecursively();
    EXPECT_EQ(lastSaveFolder(), QDir::homePath()) << "no pictures folder yet";
    ASSERT_TRUE(QDir::home().mkdir("Pictures"));
    EXPECT_EQ(lastSaveFolder(), pictures);

    QTemporaryDir elsewhere;
    rememberSaveFolder(elsewhere.path());
    EXPECT_EQ(lastSaveFolder(), elsewhere.path());
    EXPECT_EQ(windowSettings().value("Save/LastFolder").toString(), elsewhere.path()) << "kept for the next start";
    // Deletes the folder while the setting still names it, so the next call has to notice that the
    // remembered path no longer exists.
    elsewhere.remove();
    EXPECT_EQ(lastSaveFolder(), pictures) << "a folder that is gone is not offered";
    QDir(pictures).removeRecursively();
    windowSettings().remove("Save");
}

// Everything the window remembers goes into one file, tavrin/tavrin.conf in
// the configuration folder (XDG_CONFIG_HOME), and comes back from there.
TEST(WindowSettings, ThePortTheTargetAndTheSaveFolderAreKeptInOneFile)
{
    // Stands before the first write, because the file list and the paths checked below are those
    // of this folder.
    test::ConfigFolder config;
    QTemporaryDir savedTo;
    PortChooser::remember("/dev/tavrin-remembered", "/dev/tavrin-remembered");
    CComboBox unbound;
    TargetChooser targets(unbound, nullptr, {});
    targets.refresh({vgaTarget(), "lcd-320x240-rgb565", "lcd-320x240-rgb565"});
    targets.remember();
    rememberSaveFolder(savedTo.path());

    EXPECT_EQ(config.files(), QStringList{"tavrin/tavrin.conf"})
        << "one settings file, and only there: " << config.files().join(", ").toStdString();
    EXPECT_EQ(windowSettingsPath(), config.dir.filePath("tavrin/tavrin.conf"));
    // Opened by its path and not through windowSettings(), so that the keys are checked under the
    // names they have in this very file.
    const QSettings kept(config.dir.filePath("tavrin/tavrin.conf"), QSettings::IniFormat);
    EXPECT_EQ(kept.value("ports/lastOpened").toString(), "/dev/tavrin-remembered");
    EXPECT_EQ(kept.value("targets/lastOpened").toString(), "lcd-320x240-rgb565");
    EXPECT_EQ(kept.value("Save/LastFolder").toString(), savedTo.path());

    // Neither chooser is given a choice here, so each has to fall back to what was remembered
    // above.
    EXPECT_EQ(PortChooser::initialChoice({}), "/dev/tavrin-remembered");
    EXPECT_EQ(TargetChooser::initialChoice(std::nullopt).source, "lcd-320x240-rgb565");
    EXPECT_EQ(lastSaveFolder(), savedTo.path());
}

// Earlier versions kept the save folder in a settings file of their own:
// its value is taken over once, and that file is only ever read.
TEST(WindowSettings, TheSaveFolderOfEarlierVersionsIsTakenOverAndItsFileNeverWritten)
{
    test::ConfigFolder config;
    QTemporaryDir earlierFolder, laterFolder;
    const QString earlierFile = config.dir.filePath("Local AppWizard-Generated Applications/tavrin.conf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(earlierFile).path()));
    const QByteArray earlierText = "[Save]\nLastFolder=" + earlierFolder.path().toUtf8() + "\n";
    {
        // The enclosing block closes the file, and with that flushes it, before the settings code
        // reads it.
        QFile f(earlierFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlierText), earlierText.size());
    }
    // The path above is written out by hand. If the window looked for the earlier file elsewhere,
    // the checks below would fail without showing why, so the test stops here.
    ASSERT_EQ(earlierSaveFolderSettingsPath(), earlierFile);

    // Asking for the folder is enough to bring the value over: once this call has returned, the
    // check after it finds the same path in the window's own settings file.
    EXPECT_EQ(lastSaveFolder(), earlierFolder.path()) << "the folder saved to last with an earlier version";
    EXPECT_EQ(QSettings(windowSettingsPath(), QSettings::IniFormat).value("Save/LastFolder").toString(),
              earlierFolder.path())
        << "now kept with the rest";
    rememberSaveFolder(laterFolder.path());
    // The earlier file still names the first folder, so this also shows that its value does not
    // come back over a newer one.
    EXPECT_EQ(lastSaveFolder(), laterFolder.path());
    QFile f(earlierFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlierText) << "the earlier file is never written";
}

// Adds to the window fixture a start with no remembered save folder and an empty clipboard, and
// helpers that capture a picture and work its context menu. Popups are answered by the fixture's
// answerer, so an answer has to be queued with expect() before the click that opens the menu.
class ScreenToolsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        windowSettings().remove("Save");
        // A picture left by an earlier test could otherwise make a copy that did nothing look
        // successful.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        windowSettings().remove("Save");
        MainWindowTest::TearDown();
    }
    // Brings the window to the state most tests here start from: one complete picture on show and
    // the window active, so that key presses reach it.
    void capture()
    {
        startTarget();
        openTarget();
        getScreen();
        // Ties the window's image to what the target served, so later comparisons with m_image
        // alone are also comparisons with the served screen.
        ASSERT_TRUE(test::samePicture(dlg.m_image, test::expectedImage(served)));
        activate();
    }
    QWidget* picture() const { return label(IDC_SCREEN); }
    // A right-click on the picture, at `pos` in it.
    void rightClickPicture(QPoint pos = QPoint(20, 20))
    {
        // The event goes to the dialog and not to the label, so the point is first mapped from the
        // label's coordinates to the dialog's.
        const QPoint at = picture()->mapTo(&dlg, pos);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, dlg.mapToGlobal(at));
        QApplication::sendEvent(&dlg, &event);
    }
    // Answers the picture's menu by choosing the item `id`, as a click does.
    test::ModalAnswerer::Answer choose(unsigned id)
    {
        return [this, id](QWidget* w) {
            // If another window came up, the assertion leaves the answer early and the popup stays
            // open until the answerer closes it two seconds later and records a failure.
            ASSERT_EQ(w, dlg.GetScreenMenu()->menu()) << "expected the picture's menu";
            auto* menu = qobject_cast<QMenu*>(w);
            // Deferred until the answerer's poll() has returned. An item such as Save as indexed
            // leads to a modal dialog, which a later tick of the same timer has to answer. With
            // the menu as context, the call is dropped if the menu is destroyed first.
            QTimer::singleShot(0, menu, [menu, id] {
                menu->hide();
                // The command id is kept in each action's data, so the item is found without
                // depending on its text or position.
                for (QAction* a : menu->actions())
                    if (!a->isSeparator() && a->data().toUInt() == id)
                        a->trigger();
            });
        };
    }
    QTemporaryDir dir;
};

TEST_F(ScreenToolsTest, CtrlSSavesByTheCaptureTimeIntoTheFolderSavedToLastAndSaysWhere)
{
    // Nothing yet: the status line says so, and no file appears.
    QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(status()->text(), text::kNothingToSave);

    capture();
    rememberSaveFolder(dir.path());
    // The name comes from the capture's time and not from the moment of the key press, so saving
    // one capture twice asks for the same name twice and the second file gets -2.
    const QString first = dir.filePath(quickSaveFileName(dlg.TimeCaptured()));
    const QString second = QString(first).replace(".png", "-2.png");
    for (const QString& expected : {first, second}) {
        QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(status()->text(), QString(text::kScreenSavedTo).arg(expected));
        QImageReader reader(expected);
        // Makes the reader judge by the bytes, so the check on the format does not merely repeat
        // the file's suffix.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), "png");
        EXPECT_TRUE(test::samePicture(toFrame(reader.read()), dlg.m_image));
    }

    // Save Screen's folder becomes the one quick save uses.
    QTemporaryDir other;
    // Answers are used in the order queued: this one for the Save As dialog, the next for the
    // message box that follows. Both must be waiting before the click, which does not return until
    // the dialogs are done.
    answerer.expect([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(QDir(fd->directory()).absolutePath(), dir.path()) << "it opens in the folder saved to last";
        test::typeFileName(fd, other.filePath("shot.bmp"));
        QMetaObject::invokeMethod(fd, "accept");
    });
    answerer.expect(test::pressOkOn(text::kSaveComplete, &dlg));
    click(IDC_SAVE_SCREEN);
    EXPECT_EQ(lastSaveFolder(), other.path());
    activate();  // the message box had the focus
    QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
    // The capture is the same one, but the new folder holds only shot.bmp, so the plain name is
    // free again and no suffix is expected.
    EXPECT_EQ(status()->text(),
              QString(text::kScreenSavedTo).arg(other.filePath(quickSaveFileName(dlg.TimeCaptured()))));
    EXPECT_TRUE(QFileInfo::exists(other.filePath(quickSaveFileName(dlg.TimeCaptured()))));
}

TEST_F(ScreenToolsTest, CtrlCCopiesThePictureButInTheStatusLineItsText)
{
    capture();
    // Puts the focus on a control that has no text to copy, so the shortcut has to mean the
    // picture.
    button(IDC_GET_VGA_SCREEN)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(test::samePicture(toFrame(QGuiApplication::clipboard()->image()), dlg.m_image));
    EXPECT_EQ(status()->text(), text::kScreenCopied);

    // The status line still reads as the first copy left it. Selecting that text and copying again
    // must replace the image on the clipboard with the text.
    status()->setFocus();
    status()->selectAll();
    QTest::keyClick(status(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text::kScreenCopied);
}

// The zoom, as a person chooses it: Ctrl+-, Ctrl++, Ctrl+0, and Ctrl with
// the wheel over the picture; the inspector names the frame's own pixel.
TEST_F(ScreenToolsTest, CtrlKeysAndTheWheelChooseTheZoom)
{
    capture();
    // Reads the pixmap afresh at each call, so it gives the size drawn after the latest zoom step.
    auto shown = [this] { return label(IDC_SCREEN)->pixmap().size(); };
    EXPECT_EQ(shown(), QSize(640, 480));
    QTest::keyClick(&dlg, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(shown(), QSize(320, 240));
    EXPECT_EQ(label(IDC_ZOOM)->text(), "Zoom 50%");
    // At 50% each point of the label stands for two pixels of the frame each way, so (100, 60) is
    // reported as x 200, y 120.
    EXPECT_TRUE(dlg.InspectorText(QPoint(100, 60)).startsWith("x 200, y 120: ")) << dlg.InspectorText(QPoint(100, 60)).toStdString();
    QTest::keyClick(&dlg, Qt::Key_Minus, Qt::ControlModifier);
    // The step below a half is a third: 480 / 3 is 160, and 640 / 3 is 213 with the fraction
    // dropped.
    EXPECT_EQ(shown(), QSize(213, 160));
    QTest::keyClick(&dlg, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(shown(), QSize(640, 480)) << "Ctrl+0: the zoom that fits";
    // Qt reports one notch of an ordinary wheel as 120, negative when turned towards the user, so
    // this is a single step down.
    QWheelEvent down(QPointF(20, 20), picture()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture(), &down);
    EXPECT_EQ(shown(), QSize(320, 240)) << "Ctrl with the wheel down: smaller";
    QWheelEvent up(QPointF(20, 20), picture()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picture(), &up);
    EXPECT_EQ(shown(), QSize(640, 480));
    QTest::keyClick(&dlg, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(shown(), QSize(640, 480)) << "as large as fits";
}

TEST_F(ScreenToolsTest, TheInspectorTellsEachPixelsPositionIndexAndColour)
{
    capture();
    // The four corners catch an error at the edges; the two points inside have unequal x and y, so
    // swapped coordinates would show.
    const struct {
        int x, y;
    } pixels[] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {321, 123}, {7, 250}};
    for (const auto& p : pixels) {
        // The screen is stored row by row, one index per pixel: with a width of 640, the point
        // (321, 123) is entry 123 * 640 + 321 = 79041.
        const int index = served.screen[std::size_t(p.y) * kScreenWidth + std::size_t(p.x)];
        const QString text = dlg.InspectorText(QPoint(p.x, p.y));
        EXPECT_TRUE(text.startsWith(QString("x %1, y %2: index %3, #").arg(p.x).arg(p.y).arg(index)))
            << text.toStdString();
        // The colour named is the one the picture shows there.
        EXPECT_EQ(text.section(", ", -1), QColor(dlg.m_image.pixel(p.x, p.y)[0], dlg.m_image.pixel(p.x, p.y)[1], dlg.m_image.pixel(p.x, p.y)[2]).name().toUpper());
    }
    // Coordinates run from 0, so 640 and 480 are the first values past the right and bottom edges;
    // -1 tries the other side.
    for (QPoint outside : {QPoint(640, 0), QPoint(0, 480), QPoint(-1, 3)}) {
        EXPECT_TRUE(dlg.InspectorText(outside).isEmpty());
    }
    // Works on a copy, so the window's own frame stays complete for the tooltip checks below.
    RawFrame partial = dlg.m_frame;
    partial.paletteArrived = 0;
    EXPECT_TRUE(describePixel(partial, 1, 1).empty()) << "only a complete frame is described";

    // The pointer over the picture shows it as a tooltip.
    QTest::mouseMove(picture(), QPoint(321, 123));
    // The tooltip appears some time after the pointer moves, so it is waited for and not checked
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), dlg.InspectorText(QPoint(321, 123)));
    EXPECT_EQ(status()->text(), text::kCaptureComplete) << "the status line keeps its text";

    // Turned off in the picture's menu, it says nothing.
    answerer.expect(choose(ID_SCREEN_INSPECT));
    rightClickPicture();
    EXPECT_FALSE(dlg.Inspecting());
    EXPECT_TRUE(dlg.InspectorText(QPoint(5, 5)).isEmpty());
    QTest::mouseMove(picture(), QPoint(100, 100));
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(ScreenToolsTest, ARightClickOnThePictureOpensItsMenuAndOnTheBackgroundTheSystemMenu)
{
    // Before the first picture there is nothing to offer: the system menu.
    answerer.expect([this](QWidget* w) {
        EXPECT_EQ(w, dlg.GetSystemMenu(false)->menu());
        w->close();
    });
    rightClickPicture(QPoint(2, 2));

    capture();
    answerer.expect([this](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        ASSERT_EQ(w, dlg.GetScreenMenu()->menu());
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? QString("-") : a->text() + (a->isChecked() ? " [x]" : ""));
        // Compares the whole list, so a change in the items, their order, their shortcuts or the
        // separator shows here. The inspector's mark shows that it is on from the start.
        EXPECT_EQ(items, (QStringList{"Save as &indexed...", "&Quick save\tCtrl+S", "&Copy\tCtrl+C", "-",
                                      "&Pixel inspector [x]"}));
        w->close();
    });
    rightClickPicture();
    answerer.expect([this](QWidget* w) {
        EXPECT_EQ(w, dlg.GetSystemMenu(false)->menu()) << "the background keeps the system menu";
        w->close();
    });
    // A point near the top right corner, away from the picture. It is in the dialog's own
    // coordinates, so the event is built here and not by rightClickPicture().
    const QPoint background(dlg.width() - 5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, dlg.mapToGlobal(background));
    QApplication::sendEvent(&dlg, &event);

    answerer.expect(choose(ID_EDIT_COPY));
    rightClickPicture();
    EXPECT_TRUE(test::samePicture(toFrame(QGuiApplication::clipboard()->image()), dlg.m_image));
    // The four are the system menu before the capture, the picture's menu, the system menu on the
    // background and the menu that chose Copy.
    EXPECT_EQ(answerer.answered(), 4);
}

TEST_F(ScreenToolsTest, SaveAsIndexedWritesTheReceivedIndicesAndPalette)
{
    capture();
    QList<QRgb> palette;
    // Each served entry takes four bytes, with blue first, then green and red; the fourth is not
    // used. Entry 1 therefore takes its red from byte 6, green from 5 and blue from 4.
    for (int i = 0; i < kPaletteEntries; ++i)
        palette << qRgb(served.palette[i * 4 + 2], served.palette[i * 4 + 1], served.palette[i * 4]);
    // A name typed without a suffix gets the one of the chosen filter. A suffix that was typed
    // wins over the filter: named.bmp is written as a BMP although the PNG filter is selected.
    const struct {
        QString typed;
        const char* filter;
        QString written;
        QByteArray format;
    } cases[] = {
        {"indexed", "PNG Images (*.png)", "indexed.png", "png"},
        {"indexed", "BMP Images (*.bmp)", "indexed.bmp", "bmp"},
        {"named.bmp", "PNG Images (*.png)", "named.bmp", "bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        answerer.expect(choose(ID_SCREEN_SAVE_INDEXED));
        answerer.expect([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr) << "expected the Save As dialog";
            EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
            fd->selectNameFilter(c.filter);
            emit fd->filterSelected(c.filter);  // as choosing it in the dialog does
            test::typeFileName(fd, dir.filePath(c.typed));
            QMetaObject::invokeMethod(fd, "accept");
        });
        // Returns only after the menu and the Save As dialog have both been answered, so the
        // status line and the file can be checked straight away.
        rightClickPicture();
        const QString path = dir.filePath(c.written);
        EXPECT_EQ(status()->text(), QString(text::kScreenSavedTo).arg(path));
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), c.format);
        const QImage read = reader.read();
        // The colour table and pixel indices read below have meaning only in an indexed image, and
        // the loops rely on the full size, so a mismatch in either ends the test.
        ASSERT_EQ(read.format(), QImage::Format_Indexed8);
        ASSERT_EQ(read.size(), QSize(kScreenWidth, kScreenHeight));
        EXPECT_EQ(read.colorTable(), palette);
        // Mismatches are counted and checked once, so a bad file gives one failure and not one for
        // each pixel.
        int wrong = 0;
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                wrong += read.pixelIndex(x, y) != served.screen[std::size_t(y) * kScreenWidth + std::size_t(x)];
        EXPECT_EQ(wrong, 0);
    }
    // SetUp() removed the remembered folder, so this value can only come from the indexed saves
    // above.
    EXPECT_EQ(lastSaveFolder(), dir.path());
}

}  // namespace
}  // namespace tavrin
