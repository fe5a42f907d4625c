/*
 * Base widget that can block user input without greying, put one palette on its whole subtree, and
 * keep its size and position once shown. Blocking runs through a single eventFilter. The
 * constructor installs the widget as a filter on itself, setEnabled(false) also installs it on
 * every existing descendant, and while m_inputEnabled is false the filter swallows mouse buttons
 * and keys for all of them. setVisible fixes the size on show for most window kinds and records
 * size and position; resizeEvent then puts that geometry back, guarded by a file-level flag
 * against re-entry.
 */
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"

#include <QDialog>
#include <QEvent>
#include <QPalette>
#include <QResizeEvent>

namespace {

// Set while resizeEvent puts the kept geometry back, so the resize that this
// causes does not do it again.
bool g_inResize = false;

// True for the five event types the soft disable swallows; mouse moves, wheel, focus and paint
// events all fall through.
bool isBlocked(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

CWidget::CWidget(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Filtering its own events makes the soft disable cover the widget itself, not only the
    // descendants that filterDescendants adds.
    installEventFilter(this);
}

CWidget::~CWidget() = default;

bool CWidget::eventFilter(QObject* object, QEvent* event)
{
    // Returning true consumes the event before its target sees it.
    if (!m_inputEnabled && isBlocked(event->type()))
        return true;
    return QWidget::eventFilter(object, event);
}

void CWidget::setIcon(const QPixmap& pixmap)
{
    setWindowIcon(QIcon(pixmap));
}

void CWidget::setIcon(const QString& name)
{
    CIconResource::setWindowIcon(this, name);
}

void CWidget::setColor(const QColor& color)
{
    setPaletteOnTree(this, QPalette(color, color));
}

void CWidget::setEnabled(bool enable)
{
    // The descendant list is taken at this call, so children created after setEnabled(false) are
    // not filtered.
    filterDescendants(this, !enable);
    m_inputEnabled = enable;
}

void CWidget::setPaletteOnTree(QWidget* widget, const QPalette& palette)
{
    widget->setPalette(palette);
    const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
    for (QWidget* w : descendants)
        w->setPalette(palette);
}

void CWidget::filterDescendants(QWidget* widget, bool install)
{
    const QList<QWidget*> descendants = widget->findChildren<QWidget*>();
    for (QWidget* w : descendants) {
        if (install)
            w->installEventFilter(widget);
        else
            w->removeEventFilter(widget);
    }
}

bool CWidget::fixesSizeOnShow(const QWidget* widget)
{
    const Qt::WindowFlags flags = widget->windowFlags();
    const Qt::WindowType type = widget->windowType();
    // Worked case: a Qt::Window with the maximise hint gives dialogBorder false and canMaximize
    // true, so the result is false and the size stays free; a Qt::Dialog with the same hint gives
    // true.
    const bool dialogBorder = type == Qt::Dialog || type == Qt::Sheet
                              || (flags & Qt::MSWindowsFixedSizeDialogHint);
    const bool canMaximize = widget->isWindow() && (flags & Qt::WindowMaximizeButtonHint);
    return !((!dialogBorder) && canMaximize);
}

void CWidget::setVisible(bool visible)
{
    // Showing first means the size recorded below is the one the widget has once it is shown.
    QWidget::setVisible(visible);
    if (!visible || !fixesSizeOnShow(this))
        return;
    const QSize current = size();
    setFixedSize(current);
    m_keptSize = current;
    m_keptPosition = geometry().topLeft();
}

void CWidget::resizeEvent(QResizeEvent* event)
{
    // Both kept values are set together in setVisible. g_inResize stops the resize event that
    // setGeometry can send back into this method from restoring again; the flag is shared by every
    // CWidget.
    if (m_keptSize && m_keptPosition && !g_inResize) {
        g_inResize = true;
        setGeometry(QRect(*m_keptPosition, *m_keptSize));
        g_inResize = false;
    }
    QWidget::resizeEvent(event);
}
