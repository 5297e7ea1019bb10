// Draws the application icon and the port indicator bitmaps into res/images.
// The pictures are committed; run this again only to change them:
//   build/tavrin-artwork res/images
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// A small monitor showing colour bars, with a serial plug on its cable.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // Stand.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 74, 82));
    p.drawRect(QRectF(26, 44, 10, 8));
    p.drawRoundedRect(QRectF(17, 50, 28, 5), 2, 2);

    // Bezel and screen.
    p.setBrush(QColor(44, 47, 54));
    p.drawRoundedRect(QRectF(3, 6, 56, 40), 4, 4);
    const QRectF screen(7, 10, 48, 31);
    const QColor bars[] = {{255, 255, 255}, {255, 255, 85}, {85, 255, 255}, {85, 255, 85},
                           {255, 85, 255},  {255, 85, 85},  {85, 85, 255}};
    const double w = screen.width() / 7;
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRectF(screen.left() + i * w, screen.top(), w + 0.5, screen.height() * 0.62), bars[i]);
    QLinearGradient ramp(screen.left(), 0, screen.right(), 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    p.fillRect(QRectF(screen.left(), screen.top() + screen.height() * 0.62, screen.width(), screen.height() * 0.38),
               ramp);

    // Cable from the back of the monitor to a D-sub plug.
    QPainterPath cable;
    cable.moveTo(48, 44);
    cable.cubicTo(52, 56, 58, 52, 58, 47);
    p.setPen(QPen(QColor(30, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(QPen(QColor(30, 30, 30), 1.2));
    p.setBrush(QColor(210, 170, 60));
    QPainterPath plug;
    plug.moveTo(52, 36);
    plug.lineTo(63, 36);
    plug.lineTo(61.5, 47);
    plug.lineTo(53.5, 47);
    plug.closeSubpath();
    p.drawPath(plug);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 50, 20));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(55 + i * 2.5, 39.5), 0.8, 0.8);
    for (int i = 0; i < 2; ++i)
        p.drawEllipse(QPointF(56.2 + i * 2.5, 43), 0.8, 0.8);
    return image;
}

// 36 x 37, 24 bits: a check mark (open) or a cross (closed) on the dialog's grey.
QImage drawIndicator(bool open)
{
    QImage image(36, 37, QImage::Format_RGB888);
    image.fill(QColor(240, 240, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (open) {
        QPainterPath tick;
        tick.moveTo(7, 19);
        tick.lineTo(15, 28);
        tick.lineTo(30, 8);
        p.setPen(QPen(QColor(20, 140, 40), 5.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    } else {
        p.setPen(QPen(QColor(200, 30, 30), 5.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(27, 28));
        p.drawLine(QPointF(27, 9), QPointF(9, 28));
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("res/images"));
    bool ok = true;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256})
        ok &= drawIcon(size).save(out.filePath(QStringLiteral("tavrin-%1.png").arg(size)));
    ok &= drawIndicator(true).save(out.filePath(QStringLiteral("port-open.png")));
    ok &= drawIndicator(false).save(out.filePath(QStringLiteral("port-closed.png")));
    if (!ok)
        std::fprintf(stderr, "tavrin-artwork: could not write into %s\n", qPrintable(out.path()));
    return ok ? 0 : 1;
}
