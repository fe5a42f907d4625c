/*
 * Supplies the wizard's three standard pictures, preferring the application's image source and
 * drawing a default with QPainter when the source has none. pixmap() asks CResourceFactory first
 * and falls back to builtin(). builtin() matches the name against logoName, iconName and
 * backgroundName and runs the matching draw function; any other name gives a null pixmap. Each
 * draw function paints into a fresh canvas using the three shared blue tones.
 */
#include "sources/qt/lib/widgets/comwidgets/cwizardimages.h"

#include "sources/qt/lib/framework/cresourcefactory.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// The three tones shared by every drawn default.
const QColor Blue(0x1f, 0x5f, 0xb4);
const QColor DarkBlue(0x12, 0x33, 0x6b);
const QColor LightBlue(0x9c, 0xc3, 0xee);

QImage canvas(int width, int height, const QColor& fill)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // The fill sets every pixel first, so the logo's transparent fill leaves the corners outside
    // its rounded rectangle see-through.
    image.fill(fill);
    return image;
}

// A small blue badge with three swept vanes.
QImage drawLogo()
{
    QImage image = canvas(110, 26, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 26);
    g.setColorAt(0, Blue.lighter(130));
    g.setColorAt(1, DarkBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The half-pixel offset with a 109 by 25 size keeps the antialiased edge inside the 110 by 26
    // canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, 109, 25), 5, 5);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // The vanes start 8 pixels apart at x 10, 18 and 26 and each curves up to end 14 pixels
    // further right, at 24, 32 and 40, just left of the bar that starts at 44.
    for (int i = 0; i < 3; ++i) {
        QPainterPath vane;
        const qreal x = 10 + i * 8;
        vane.moveTo(x, 20);
        vane.quadTo(x + 4, 6, x + 14, 5);
        p.drawPath(vane);
    }
    p.setPen(QPen(LightBlue, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(44, 13), QPointF(100, 13));
    return image;
}

// A blue disc with a white arrow pointing ahead.
QImage drawIcon()
{
    // Unlike the logo, the icon sits on an opaque white canvas.
    QImage image = canvas(48, 48, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 48, 48);
    g.setColorAt(0, LightBlue);
    g.setColorAt(1, Blue);
    p.setPen(QPen(DarkBlue, 1.5));
    p.setBrush(g);
    p.drawEllipse(QRectF(3, 3, 42, 42));
    // The shaft runs from x 13 to 25 between y 20 and 28; the head widens to y 13 and 35 and meets
    // its tip at (37, 24), the disc's middle row.
    const QPolygonF arrow({QPointF(13, 20), QPointF(25, 20), QPointF(25, 13), QPointF(37, 24),
                           QPointF(25, 35), QPointF(25, 28), QPointF(13, 28)});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    return image;
}

// A page-sized picture: a blue band down the left with pale rings, white
// elsewhere.
QImage drawBackground()
{
    QImage image = canvas(500, 330, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 330);
    g.setColorAt(0, Blue);
    g.setColorAt(1, DarkBlue);
    // The band takes the left 164 of the 500 pixels; the rest stays white.
    p.fillRect(QRect(0, 0, 164, 330), g);
    p.setPen(QPen(QColor(255, 255, 255, 60), 6));
    p.setBrush(Qt::NoBrush);
    // Five rings of radius 30, 60, 90, 120 and 150 around (40, 290); the larger ones run past the
    // canvas bottom and, at radius 150, past the band's edge at x 164, and are clipped.
    for (int r = 30; r <= 150; r += 30)
        p.drawEllipse(QPointF(40, 290), r, r);
    return image;
}

} // namespace

QPixmap CWizardImages::builtin(const QString& name)
{
    QImage image;
    if (name == logoName())
        image = drawLogo();
    else if (name == iconName())
        image = drawIcon();
    else if (name == backgroundName())
        image = drawBackground();
    // An unmatched name leaves image default-constructed and therefore null, which gives a null
    // pixmap.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap CWizardImages::pixmap(const QString& name)
{
    // A picture from the source takes precedence, even for the three built-in names.
    const QPixmap fromSource = CResourceFactory::pixmap(name, false);
    if (!fromSource.isNull())
        return fromSource;
    return builtin(name);
}
