// The window with targets of other kinds: the target chooser, a frame of any
// size shown scaled, and the pixel inspector on the frame's own pixels.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include "app/target_chooser.h"
#include "app/window_settings.h"
#include "capture/texts.h"
#include "link/profile_file.h"
#include "main_window_fixture.h"
#include "winframe/controls.h"

namespace tavrin {
namespace {

// Drives the dialog through its own widgets, with a simulated target on the line, and compares the
// result with values worked out apart from it. The window tests share a fixture that picks combo
// entries, writes profile files and answers the file dialog; a target must be started before the
// port is opened, and the port opened before a screen is fetched. The later tests need no dialog
// instance: they run the chooser on a bare combo box over a temporary configuration folder, and
// call the scaling function directly.
class TargetWindowTest : public test::MainWindowTest {
protected:
    QComboBox* targets() const { return qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_TARGET_COMBO)); }
    // Callers pass the keys alone, as the section header is put in front here. The file is closed,
    // and so written out, when `f` goes out of scope; it lives in `dir`, which is removed with the
    // fixture.
    QString writeProfile(const QString& name, const QByteArray& keys)
    {
        const QString file = dir.filePath(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[target]\n" + keys);
        return file;
    }
    // Chooses "Open profile file..." and answers its dialog with `file`.
    void openProfileFile(const QString& file)
    {
        // The answer is set up before the entry is activated below, so that it is ready when the
        // dialog appears.
        answerer.expect([file](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr) << "expected the file dialog";
            EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptOpen);
            test::typeFileName(fd, file);
            QMetaObject::invokeMethod(fd, "accept");
        });
        // The entry that opens a file is found by its place, the last; the text check stops the
        // helper if another entry has taken that place.
        const int open = targets()->count() - 1;
        ASSERT_EQ(targets()->itemText(open), "Open profile file...");
        targets()->setCurrentIndex(open);
        // Qt emits activated for a person's choice and not for setCurrentIndex, so the test emits
        // it itself.
        emit targets()->activated(open);
    }
    void startTargetOf(const TargetProfile& p) { startTarget(TargetOptions{test::everyByteScreen(p), 0, {}, p}); }
    QTemporaryDir dir;
};

TEST_F(TargetWindowTest, TheChooserListsTheProfilesAndOpenProfileFileLast)
{
    ASSERT_NE(targets(), nullptr);
    QStringList items;
    for (int i = 0; i < targets()->count(); ++i)
        items << targets()->itemText(i);
    EXPECT_EQ(items.first(), "vga");
    EXPECT_EQ(targets()->currentText(), "vga") << "the default, with nothing remembered";
    // Looks for the shipped names without fixing their order or the number of entries, so a
    // further profile does not break the test.
    for (const char* shipped : {"camera-160x120-gray", "fpga-320x240-rgb332", "lcd-320x240-rgb565", "oled-128x64-mono"})
        EXPECT_TRUE(items.contains(shipped)) << shipped;
    EXPECT_EQ(items.last(), "Open profile file...");
    EXPECT_EQ(dlg.Target(), vgaTarget());
    EXPECT_TRUE(label(IDC_ZOOM)->text().isEmpty()) << "no picture yet";
}

