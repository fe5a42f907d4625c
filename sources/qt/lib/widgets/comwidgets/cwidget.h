#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

// Framework base of windows: a "soft" disable that blocks the user's mouse
// buttons and keys to the widget and all its children without greying them,
// a window icon given by name, and one call that colours the widget and all
// its children.
class CWidget : public QWidget
{
    Q_OBJECT
public:
    // Installs the widget as an event filter on itself.
    explicit CWidget(QWidget* parent = nullptr, const char* name = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWidget() override;

    // While input is disabled: consumes mouse button presses, releases and
    // double clicks and key presses and releases (mouse moves pass).
    bool eventFilter(QObject* object, QEvent* event) override;

    // The window icon from a picture.
    virtual void setIcon(const QPixmap& pixmap);
    virtual bool isInputEnabled() const { return m_inputEnabled; }
    // The window icon by name (CIconResource::windowIcon): the icon file
    // <base>.ico, the icon resource <base>.png, the picture file <base>.png,
    // then the application's image source; an empty name does nothing.
    virtual void setIcon(const QString& name);
    // A palette made from the colour (button and background colour) on the
    // widget and every descendant widget.
    virtual void setColor(const QColor& color);

    // The show of the framework: after showing, unless the widget is a window
    // without dialog border that can be maximised, fixes its size to the
    // current size and keeps that size and the current position.
    void setVisible(bool visible) override;

    // The kept size and position (none until the widget is first shown).
    std::optional<QSize> keptSize() const { return m_keptSize; }
    std::optional<QPoint> keptPosition() const { return m_keptPosition; }

    // Whether show fixes the size of a widget of these flags.
    static bool fixesSizeOnShow(const QWidget* widget);
    // The palette on the widget and every descendant widget.
    static void setPaletteOnTree(QWidget* widget, const QPalette& palette);
    // The soft disable: installs the widget as event filter on every
    // descendant widget, or removes those filters again.
    static void filterDescendants(QWidget* widget, bool install);

public slots:
    // false installs the widget as event filter on every descendant widget
    // and clears input enabled; true removes those filters and sets it again.
    // Qt's own enabled state is not touched, so nothing is greyed. (Hides
    // QWidget::setEnabled, which is not virtual.)
    virtual void setEnabled(bool enable);

protected:
    // With a kept size, puts the kept geometry back first.
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_inputEnabled = true;
    std::optional<QSize> m_keptSize;
    std::optional<QPoint> m_keptPosition;
};
