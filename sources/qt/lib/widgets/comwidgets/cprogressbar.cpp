/*
 * Implements the progress bar as a range control whose changes repaint the contents and emit
 * percentageChanged(), plus a painter that draws the bar solid or as blocks. All three
 * constructors end in init(), which sets the defaults, takes colours from the palette and fixes
 * the frame and size policy while m_inInit holds off styleChange(). setValue(), advance() and
 * setRange() clamp through bound(). drawContents() turns percentage() into geometry through
 * solidBarRect() or blockRects() and stores the result in m_barRect.
 */
#include "sources/qt/lib/widgets/comwidgets/cprogressbar.h"

#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPalette>

#include <algorithm>

CProgressBar::CProgressBar(QWidget* parent, const char* name)
    : QFrame(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    init();
}

CProgressBar::CProgressBar(int orientation, QWidget* parent, const char* name)
    : QFrame(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Any orientation other than Vertical counts as Horizontal, so the painting code sees only the
    // two known values.
    m_orientation = orientation == Vertical ? Vertical : Horizontal;
    init();
}

CProgressBar::CProgressBar(int minimum, int maximum, int value, int orientation, QWidget* parent,
                           const char* name)
    : QFrame(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, without the warning of setRange(); e.g. (50,
    // 10, 80) gives the range 50..50 and the value 50.
    m_maximum = std::max(minimum, maximum);
    m_value = bound(value);
    // The previous value starts equal to the value, so no change is pending after construction.
    m_previous = m_value;
    m_orientation = orientation == Vertical ? Vertical : Horizontal;
    init();
}

CProgressBar::~CProgressBar() = default;

void CProgressBar::init()
{
    // While set, a StyleChange event arriving during construction is ignored by styleChange().
    m_inInit = true;
    m_format = QStringLiteral("%p%");
    m_barPixmap.reset();
    m_style = Solid;
    // Colours are read before the palette is altered below, so the bar takes the inherited
    // Highlight colour.
    colorsFromPalette();
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("helvetica"), 12, QFont::Bold));
    m_textShown = true;
    QPalette pal = palette();
    // Copies the Window brush into Base for every colour group, so the Base background role set
    // above fills like the window.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const QPalette::ColorGroup g = QPalette::ColorGroup(group);
        pal.setBrush(g, QPalette::Base, pal.brush(g, QPalette::Window));
    }
    setPalette(pal);
    applyFrameStyle();
    applySizePolicy();
    m_inInit = false;
}

void CProgressBar::applyFrameStyle()
{
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
}