// A small frame fills the picture area by a whole factor; the inspector
// names the frame's own pixel under the pointer, and the value sent.
TEST_F(TargetWindowTest, ASmallFrameIsShownScaledAndInspectedPixelByPixel)
{
    const QString file = writeProfile("small.ini", "name = small\nsize = 150x110\nformat = rgb565le\n"
                                                   "palette-request = none\nbaud = 921600\n");
    // The same file is read here without the window, which gives a profile to hold the window's
    // target against.
    std::string error;
    const auto profile = readProfileFile(file.toStdString(), &error);
    ASSERT_TRUE(profile) << error;
    openProfileFile(file);
    EXPECT_EQ(targets()->currentText(), "small (file " + file + ")")
        << "shown by its name, as every program names it, and its file";
    EXPECT_EQ(dlg.Target(), *profile);

    startTargetOf(*profile);
    openTarget();
    EXPECT_EQ(dlg.m_link.m_dcb.baudRate, 921600u) << "the line set up for the target";
    getScreen();
    ASSERT_EQ(status()->text(), text::kCaptureComplete);
    // Worked out from the bytes the target served, so a wrong decoding in the window cannot agree
    // with itself.
    const Frame expected = test::expectedImage(*profile, served);
    EXPECT_TRUE(test::samePicture(dlg.m_image, expected));

    // 150 x 110 four times over is 600 x 440: the most that fits 640 x 480.
    const Frame shown = test::imageOf(label(IDC_SCREEN)->pixmap());
    ASSERT_EQ(shown.width, 600);
    ASSERT_EQ(shown.height, 440);
    EXPECT_EQ(label(IDC_FRAME_SIZE)->text(), "150 x 110");
    EXPECT_EQ(label(IDC_ZOOM)->text(), "Zoom 400%");
    // Two opposite corners of the frame and a pixel inside it, each tried at two opposite corners
    // of its 4 x 4 square and at a point within.
    for (QPoint frame : {QPoint(0, 0), QPoint(149, 109), QPoint(77, 31)}) {
        for (QPoint within : {QPoint(0, 0), QPoint(3, 3), QPoint(1, 2)}) {
            // Frame pixel (77, 31) with (1, 2) inside its square is picture point (309, 126).
            const QPoint at = frame * 4 + within;
            EXPECT_EQ(shown.pixel(at.x(), at.y()), expected.pixel(frame.x(), frame.y())) << "a sharp square of 4 x 4";
            // A row is 150 pixels of 2 bytes, 300 in all: pixel (77, 31) starts at 31 * 300 + 77 *
            // 2 = 9454. The last pixel, (149, 109), takes bytes 32998 and 32999, the end of the
            // 33,000.
            const std::size_t offset = std::size_t(frame.y()) * 300 + std::size_t(frame.x()) * 2;
            // Low byte first, as rgb565le has it: bytes 0x34, 0x12 make 0x1234.
            const unsigned raw = served.screen[offset] | unsigned(served.screen[offset + 1]) << 8;
            // The text gives the value as sent, before decoding, and then the decoded colour as
            // #RRGGBB in capitals.
            EXPECT_EQ(dlg.InspectorText(at),
                      QString::asprintf("x %d, y %d: 0x%04X, %s", frame.x(), frame.y(), raw,
                                        qPrintable(QColor(expected.pixel(frame.x(), frame.y())[0], expected.pixel(frame.x(), frame.y())[1], expected.pixel(frame.x(), frame.y())[2]).name().toUpper())));
        }
    }
    // The picture's columns run from 0 to 599, so 600 is the first one outside it.
    EXPECT_TRUE(dlg.InspectorText(QPoint(600, 10)).isEmpty()) << "beyond the frame";

    // Save as indexed is for frames of palette indices only.
    answerer.expect([](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->data().toUInt() == ID_SCREEN_SAVE_INDEXED) {
                EXPECT_FALSE(a->isEnabled());
            }
        }
        w->close();
    });
    // The event goes to the dialog, not to the label, so a point on the picture is first turned
    // into the dialog's coordinates.
    const QPoint at = label(IDC_SCREEN)->mapTo(&dlg, QPoint(20, 20));
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dlg.mapToGlobal(at));
    QApplication::sendEvent(&dlg, &event);

    // The target that opened is chosen again at the next start.
    const TargetChoice next = TargetChooser::initialChoice(std::nullopt);
    // What is remembered is the file's path, not the name "small", as the file lies in a temporary
    // folder of its own.
    EXPECT_EQ(next.source, file.toStdString());
    EXPECT_EQ(next.profile, *profile);
}

TEST_F(TargetWindowTest, ChoosingATargetWhileThePortIsOpenSetsTheLineUpAgain)
{
    startTarget();
    openTarget();
    EXPECT_EQ(dlg.m_link.m_dcb.baudRate, 3000000u);
    // findText gives -1 for a missing entry, which setCurrentIndex would take as "nothing chosen".
    const int lcd = targets()->findText("lcd-320x240-rgb565");
    ASSERT_GE(lcd, 0);
    targets()->setCurrentIndex(lcd);
    emit targets()->activated(lcd);
    EXPECT_TRUE(test::portOpen(dlg.m_link, *target, status()->text().toStdString()));
    // The new rate is there without a second openTarget: the choice alone changed the open line
    // from 3,000,000 baud.
    EXPECT_EQ(dlg.m_link.m_dcb.baudRate, 921600u);
    EXPECT_EQ(dlg.Target().width, 320);
    EXPECT_EQ(dlg.Target().screenRequest, std::vector<std::uint8_t>{0x53});
    EXPECT_EQ(TargetChooser::initialChoice(std::nullopt).source, "vga") << "remembered only when a port opens with it";
}

