#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <memory>

// A progress bar that draws itself solid or as blocks, horizontally or
// vertically (growing from either end), with a text made from a format:
// "%p" is the percentage, "%v" the value and "%m" the maximum.
//
// It carries its own range control (Qt 5 has no QRangeControl): a range
// (0 to 100 by default), a value kept inside it, a line step of 1 and a page
// step of 10. Changing the value or the range repaints the contents and emits
// percentageChanged().
class CProgressBar : public QFrame
{
    Q_OBJECT
public:
    enum Style { Solid = 0, Blocks = 1 };
    enum Orientation { Horizontal = 0, Vertical = 1 };
    // Which end a vertical bar grows from.
    enum Direction { FromTop = 0, FromBottom = 1 };

    explicit CProgressBar(QWidget* parent = nullptr, const char* name = nullptr);
    CProgressBar(int orientation, QWidget* parent = nullptr, const char* name = nullptr);
    CProgressBar(int minimum, int maximum, int value, int orientation, QWidget* parent = nullptr,
                 const char* name = nullptr);
    ~CProgressBar() override;

    // The range control.
    int value() const { return m_value; }
    int minValue() const { return m_minimum; }
    int maxValue() const { return m_maximum; }
    int prevValue() const { return m_previous; }
    int lineStep() const { return m_lineStep; }
    int pageStep() const { return m_pageStep; }
    // A minimum above the maximum makes the maximum the minimum (with a
    // warning). The value is kept inside the new range.
    void setRange(int minimum, int maximum);
    void setMinValue(int minimum) { setRange(minimum, m_maximum); }
    void setMaxValue(int maximum) { setRange(m_minimum, maximum); }
    void setSteps(int line, int page);

    // (value - minimum) * 100 / (maximum - minimum); 0 for an empty range.
    int percentage() const;

    int style() const { return m_style; }
    void setStyle(int style);
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation);
    int direction() const { return m_direction; }
    void setDirection(int direction);
    bool textShown() const { return m_textShown; }
    void setTextShown(bool shown);
    QString format() const { return m_format; }
    void setFormat(const QString& format);
    // The format with its markers replaced.
    QString text() const;

    QColor barColor() const { return m_barColor; }
    // Both the bar colour and the colour of the text over the rest of the
    // bar; drops the bar image.
    void setBarColor(const QColor& color);
    QColor barTextColor() const { return m_barTextColor; }
    void setBarTextColor(const QColor& color);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    // A copy of the image; a null image is ignored.
    void setBarPixmap(const QPixmap& pixmap);
    const QPixmap* barPixmap() const { return m_barPixmap.get(); }

    // The bar of the last paint, and the geometry a paint of these contents
    // would give: the solid bar, or the blocks drawn (style Blocks).
    QRect barRect() const { return m_barRect; }
    QRect solidBarRect(const QRect& contents) const;
    QVector<QRect> blockRects(const QRect& contents, int* fitting = nullptr) const;

    // Vertical: 24 wide and as high as the widget; horizontal: as wide as the
    // widget and 24 high.
    QSize sizeHint() const override;

signals:
    void percentageChanged(int percentage);

public slots:
    void setValue(int value);
    // The value becomes the current value plus n.
    void advance(int n);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    virtual void drawContents(QPainter* painter);
    // The range control's notifications.
    virtual void valueChange();
    virtual void rangeChange();
    // Qt 3's style and palette notifications.
    virtual void styleChange();
    virtual void paletteChange();

private:
    void init();
    void applyFrameStyle();
    void applySizePolicy();
    void colorsFromPalette();
    int bound(int value) const;

    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    int m_previous = 0;
    int m_lineStep = 1;
    int m_pageStep = 10;

    std::unique_ptr<QPixmap> m_barPixmap;
    QColor m_barColor;
    QColor m_barTextColor;
    QColor m_textColor;
    QRect m_barRect;
    int m_style = Solid;
    int m_orientation = Horizontal;
    int m_direction = FromTop;
    bool m_textShown = true;
    QString m_format;
    bool m_inInit = false;
};
