// Draws the diagnostics program's built-in pictures and writes them, with the
// resource collection file that lists them, into an output directory:
//
//     mkdiagimages <output directory>
//
// Every picture is our own simple artwork drawn with QPainter at the name,
// size, depth and alpha of the program's image collection. Run at build time.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>
#include <QVector>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

struct Entry
{
    const char* name;
    int width;
    int height;
    int depth;     // 8: indexed colours, 32: one ARGB value per pixel
    bool alpha;
    std::function<void(QPainter&, const QRectF&)> draw;
};

// Shared palette for the helpers below, which derive shades with lighter() and darker();
// darker(150), for example, gives two thirds of the brightness and darker(200) half.
const QColor Blue(0x1f, 0x5f, 0xb4);
const QColor DarkBlue(0x12, 0x33, 0x6b);
const QColor Green(0x2e, 0xa0, 0x3c);
const QColor Red(0xc8, 0x28, 0x28);
const QColor Yellow(0xf0, 0xc0, 0x20);
const QColor Grey(0x80, 0x80, 0x80);

// A round lamp with a light spot, used by the tray and status pictures.
void lamp(QPainter& p, const QRectF& r, const QColor& colour)
{
    // The ball is inset by one pixel on each side so its one-pixel outline stays inside r. The
    // gradient's centre is moved up and left by a fifth of the size, which puts the light spot
    // there and darkens the colour towards the lower right.
    const QRectF ball = r.adjusted(1, 1, -1, -1);
    QRadialGradient g(ball.center() - QPointF(ball.width() / 5, ball.height() / 5), ball.width() * 0.7);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(0.6, colour);
    g.setColorAt(1, colour.darker(150));
    p.setPen(QPen(colour.darker(200), 1));
    p.setBrush(g);
    p.drawEllipse(ball);
}

// A USB plug seen from the side, pointing right.
void usbPlug(QPainter& p, const QRectF& r, const QColor& colour)
{
    // All coordinates are fractions of r, so the plug scales to any box. The pen is w/40 but at
    // least 1 pixel, so the 170-wide plug in usb_big.png gets a 4.25-pixel outline.
    const qreal w = r.width(), h = r.height();
    p.setPen(QPen(colour.darker(160), qMax<qreal>(1, w / 40)));
    p.setBrush(colour);
    // cable
    p.drawRect(QRectF(r.left(), r.top() + h * 0.45, w * 0.3, h * 0.1));
    // body
    p.drawRoundedRect(QRectF(r.left() + w * 0.3, r.top() + h * 0.3, w * 0.35, h * 0.4), w / 20, w / 20);
    // metal shell
    p.setBrush(QColor(0xc0, 0xc0, 0xc8));
    // The metal shell starts at 0.65 of the width, exactly where the body ends. The two dark
    // rectangles drawn next lie inside it.
    p.drawRect(QRectF(r.left() + w * 0.65, r.top() + h * 0.36, w * 0.3, h * 0.28));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawRect(QRectF(r.left() + w * 0.72, r.top() + h * 0.42, w * 0.06, h * 0.05));
    p.drawRect(QRectF(r.left() + w * 0.72, r.top() + h * 0.53, w * 0.06, h * 0.05));
}