// The chooser shows each target by its one name, the name the programs
// take and report it by; a vga.ini of the user's never stands in for the
// built-in target, and the built-in's tooltip says so.
TEST(TargetChooserNames, EachTargetByItsOneNameAndVgaIsTheBuiltInTarget)
{
    test::ConfigFolder config;
    const QString folder = config.dir.filePath("tavrin/profiles");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [](const QString& file, const QByteArray& keys) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The 9 is the length of "[target]" and its line end; a short write would leave a profile
        // cut off.
        ASSERT_EQ(f.write("[target]\n" + keys), keys.size() + 9);
    };
    // A valid profile that differs from the built-in one, so the comparison with vgaTarget() below
    // would fail if it were taken instead.
    write(folder + "/vga.ini", "size = 320x240\nformat = gray8\npalette-request = none\n");
    write(folder + "/lcd.ini", "name = lcd-320x240\nsize = 320x240\n");
    // With no name key, the profile goes by its file's name, "bench".
    write(folder + "/bench.ini", "size = 96x64\n");
    QTemporaryDir elsewhere;
    // Outside the profiles folder a name key may differ from the file's name, as "board" does
    // here; lcd.ini, inside it, is refused for that.
    const QString file = elsewhere.filePath("board-file.ini");
    write(file, "name = board\nsize = 64x32\n");

    // Declared before the wrapper and the chooser, the box is destroyed after both.
    QComboBox box;
    CComboBox combo;
    combo.Attach(&box);
    TargetChooser chooser(combo, nullptr, {});
    const std::optional<TargetChoice> none;
    chooser.refresh(TargetChooser::initialChoice(none));
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    EXPECT_EQ(items.count("vga"), 1) << items.join(", ").toStdString();
    EXPECT_EQ(items.first(), "vga");
    EXPECT_TRUE(items.contains("bench"));
    EXPECT_FALSE(items.contains("lcd")) << "refused: its name key disagrees with its file's name";
    EXPECT_FALSE(items.contains("lcd-320x240"));
    EXPECT_EQ(chooser.current().profile, vgaTarget()) << "the built-in target, with nothing remembered";
    const QString notice = folder + "/vga.ini is not used";
    // Index 0 is the vga entry, as checked above; the closed box carries the same notice while vga
    // is chosen.
    EXPECT_TRUE(box.itemData(0, Qt::ToolTipRole).toString().contains(notice))
        << box.itemData(0, Qt::ToolTipRole).toString().toStdString();
    EXPECT_TRUE(box.toolTip().contains(notice)) << box.toolTip().toStdString();

    // A file given by its path: its name key, as --check reports it.
    std::string error;
    const auto board = findProfile(file.toStdString(), &error);
    ASSERT_TRUE(board) << error;
    chooser.refresh({*board, file.toStdString(), "board"});
    EXPECT_EQ(box.currentText(), "board (file " + file + ")") << "its name, and where it comes from";
    EXPECT_TRUE(box.toolTip().contains(file)) << "and where its file is";
    // As the next start finds it again.
    windowSettings().setValue("targets/lastOpened", file);
    // The stored path leads back to the file, and the label comes from its name key, not from
    // "board-file".
    EXPECT_EQ(TargetChooser::initialChoice(none).label, "board");
    windowSettings().setValue("targets/lastOpened", "vga");
    // The user's vga.ini is still in the folder, yet the remembered name "vga" gives the built-in
    // target.
    EXPECT_EQ(TargetChooser::initialChoice(none).profile, vgaTarget());
}

// Each size in the picture area: up by the largest whole factor that fits,
// or down to fit; 640 x 480 as it is.
TEST(PictureArea, ScalesByAWholeFactorOrDownToFit)
{
    // The tighter side decides. 128 x 64 would fit 5 times across and 7 times down, so it gets 5;
    // 330 x 100 stays as it is, since twice 330 is 660. Shrinking 4096 x 16 gives a height of 2.5,
    // shown as 2, while the zoom stays the exact 640 / 4096.
    const struct {
        QSize frame, shown;
        double zoom;
    } cases[] = {
        {{640, 480}, {640, 480}, 1.0},    {{320, 240}, {640, 480}, 2.0},        {{160, 120}, {640, 480}, 4.0},
        {{128, 64}, {640, 320}, 5.0},     {{330, 100}, {330, 100}, 1.0},        {{1, 1}, {480, 480}, 480.0},
        {{1024, 768}, {640, 480}, 0.625}, {{4096, 16}, {640, 2}, 640.0 / 4096}, {{641, 480}, {640, 479}, 640.0 / 641},
    };
    for (const auto& c : cases) {
        QImage frame(c.frame, QImage::Format_RGB888);
        // A QImage made from a size and format starts with undefined pixels, so it is filled
        // before use.
        frame.fill(Qt::red);
        // Set back to 0 for each case, so a zoom left unwritten cannot pass with the value of the
        // case before.
        double zoom = 0;
        const QPixmap shown = CTavrinDlg::ScaledForDisplay(frame, &zoom);
        EXPECT_EQ(shown.size(), c.shown) << c.frame.width() << "x" << c.frame.height();
        EXPECT_DOUBLE_EQ(zoom, c.zoom) << c.frame.width() << "x" << c.frame.height();
    }
}

}  // namespace
}  // namespace tavrin
