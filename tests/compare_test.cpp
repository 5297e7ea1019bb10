// A captured picture against a known-good one: the figures and the picture
// of the differences, pixel by pixel, on small pictures made for each case.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>

#include "capture/picture_compare.h"

namespace tavrin {
namespace {

// 16 x 12, every pixel a colour of its own.
QImage golden()
{
    QImage image(16, 12, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 15, y * 20, (x + y) * 7));
    return image;
}

QImage changed(std::function<void(QImage&)> change)
{
    QImage image = golden();
    change(image);
    return image;
}

void shift(QImage& image, int x, int y, int by)
{
    const QRgb c = image.pixel(x, y);
    image.setPixel(x, y, qRgb(std::min(255, qRed(c) + by), qGreen(c), qBlue(c)));
}

// White, but black over the pixels to leave out.
QImage maskOut(QRect hidden)
{
    QImage mask(16, 12, QImage::Format_RGB32);
    mask.fill(Qt::white);
    for (int y = hidden.top(); y <= hidden.bottom(); ++y)
        for (int x = hidden.left(); x <= hidden.right(); ++x)
            mask.setPixel(x, y, qRgb(0, 0, 0));
    return mask;
}

TEST(PictureCompare, CountsMeasuresAndBoundsTheDifferences)
{
    const QImage oneOff = changed([](QImage& i) { shift(i, 10, 5, 37); });
    const QImage twoOff = changed([](QImage& i) {
        shift(i, 2, 3, 5);
        shift(i, 7, 9, 90);
    });
    const QImage mask = maskOut(QRect(9, 4, 3, 3));
    const struct {
        const char* what;
        QImage picture;
        int tolerance;
        const QImage* mask;
        std::size_t compared, differing;
        int largest;
        QRect bounds;
    } cases[] = {
        {"the same", golden(), 0, nullptr, 192, 0, 0, {}},
        {"one pixel off by 37", oneOff, 0, nullptr, 192, 1, 37, QRect(10, 5, 1, 1)},
        {"within a tolerance of 37", oneOff, 37, nullptr, 192, 0, 37, {}},
        {"just beyond a tolerance of 36", oneOff, 36, nullptr, 192, 1, 37, QRect(10, 5, 1, 1)},
        {"two pixels: the box holds both", twoOff, 0, nullptr, 192, 2, 90, QRect(QPoint(2, 3), QPoint(7, 9))},
        {"one beyond the tolerance, one within", twoOff, 10, nullptr, 192, 1, 90, QRect(7, 9, 1, 1)},
        {"masked out", oneOff, 0, &mask, 192 - 9, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const auto result = comparePictures(c.picture, golden(), {c.tolerance, c.mask}, &error);
        ASSERT_TRUE(result) << error.toStdString();
        EXPECT_EQ(result->compared, c.compared);
        EXPECT_EQ(result->differing, c.differing);
        EXPECT_EQ(result->matches(), c.differing == 0);
        EXPECT_EQ(result->largestDifference, c.largest);
        EXPECT_EQ(result->bounds, c.bounds);
    }
}

TEST(PictureCompare, PicturesOfAnotherSizeAreAnErrorThatSaysBoth)
{
    QString error;
    EXPECT_FALSE(comparePictures(golden(), golden().copy(0, 0, 8, 12), {}, &error));
    EXPECT_EQ(error, "the expected picture is 8 x 12, the captured one 16 x 12");
    const QImage smallMask(4, 4, QImage::Format_RGB32);
    EXPECT_FALSE(comparePictures(golden(), golden(), {0, &smallMask}, &error));
    EXPECT_EQ(error, "the mask is 4 x 4, the pictures 16 x 12");
    EXPECT_FALSE(comparePictures(QImage(), golden(), {}, &error));
}

TEST(PictureCompare, TheDifferencePictureMarksEachDifferenceAndTheBox)
{
    const QImage picture = changed([](QImage& i) { shift(i, 10, 5, 37); });
    const QImage mask = maskOut(QRect(0, 0, 2, 2));
    const CompareOptions options{0, &mask};
    const auto result = comparePictures(picture, golden(), options, nullptr);
    ASSERT_TRUE(result);
    const QImage diff = differencePicture(picture, golden(), options, *result);
    ASSERT_EQ(diff.size(), picture.size());
    const auto dimmed = [&](int x, int y, int by) {
        const QRgb c = picture.pixel(x, y);
        return qRgb(qRed(c) / by, qGreen(c) / by, qBlue(c) / by);
    };
    EXPECT_EQ(diff.pixel(10, 5), qRgb(255, 0, 255)) << "the differing pixel";
    for (const QPoint box : {QPoint(9, 4), QPoint(11, 6), QPoint(9, 6), QPoint(11, 4), QPoint(10, 4)}) {
        EXPECT_EQ(diff.pixel(box), qRgb(255, 255, 0)) << box.x() << "," << box.y() << ": the box around it";
    }
    EXPECT_EQ(diff.pixel(14, 10), dimmed(14, 10, 3)) << "a matching pixel, dimmed";
    EXPECT_EQ(diff.pixel(1, 1), dimmed(1, 1, 8)) << "a masked pixel, darker still";
}

TEST(PictureCompare, TheFiguresInWords)
{
    PictureComparison c;
    c.compared = 307200;
    c.largestDifference = 2;
    EXPECT_EQ(comparisonText(c, 2), "all 307,200 compared pixels match (largest difference 2, tolerance 2)");
    c.differing = 3;
    c.largestDifference = 37;
    c.bounds = QRect(QPoint(10, 5), QPoint(12, 5));
    EXPECT_EQ(
        comparisonText(c, 0),
        "3 of 307,200 compared pixels differ by more than 0 (largest difference 37), within x 10 to 12, y 5 to 5");
}

}  // namespace
}  // namespace tavrin