void CProgressBar::applySizePolicy()
{
    // The fixed side matches the 24 pixels of sizeHint(); the other side stretches with the
    // layout.
    if (m_orientation == Vertical)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CProgressBar::colorsFromPalette()
{
    const QPalette pal = palette();
    m_barColor = pal.color(QPalette::Highlight);
    m_barTextColor = pal.color(QPalette::HighlightedText);
    m_textColor = pal.color(QPalette::Text);
}

int CProgressBar::bound(int value) const
{
    // Relies on minimum <= maximum, which the constructors and setRange() keep; value 150 in
    // 0..100 gives 100.
    return std::min(std::max(value, m_minimum), m_maximum);
}

void CProgressBar::setRange(int minimum, int maximum)
{
    if (minimum > maximum) {
        qWarning("CProgressBar::setRange: minValue %d > maxValue %d", minimum, maximum);
        maximum = minimum;
    }
    // An identical range neither repaints nor emits.
    if (minimum == m_minimum && maximum == m_maximum)
        return;
    m_minimum = minimum;
    m_maximum = maximum;
    // rangeChange() runs before the value moves; valueChange() follows only when clamping changed
    // it, e.g. value 80 under a new range 0..50 becomes 50 and prevValue() keeps 80.
    const int bounded = bound(m_value);
    rangeChange();
    if (bounded != m_value) {
        m_previous = m_value;
        m_value = bounded;
        valueChange();
    }
}

void CProgressBar::setSteps(int line, int page)
{
    // Negative steps are stored as their magnitude.
    m_lineStep = std::abs(line);
    m_pageStep = std::abs(page);
}

void CProgressBar::setValue(int value)
{
    // The previous value is updated even when the value stays, so after a no-op set prevValue()
    // equals value().
    m_previous = m_value;
    m_value = bound(value);
    if (m_previous != m_value)
        valueChange();
}

void CProgressBar::advance(int n)
{
    // Wide arithmetic: a step past the ends of int is kept in the range.
    const qint64 sum = qint64(m_value) + n;
    // Clamping the wide sum before the cast keeps the int conversion from truncating.
    setValue(int(std::min<qint64>(std::max<qint64>(sum, m_minimum), m_maximum)));
}

int CProgressBar::percentage() const
{
    // Wide arithmetic: a range spanning most of int does not overflow.
    const qint64 span = qint64(m_maximum) - m_minimum;
    if (span == 0)
        return 0;
    // Truncates toward zero: range -50..50 with value 0 gives 50; value 1 in 0..3 gives 33.
    return int((qint64(m_value) - m_minimum) * 100 / span);
}

void CProgressBar::valueChange()
{
    // Only the contents are repainted; the frame stays.
    update(contentsRect());
    emit percentageChanged(percentage());
}

void CProgressBar::rangeChange()
{
    update(contentsRect());
    emit percentageChanged(percentage());
}

void CProgressBar::setStyle(int style)
{
    // Unknown styles become Solid; an unchanged style skips the repaint.
    const int s = style == Blocks ? Blocks : Solid;
    if (s == m_style)
        return;
    m_style = s;
    update();
}

void CProgressBar::setOrientation(int orientation)
{
    const int o = orientation == Vertical ? Vertical : Horizontal;
    if (o == m_orientation)
        return;
    m_orientation = o;
    // updateGeometry() makes the layout re-read sizeHint() for the swapped orientation.
    applySizePolicy();
    updateGeometry();
    update();
}

void CProgressBar::setDirection(int direction)
{
    const int d = direction == FromBottom ? FromBottom : FromTop;
    if (d == m_direction)
        return;
    m_direction = d;
    update();
}

void CProgressBar::setTextShown(bool shown)
{
    if (shown == m_textShown)
        return;
    m_textShown = shown;
    update();
}

void CProgressBar::setFormat(const QString& format)
{
    m_format = format;
    update();
}

QString CProgressBar::text() const
{
    QString t = m_format;
    // Every occurrence of each marker is replaced, %p first: "%p%" at 15 percent gives "15%", and
    // "%v of %m" with value 30 and maximum 200 gives "30 of 200".
    t.replace(QLatin1String("%p"), QString::number(percentage()));
    t.replace(QLatin1String("%v"), QString::number(m_value));
    t.replace(QLatin1String("%m"), QString::number(m_maximum));
    return t;
}

void CProgressBar::setBarColor(const QColor& color)
{
    m_barColor = color;
    m_textColor = color;
    // Dropping the image makes the bar paint with the plain colour again.
    m_barPixmap.reset();
    update();
}

void CProgressBar::setBarTextColor(const QColor& color)
{
    m_barTextColor = color;
    update();
}

void CProgressBar::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CProgressBar::setBarPixmap(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    // The widget owns its copy; a later image replaces it.
    m_barPixmap = std::make_unique<QPixmap>(pixmap);
    update();
}

QSize CProgressBar::sizeHint() const
{
    // The free side follows the widget's current size, so only the fixed side is a real hint.
    if (m_orientation == Vertical)
        return QSize(24, height());
    return QSize(width(), 24);
}

QRect CProgressBar::solidBarRect(const QRect& contents) const
{
    const int pct = percentage();
    // A horizontal bar always grows from the left: width 200 at 37 percent gives 74 pixels.
    if (m_orientation == Horizontal)
        return QRect(contents.left(), contents.top(), contents.width() * pct / 100, contents.height());
    const int h = contents.height() * pct / 100;
    if (m_direction == FromTop)
        return QRect(contents.left(), contents.top(), contents.width(), h);
    // Anchored at the bottom edge: height 100 at 30 percent gives a bar starting 70 below the top
    // and 30 high.
    return QRect(contents.left(), contents.top() + contents.height() - h, contents.width(), h);
}

QVector<QRect> CProgressBar::blockRects(const QRect& contents, int* fitting) const
{
    QVector<QRect> blocks;
    if (fitting)
        *fitting = 0;
    const bool horizontal = m_orientation == Horizontal;
    const int cross = horizontal ? contents.height() : contents.width();
    const int along = horizontal ? contents.width() : contents.height();
    // Across the bar, blocks sit 1 pixel in and leave 2 pixels on the far side.
    const int breadth = cross - 3;
    if (breadth <= 0 || along <= 0)
        return blocks;
    // Blocks are two thirds of their breadth long, at least 1: contents 200 by 24 horizontal give
    // breadth 21, length 14, and 200 / 16 = 12 fitting blocks.
    const int length = std::max(1, int(breadth * 0.67));
    const int gap = 2;
    // Blocks start 2 pixels in and stand 2 pixels apart.
    const int fit = along / (length + gap);
    if (fitting)
        *fitting = fit;
    // Truncated: 12 fitting blocks at 50 percent draw 6, at 99 percent 11.
    const int drawn = fit * percentage() / 100;
    blocks.reserve(drawn);
    for (int i = 0; i < drawn; ++i) {
        const int offset = gap + i * (length + gap);
        if (horizontal) {
            blocks << QRect(contents.left() + offset, contents.top() + 1, length, breadth);
        } else if (m_direction == FromTop) {
            blocks << QRect(contents.left() + 1, contents.top() + offset, breadth, length);
        } else {
            // Mirrors the top-down offsets so the first block ends 2 pixels above the bottom edge.
            blocks << QRect(contents.left() + 1, contents.top() + contents.height() - offset - length, breadth,
                            length);
        }
    }
    return blocks;
}

void CProgressBar::paintEvent(QPaintEvent* event)
{
    // The frame is painted first, then the contents over its interior.
    QFrame::paintEvent(event);
    QPainter painter(this);
    drawContents(&painter);
}

void CProgressBar::drawContents(QPainter* p)
{
    const QRect cr = contentsRect();
    QBrush bar(m_barColor);
    if (m_barPixmap)
        bar.setTexture(*m_barPixmap);
    const QBrush background = palette().brush(backgroundRole());
    // The text over the bar is drawn in the background's colour, which replaces m_barTextColor on
    // every paint.
    m_barTextColor = background.color();

    // The Blocks style draws no text, whatever textShown() says.
    if (m_style == Blocks) {
        p->fillRect(cr, background);
        const QVector<QRect> blocks = blockRects(cr);
        QRect all;
        for (const QRect& r : blocks) {
            p->fillRect(r, bar);
            // The union of the drawn blocks; stays empty when none are drawn.
            all |= r;
        }
        m_barRect = all;
        return;
    }

    m_barRect = solidBarRect(cr);
    p->fillRect(cr, background);
    p->fillRect(m_barRect, bar);
    if (!m_textShown)
        return;

    const QString shown = text();
    // The text uses this fixed font, not the widget font set in init().
    p->setFont(QFont(QStringLiteral("Arial"), 10));
    auto drawText = [&](const QColor& color) {
        p->save();
        p->setPen(color);
        if (m_orientation == Horizontal) {
            p->drawText(cr, Qt::AlignCenter, shown);
        } else {
            // Rotated by 90 degrees about the centre of the contents.
            p->translate(cr.center());
            p->rotate(90);
            // After the 90 degree turn width and height swap, so the rectangle is centred on the
            // new origin with swapped sides.
            const QRect turned(-cr.height() / 2, -cr.width() / 2, cr.height(), cr.width());
            p->drawText(turned, Qt::AlignCenter, shown);
        }
        p->restore();
    };
    // Two passes: the whole text in the text colour, then again clipped to the bar, so the letters
    // change colour exactly at the bar's edge.
    drawText(m_textColor);
    if (!m_barRect.isEmpty()) {
        p->save();
        p->setClipRect(m_barRect);
        drawText(m_barTextColor);
        p->restore();
    }
}

void CProgressBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        styleChange();
    else if (event->type() == QEvent::PaletteChange)
        paletteChange();
}

void CProgressBar::styleChange()
{
    // Skips the StyleChange events that construction itself may cause.
    if (m_inInit)
        return;
    applyFrameStyle();
    update();
}

void CProgressBar::paletteChange()
{
    // Colours set with setBarColor(), setBarTextColor() or setTextColor() are replaced by the
    // palette's.
    colorsFromPalette();
}