// The USB trident symbol.
void usbTrident(QPainter& p, const QRectF& r, const QColor& colour)
{
    const qreal w = r.width(), h = r.height();
    // The pen is at least 1.5 pixels, otherwise w/14: 16/14 is about 1.14, so usb_small.png uses
    // 1.5, while the 72-wide USB.png uses about 5.1.
    const qreal pen = qMax<qreal>(1.5, w / 14);
    p.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    // The stem runs from 12% above the bottom to 18% below the top. The arrowhead triangle sits on
    // its top point and reaches another 0.1 h higher.
    const QPointF base(r.left() + w * 0.5, r.bottom() - h * 0.12);
    const QPointF top(r.left() + w * 0.5, r.top() + h * 0.18);
    p.drawLine(base, top);
    p.drawPolygon(QPolygonF() << QPointF(top.x(), top.y() - h * 0.1) << QPointF(top.x() - w * 0.08, top.y())
                              << QPointF(top.x() + w * 0.08, top.y()));
    // The left branch leaves the stem 0.3 h above the base and ends in a circle; the right branch
    // leaves at 0.2 h and ends in a square, so the two do not start at the same point.
    p.drawLine(QPointF(base.x(), base.y() - h * 0.3), QPointF(r.left() + w * 0.25, base.y() - h * 0.45));
    p.drawLine(QPointF(r.left() + w * 0.25, base.y() - h * 0.45), QPointF(r.left() + w * 0.25, base.y() - h * 0.55));
    p.drawEllipse(QPointF(r.left() + w * 0.25, base.y() - h * 0.58), w * 0.05, w * 0.05);
    p.drawLine(QPointF(base.x(), base.y() - h * 0.2), QPointF(r.left() + w * 0.75, base.y() - h * 0.35));
    p.drawLine(QPointF(r.left() + w * 0.75, base.y() - h * 0.35), QPointF(r.left() + w * 0.75, base.y() - h * 0.48));
    p.drawRect(QRectF(r.left() + w * 0.7, base.y() - h * 0.56, w * 0.1, h * 0.08));
    p.drawEllipse(base, w * 0.08, w * 0.08);
}

// A telephone line socket with a signal wave, for the DSL pictures.
void dslLine(QPainter& p, const QRectF& r, const QColor& wave, bool synced)
{
    const qreal w = r.width(), h = r.height();
    // The socket plate fills 55% to 90% of the height, and the dark rectangle inside it is the
    // jack opening.
    p.setPen(QPen(Grey.darker(150), 2));
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRoundedRect(QRectF(r.left() + w * 0.08, r.top() + h * 0.55, w * 0.84, h * 0.35), 6, 6);
    p.setBrush(QColor(0x50, 0x50, 0x50));
    p.drawRect(QRectF(r.left() + w * 0.4, r.top() + h * 0.65, w * 0.2, h * 0.15));
    QPainterPath path;
    path.moveTo(r.left() + w * 0.08, r.top() + h * 0.3);
    // Each of the three segments is 0.28 of the width, starting at 0.08, so the wave ends at 0.92,
    // the plate's right edge. The control points at a quarter and three quarters of each segment
    // give one full up-and-down swing per segment.
    const int waves = 3;
    for (int i = 0; i < waves; ++i) {
        const qreal x0 = r.left() + w * (0.08 + 0.28 * i);
        // A synced line swings 0.15 h each way; otherwise 0.04 h, which looks almost flat.
        const qreal amp = synced ? h * 0.15 : h * 0.04;
        path.cubicTo(x0 + w * 0.07, r.top() + h * 0.3 - amp, x0 + w * 0.21, r.top() + h * 0.3 + amp,
                     x0 + w * 0.28, r.top() + h * 0.3);
    }
    // Without this the path would be filled with the jack colour still set as the brush.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(wave, qMax<qreal>(2, w / 20), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
}

