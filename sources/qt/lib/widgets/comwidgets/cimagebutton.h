#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QString>

// A push button drawn with three images: normal, pointer over it (hover) and
// pressed (down), with a text colour for each. The text is drawn with a font
// of the button's own that leaves the widget's font alone. clicked(int)
// carries the button's id.
class CImageButton : public QPushButton
{
    Q_OBJECT
public:
    // Which of the three images a paint shows.
    enum Image { NormalImage, HoverImage, DownImage };

    explicit CImageButton(QWidget* parent = nullptr, const char* name = nullptr, int id = 0);
    ~CImageButton() override;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

    // Keeps the text, takes its shortcut key (the character after '&') as
    // the button's accelerator and sets the button text. (Hides
    // QAbstractButton::setText, which is not virtual.)
    virtual void setText(const QString& text);
    QString text() const { return m_text; }
    // Keeps the font for drawing; the widget's own font is not changed.
    // (Hides QWidget::setFont.)
    virtual void setFont(const QFont& font);
    QFont textFont() const { return m_font; }

    void setNormalPixmap(const QPixmap& pixmap);
    void setHoverPixmap(const QPixmap& pixmap);
    void setDownPixmap(const QPixmap& pixmap);
    QPixmap normalPixmap() const { return m_normalPixmap; }
    QPixmap hoverPixmap() const { return m_hoverPixmap; }
    QPixmap downPixmap() const { return m_downPixmap; }
    void setNormalColor(const QColor& color);
    void setHoverColor(const QColor& color);
    void setDownColor(const QColor& color);
    QColor normalColor() const { return m_normalColor; }
    QColor hoverColor() const { return m_hoverColor; }
    QColor downColor() const { return m_downColor; }

    bool focusRectangle() const { return m_focusRect; }
    void setFocusRectangle(bool on) { m_focusRect = on; }

    // The width of the widest line of the text (lines separated by line
    // feeds) in the kept font plus 30 pixels, by that line's height.
    QSize textSize() const;

    // Whether the pointer is over the button (as the enter and leave events
    // told it).
    bool hovered() const { return m_hover; }
    // The image and text colour the next paint uses.
    Image currentImage() const;
    QColor currentTextColor() const;

signals:
    void clicked(int id);

public slots:
    void onClicked();
    void onPressed();
    void onReleased();
    void onToggled(bool on);
    // Draws the button down exactly when on is true (a toggle button is
    // switched to that state).
    virtual void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    virtual void drawButton(QPainter* painter);

private:
    int m_id = 0;
    QString m_text;
    QFont m_font;
    QColor m_normalColor;
    QColor m_hoverColor;
    QColor m_downColor;
    QPixmap m_normalPixmap;
    QPixmap m_hoverPixmap;
    QPixmap m_downPixmap;
    mutable int m_textWidth = -1;
    mutable int m_textHeight = -1;
    bool m_focusRect = true;
    bool m_hover = false;
    bool m_on = false;
};
