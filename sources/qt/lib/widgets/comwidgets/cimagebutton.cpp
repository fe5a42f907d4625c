/*
 * Draws a push button itself: paintEvent calls drawButton, which tiles the parent's background
 * texture, then draws the image currentImage() picks, then the kept text in that state's colour
 * and, with focus, a focus frame. The pick uses the hover flag from enter and leave events, the on
 * flag from setOn and toggles, and the base button's down state; the pressed, released and toggled
 * slots repaint at once. textSize() caches its result in mutable fields that setText and setFont
 * reset to -1.
 */
#include "sources/qt/lib/widgets/comwidgets/cimagebutton.h"

#include <QFontMetrics>
#include <QKeySequence>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

CImageButton::CImageButton(QWidget* parent, const char* name, int id)
    : QPushButton(parent)
    , m_id(id)
    , m_font(QPushButton::font())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setCursor(Qt::PointingHandCursor);
    // All three text colours start as the palette's button text colour, so colours that are never
    // set draw alike in every state.
    const QColor text = palette().color(QPalette::ButtonText);
    m_normalColor = text;
    m_hoverColor = text;
    m_downColor = text;
    connect(this, &QAbstractButton::clicked, this, &CImageButton::onClicked);
    connect(this, &QAbstractButton::toggled, this, &CImageButton::onToggled);
    connect(this, &QAbstractButton::pressed, this, &CImageButton::onPressed);
    connect(this, &QAbstractButton::released, this, &CImageButton::onReleased);
}

CImageButton::~CImageButton() = default;

void CImageButton::setText(const QString& text)
{
    m_text = text;
    m_textWidth = -1;
    m_textHeight = -1;
    QPushButton::setText(text);
    // Text without an '&' marker gives an empty sequence, which clears any earlier shortcut.
    setShortcut(QKeySequence::mnemonic(text));
}

void CImageButton::setFont(const QFont& font)
{
    m_font = font;
    m_textWidth = -1;
    m_textHeight = -1;
    update();
}

void CImageButton::setNormalPixmap(const QPixmap& pixmap)
{
    m_normalPixmap = pixmap;
    update();
}

void CImageButton::setHoverPixmap(const QPixmap& pixmap)
{
    m_hoverPixmap = pixmap;
    update();
}

void CImageButton::setDownPixmap(const QPixmap& pixmap)
{
    m_downPixmap = pixmap;
    update();
}

void CImageButton::setNormalColor(const QColor& color)
{
    m_normalColor = color;
    update();
}

void CImageButton::setHoverColor(const QColor& color)
{
    m_hoverColor = color;
    update();
}

void CImageButton::setDownColor(const QColor& color)
{
    m_downColor = color;
    update();
}

QSize CImageButton::textSize() const
{
    if (m_textWidth < 0 || m_textHeight < 0) {
        const QFontMetrics metrics(m_font);
        QSize widest = metrics.size(Qt::TextSingleLine, m_text);
        if (m_text.contains(QLatin1Char('\n'))) {
            widest = QSize(-1, 0);
            const QStringList lines = m_text.split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                const QSize s = metrics.size(Qt::TextSingleLine, line);
                if (s.width() > widest.width())
                    widest = s;
            }
        }
        m_textWidth = widest.width() + 30;
        m_textHeight = widest.height();
    }
    return QSize(m_textWidth, m_textHeight);
}

CImageButton::Image CImageButton::currentImage() const
{
    // A toggle button ignores hover: the down image while checked or held, else the normal one.
    if (isCheckable())
        return (m_on || isDown()) ? DownImage : NormalImage;
    if (!m_hover)
        return NormalImage;
    // A plain button held while the pointer is outside it shows the normal image.
    return isDown() ? DownImage : HoverImage;
}

QColor CImageButton::currentTextColor() const
{
    switch (currentImage()) {
    case DownImage:
        return m_downColor;
    case HoverImage:
        return m_hoverColor;
    case NormalImage:
        break;
    }
    return m_normalColor;
}

void CImageButton::onClicked()
{
    emit clicked(m_id);
}

void CImageButton::onPressed()
{
    repaint();
}

void CImageButton::onReleased()
{
    repaint();
}

void CImageButton::onToggled(bool on)
{
    m_on = on;
    repaint();
}

void CImageButton::setOn(bool on)
{
    m_on = on;
    if (isCheckable())
        setChecked(on);
    else
        setDown(on);
    repaint();
}

void CImageButton::enterEvent(QEvent* event)
{
    m_hover = true;
    // Hover changes no image of a toggle button, so only plain buttons repaint.
    if (!isCheckable())
        repaint();
    QPushButton::enterEvent(event);
}

void CImageButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    if (!isCheckable())
        repaint();
    QPushButton::leaveEvent(event);
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawButton(&painter);
}

void CImageButton::drawButton(QPainter* p)
{
    // Show the parent's background through the button.
    if (QWidget* parent = parentWidget()) {
        // Offsetting the tile by pos() lines its pattern up with the parent's own; a plain colour
        // brush has no texture, so nothing is drawn.
        const QPixmap tile = parent->palette().brush(parent->backgroundRole()).texture();
        if (!tile.isNull())
            p->drawTiledPixmap(rect(), tile, pos());
    }

    const Image image = currentImage();
    const QPixmap& pixmap = image == DownImage    ? m_downPixmap
                            : image == HoverImage ? m_hoverPixmap
                                                  : m_normalPixmap;
    if (!pixmap.isNull())
        p->drawPixmap(rect().adjusted(1, 1, -1, -1), pixmap);

    p->setFont(m_font);
    p->setPen(currentTextColor());
    // Text starts 20 pixels in and is vertically centred; the '&' marker is drawn as an underline.
    p->drawText(QRect(20, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                m_text);

    if (hasFocus() && m_focusRect) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, p, this);
    }
}