// A cross drawn over a picture (not connected).
void cross(QPainter& p, const QRectF& r)
{
    // The cross covers only the top-right corner, 0.65 to 0.95 of the width and 0.05 to 0.35 of
    // the height, so the picture under it stays visible.
    p.setPen(QPen(Red, qMax<qreal>(2, r.width() / 12), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft() + QPointF(r.width() * 0.65, r.height() * 0.05),
               r.topLeft() + QPointF(r.width() * 0.95, r.height() * 0.35));
    p.drawLine(r.topLeft() + QPointF(r.width() * 0.95, r.height() * 0.05),
               r.topLeft() + QPointF(r.width() * 0.65, r.height() * 0.35));
}

// A tick (done, connected).
void tick(QPainter& p, const QRectF& r, const QColor& colour)
{
    // The stroke is a sixth of the width, at least 2 pixels; the tick in Connected.PNG gets a
    // 36-wide box and so a 6-pixel stroke.
    p.setPen(QPen(colour, qMax<qreal>(2, r.width() / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.55)
                               << QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.8)
                               << QPointF(r.left() + r.width() * 0.88, r.top() + r.height() * 0.2));
}

// A warning triangle with an exclamation mark.
void exclamation(QPainter& p, const QRectF& r)
{
    const qreal w = r.width(), h = r.height();
    p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
    p.setBrush(Yellow);
    // The apex is at the top centre and the base runs along the bottom edge. The bar covers 0.3 to
    // 0.68 of the height and the dot 0.76 to 0.88.
    p.drawPolygon(QPolygonF() << QPointF(r.left() + w / 2, r.top()) << QPointF(r.right(), r.bottom())
                              << QPointF(r.left(), r.bottom()));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(r.left() + w * 0.44, r.top() + h * 0.3, w * 0.12, h * 0.38));
    p.drawRect(QRectF(r.left() + w * 0.44, r.top() + h * 0.76, w * 0.12, h * 0.12));
}

// A blue disc with a white "i".
void info(QPainter& p, const QRectF& r)
{
    // The disc is drawn first, so the white dot and stem drawn after it land on top.
    lamp(p, r, Blue);
    const qreal w = r.width(), h = r.height();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.left() + w / 2, r.top() + h * 0.27), w * 0.07, w * 0.07);
    p.drawRoundedRect(QRectF(r.left() + w * 0.43, r.top() + h * 0.4, w * 0.14, h * 0.38), 1, 1);
}

