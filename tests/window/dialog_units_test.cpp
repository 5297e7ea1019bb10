// Dialog units to pixels, and the combo box and progress bar rules the
// window relies on.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>

#include "winframe/controls.h"
#include "winframe/dialog_units.h"

namespace tavrin {
namespace {

// Runs fixed tables and short call sequences through the integer scaling, the rectangle mapping
// and the two control wrappers. The wrappers are attached to plain Qt widgets on the stack, so
// results can be read from either side. Later checks in the combo box test build on the selection
// earlier ones left.
TEST(DialogUnits, MulDivRoundsHalfAwayFromZero)
{
    // Halves move away from zero on both sides: 7*6/4 is 10.5 and gives 11, -5*6/4 is -7.5 and
    // gives -8. A zero divisor gives -1.
    const struct {
        int a, b, c, result;
    } cases[] = {{7, 6, 4, 11},  {5, 6, 4, 8},   {1, 6, 4, 2}, {3, 13, 8, 5}, {-5, 6, 4, -8},
                 {5, -6, 4, -8}, {5, 6, -4, -8}, {0, 6, 4, 0}, {7, 6, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnits, EdgesAreConvertedOnTheirOwn)
{
    // Windows' usual 8-point base units: 6 x 13.
    const DialogBaseUnits u{6, 13};
    EXPECT_EQ(mapDialogRect(0, 0, 455, 358, u), QRect(0, 0, 683, 582));
    // The size comes from converted edges: the right edge (7+15)*6/4 is 33, less the left 11
    // leaves 22, where 15 converted alone would round to 23.
    EXPECT_EQ(mapDialogRect(7, 7, 15, 13, u), QRect(11, 11, 22, 22));
    // Two controls that touch in units touch in pixels.
    const QRect left = mapDialogRect(10, 0, 5, 8, u), right = mapDialogRect(15, 0, 5, 8, u);
    EXPECT_EQ(left.right() + 1, right.left());
}

TEST(ComboBox, SortedAddAndSelectStringWrapAround)
{
    QComboBox box;
    box.setEditable(true);
    box.setProperty("sorted", true);
    CComboBox combo;
    combo.Attach(&box);
    for (const char* s : {"COM2", "com10", "COM1", "\\\\.\\COM3"})
        combo.AddString(s);
    ASSERT_EQ(combo.GetCount(), 4);
    EXPECT_EQ(combo.GetLBText(0), "\\\\.\\COM3");
    EXPECT_EQ(combo.GetLBText(1), "COM1");
    EXPECT_EQ(combo.GetLBText(2), "com10");
    EXPECT_EQ(combo.GetLBText(3), "COM2");

    EXPECT_EQ(combo.SelectString(-1, "com1"), 1) << "case does not count";
    // A prefix is enough to match, so the search from item 2 finds "com10".
    EXPECT_EQ(combo.SelectString(1, "COM1"), 2) << "the search starts after the given item";
    EXPECT_EQ(combo.SelectString(2, "COM1"), 1) << "and wraps round";
    EXPECT_EQ(combo.SelectString(0, "\\\\"), 0) << "the start item is looked at last";
    EXPECT_EQ(combo.SelectString(-1, "COM9"), CB_ERR);
    EXPECT_EQ(box.currentText(), "\\\\.\\COM3") << "a failed search changes nothing";
}

TEST(ProgressCtrl, StepsWrapPastTheTopToTheBottom)
{
    QProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(0);
    CProgressCtrl progress;
    progress.Attach(&bar);
    progress.SetRange(0, 4);
    progress.SetStep(1);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        progress.StepIt();
        seen.push_back(progress.GetPos());
    }
    // The range 0 to 4 has five positions, so the step after 4 lands on 0, not 1.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0, 1, 2}));
}

}  // namespace
}  // namespace tavrin