// The product's logo: a stylised "C" wing and the name.
void logo(QPainter& p, const QRectF& r, const QString& text, const QColor& background)
{
    // A default QColor is invalid, so callers pass one to leave the canvas untouched and keep
    // transparent pictures transparent around the mark.
    if (background.isValid())
        p.fillRect(r, background);
    const qreal h = r.height();
    // The mark is a square 0.8 of the height, so the logo's layout follows r's height. With an
    // empty text, as in the 16×16 icon, only this 12.8-pixel mark is drawn.
    const QRectF mark(r.left() + h * 0.1, r.top() + h * 0.1, h * 0.8, h * 0.8);
    p.setPen(QPen(Blue, qMax<qreal>(2, h / 7), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree. The arc starts at 40° and spans 280°, which leaves
    // an 80° gap centred on the right side.
    p.drawArc(mark, 40 * 16, 280 * 16);
    p.setPen(QPen(Green, qMax<qreal>(1.5, h / 12), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(mark.center(), QPointF(mark.right(), mark.top() + mark.height() * 0.2));
    QFont font;
    font.setBold(true);
    // The font is 60% of the height, at least 8 pixels; a 26-pixel-high logo gets 15.
    font.setPixelSize(qMax(8, int(h * 0.6)));
    p.setFont(font);
    p.setPen(DarkBlue);
    p.drawText(QRectF(mark.right() + h * 0.15, r.top(), r.width() - mark.right() - h * 0.15, h),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

// A small arrow pointing right.
void arrow(QPainter& p, const QRectF& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    // The triangle is inset 2 pixels at the top, bottom and left, and its tip sits 1 pixel from
    // the right edge at mid-height.
    p.drawPolygon(QPolygonF() << QPointF(r.left() + 2, r.top() + 2) << QPointF(r.right() - 1, r.center().y())
                              << QPointF(r.left() + 2, r.bottom() - 2));
}

// A sheet of paper with lines (dump report).
void report(QPainter& p, const QRectF& r)
{
    const qreal w = r.width(), h = r.height();
    p.setPen(QPen(Grey.darker(140), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + w * 0.18, r.top() + h * 0.06, w * 0.64, h * 0.88));
    p.setPen(QPen(Blue, 1.5));
    // The five lines sit at 0.22, 0.35, 0.48, 0.61 and 0.74 of the height. The odd ones stop at
    // 0.62 of the width instead of 0.72, giving a ragged text look.
    for (int i = 0; i < 5; ++i) {
        const qreal y = r.top() + h * (0.22 + 0.13 * i);
        p.drawLine(QPointF(r.left() + w * 0.28, y), QPointF(r.left() + w * (i % 2 ? 0.62 : 0.72), y));
    }
}

// A gear wheel (set-up).
void gear(QPainter& p, const QRectF& r)
{
    const QPointF c = r.center();
    const qreal outer = r.width() * 0.45, inner = r.width() * 0.33;
    QPolygonF poly;
    const int teeth = 10;
    // The outline has 40 points, 9° apart. In each run of four, two sit on the outer radius and
    // two on the inner one, which gives 10 flat-topped teeth.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal a = 2 * M_PI * i / (teeth * 4);
        const qreal rad = (i % 4 < 2) ? outer : inner;
        poly << QPointF(c.x() + rad * std::cos(a), c.y() + rad * std::sin(a));
    }
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0xb0, 0xb8, 0xc8));
    g.setColorAt(1, QColor(0x50, 0x58, 0x70));
    p.setPen(QPen(QColor(0x30, 0x30, 0x40), 1));
    p.setBrush(g);
    p.drawPolygon(poly);
    // The pen is still set, so the white hub also gets the dark outline.
    p.setBrush(Qt::white);
    p.drawEllipse(c, r.width() * 0.12, r.width() * 0.12);
}

// The indexed form of a picture: its own colours when there are at most 256,
// otherwise the colours reduced until they fit. Alpha is kept in the table.
QImage toIndexed(const QImage& argb, bool alpha)
{
    // Each pass keeps the top 8-shift bits of every channel: shift 0 keeps the colours exact,
    // shift 3 masks with 0xF8, and shift 6 with 0xC0. At shift 6 at most 64 opaque colours plus
    // one transparent entry remain, so that pass always fits. Low bits are cut off, not rounded.
    for (int shift = 0; shift <= 6; ++shift) {
        const int mask = (0xFF << shift) & 0xFF;
        QHash<QRgb, int> index;
        QVector<QRgb> table;
        QImage out(argb.size(), QImage::Format_Indexed8);
        bool fits = true;
        // The check on fits also stops the row loop once a pass has broken out of the pixel loop.
        for (int y = 0; y < argb.height() && fits; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uchar* dst = out.scanLine(y);
            for (int x = 0; x < argb.width(); ++x) {
                QRgb c = line[x];
                int a = qAlpha(c);
                // Alpha is reduced to fully clear or fully opaque at 128, and every clear pixel
                // maps to the single entry (0,0,0,0). Without alpha every pixel is opaque.
                if (!alpha)
                    a = 255;
                else
                    a = a < 128 ? 0 : 255;
                c = a == 0 ? qRgba(0, 0, 0, 0) : qRgba(qRed(c) & mask, qGreen(c) & mask, qBlue(c) & mask, a);
                auto it = index.constFind(c);
                if (it == index.constEnd()) {
                    // The 257th distinct colour abandons the pass. The next pass rebuilds the
                    // table and the image from scratch with one more bit dropped.
                    if (table.size() == 256) {
                        fits = false;
                        break;
                    }
                    it = index.insert(c, table.size());
                    table.append(c);
                }
                // Table order is the order in which colours first appear, scanning rows from the
                // top.
                dst[x] = uchar(it.value());
            }
        }
        if (fits) {
            out.setColorTable(table);
            return out;
        }
    }
    return argb.convertToFormat(QImage::Format_Indexed8);
}

// The list order is the order in which files are written and listed in the resource file. Each
// draw function receives the full canvas rectangle; some shrink it for margins, so green.png draws
// a 26×26 lamp at (3,3).
QList<Entry> entries()
{
    const QColor none;
    return {
        {"arrow.png", 12, 13, 8, true, [](QPainter& p, const QRectF& r) { arrow(p, r); }},
        {"done.png", 12, 13, 8, true, [](QPainter& p, const QRectF& r) { tick(p, r, Green); }},
        {"exclamation_icon16x16.png", 15, 16, 8, true, [](QPainter& p, const QRectF& r) { exclamation(p, r); }},
        {"exclamation_icon32x32.png", 32, 32, 8, true,
         [](QPainter& p, const QRectF& r) { exclamation(p, r.adjusted(1, 2, -1, -1)); }},
        {"failed.png", 12, 13, 8, true,
         [](QPainter& p, const QRectF& r) {
             // This cross runs corner to corner with a 2-pixel inset, unlike cross(), which uses
             // only the top-right corner.
             p.setPen(QPen(Red, 2.5, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(r.topLeft() + QPointF(2, 2), r.bottomRight() - QPointF(2, 2));
             p.drawLine(QPointF(r.right() - 2, r.top() + 2), QPointF(r.left() + 2, r.bottom() - 2));
         }},
        {"info.png", 32, 32, 32, true, [](QPainter& p, const QRectF& r) { info(p, r); }},
        {"setupIcon.png", 80, 80, 8, true, [](QPainter& p, const QRectF& r) { gear(p, r); }},
        {"corvaneLogoSmall.png", 153, 26, 8, false,
         [](QPainter& p, const QRectF& r) { logo(p, r, QStringLiteral("Corvane"), Qt::white); }},
        {"USB.png", 72, 69, 32, true, [](QPainter& p, const QRectF& r) { usbTrident(p, r, DarkBlue); }},
        {"corvaneIcon16x16.PNG", 16, 16, 8, true,
         [](QPainter& p, const QRectF& r) { logo(p, r, QString(), QColor()); }},
        {"corvaneLogo.png", 227, 109, 8, true,
         [](QPainter& p, const QRectF& r) { logo(p, r.adjusted(4, 24, -4, -24), QStringLiteral("Corvane"), QColor()); }},
        {"halvardLogo.png", 90, 28, 32, false,
         [](QPainter& p, const QRectF& r) {
             p.fillRect(r, Qt::white);
             QFont font;
             font.setItalic(true);
             font.setPixelSize(16);
             p.setFont(font);
             p.setPen(Grey.darker(160));
             p.drawText(r, Qt::AlignCenter, QStringLiteral("Halvard"));
         }},
        {"Connected.PNG", 60, 60, 32, true,
         [](QPainter& p, const QRectF& r) { lamp(p, r, Green); tick(p, r.adjusted(12, 12, -12, -12), Qt::white); }},
        {"notConnected.PNG", 60, 60, 32, true,
         [](QPainter& p, const QRectF& r) { lamp(p, r, Red); }},
        {"Initializing.PNG", 60, 60, 32, true,
         [](QPainter& p, const QRectF& r) { lamp(p, r, Yellow); }},
        {"dumpreport.png", 32, 32, 32, true, [](QPainter& p, const QRectF& r) { report(p, r); }},
        {"dsl_connected.png", 80, 80, 32, true,
         [](QPainter& p, const QRectF& r) { dslLine(p, r, Green, true); }},
        {"dsl_notconnected.png", 80, 80, 32, true,
         [](QPainter& p, const QRectF& r) { dslLine(p, r, Grey, false); cross(p, r); }},
        {"usb_notconnected.png", 80, 80, 32, true,
         [](QPainter& p, const QRectF& r) { usbPlug(p, r, Grey); cross(p, r); }},
        {"usb_connected.png", 80, 80, 32, true,
         [](QPainter& p, const QRectF& r) { usbPlug(p, r, Blue); }},
        {"usb_big.png", 360, 239, 8, false,
         [](QPainter& p, const QRectF& r) {
             // Two helpers are drawn into fixed boxes: the trident in a 200-pixel square at
             // (20,20) and the plug in 170×120 at (180,60). Depth 8 means no smoothing and then
             // indexing.
             p.fillRect(r, Qt::white);
             usbTrident(p, QRectF(r.left() + 20, r.top() + 20, 200, 200), DarkBlue);
             usbPlug(p, QRectF(r.left() + 180, r.top() + 60, 170, 120), Blue);
         }},
        {"usb_small.png", 16, 16, 32, true, [](QPainter& p, const QRectF& r) { usbTrident(p, r, DarkBlue); }},
        {"green.png", 32, 32, 32, true, [](QPainter& p, const QRectF& r) { lamp(p, r.adjusted(3, 3, -3, -3), Green); }},
        {"red.png", 32, 32, 32, true, [](QPainter& p, const QRectF& r) { lamp(p, r.adjusted(3, 3, -3, -3), Red); }},
        {"yellow.png", 32, 32, 32, true, [](QPainter& p, const QRectF& r) { lamp(p, r.adjusted(3, 3, -3, -3), Yellow); }},
    };
}

} // namespace

// Exit codes: 2 for wrong usage, 1 when a directory or file cannot be made, 0 on success. It stops
// at the first picture that cannot be saved, leaving the pictures already written and no resource
// file.
int main(int argc, char** argv)
{
    // QFont and text drawing need a QGuiApplication to exist, so it is created even before the
    // arguments are checked.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdiagimages <output directory>\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates the output directory itself and succeeds when the path already exists.
    if (!QDir().mkpath(outDir + "/images")) {
        std::fprintf(stderr, "mkdiagimages: cannot create %s/images\n", argv[1]);
        return 1;
    }

    QString qrc;
    QTextStream qrcOut(&qrc);
    // The resource file is built in memory and written only after every picture has been saved.
    qrcOut << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/images\">\n";
    for (const Entry& e : entries()) {
        // Every picture is drawn on an ARGB32 canvas; 8-bit pictures are converted only after
        // drawing.
        QImage canvas(e.width, e.height, QImage::Format_ARGB32);
        canvas.fill(e.alpha ? Qt::transparent : Qt::white);
        {
            // The painter lives in its own block so it has ended before the canvas is converted or
            // saved.
            QPainter p(&canvas);
            // Indexed pictures are drawn without smoothing so they keep few colours.
            p.setRenderHint(QPainter::Antialiasing, e.depth == 32);
            e.draw(p, QRectF(0, 0, e.width, e.height));
        }
        QImage image;
        // A 32-bit picture with alpha is saved as it was drawn; without alpha, RGB32 drops the
        // alpha channel.
        if (e.depth == 8)
            image = toIndexed(canvas, e.alpha);
        else
            image = e.alpha ? canvas : canvas.convertToFormat(QImage::Format_RGB32);
        const QString file = outDir + "/images/" + QString::fromLatin1(e.name);
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "mkdiagimages: cannot write %s\n", qPrintable(file));
            return 1;
        }
        // The alias is the bare name under the /images prefix, while the path is relative to the
        // resource file's own directory, matching the file written above.
        qrcOut << "  <file alias=\"" << e.name << "\">images/" << e.name << "</file>\n";
    }
    qrcOut << "</qresource>\n</RCC>\n";
    // The flush moves the stream's buffered text into qrc before it is encoded.
    qrcOut.flush();

    QFile out(outDir + "/diagnostics_images.qrc");
    // A short write counts as a failure, since the count is checked against the UTF-8 byte length.
    // Truncate replaces any older file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(qrc.toUtf8()) != qrc.toUtf8().size()) {
        std::fprintf(stderr, "mkdiagimages: cannot write the resource collection file\n");
        return 1;
    }
    return 0;
}
