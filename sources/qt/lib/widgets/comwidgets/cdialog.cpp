/*
 * Implements CDialog's soft disable, icon, colour and show-time sizing. setEnabled() passes the
 * dialog to CWidget::filterDescendants with the inverted flag and records it in m_inputEnabled.
 * eventFilter() then swallows input events while that flag is false. The icon by name goes through
 * CIconResource, and colours through CWidget::setPaletteOnTree.
 */
#include "sources/qt/lib/widgets/comwidgets/cdialog.h"

#include "sources/qt/lib/widgets/comwidgets/ciconresource.h"
#include "sources/qt/lib/widgets/comwidgets/cwidget.h"

#include <QEvent>
#include <QPalette>

namespace {

// True only for the four mouse and two key event types; wheel, focus, paint and all other events
// still pass while input is disabled.
bool isBlocked(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

CDialog::CDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
}

CDialog::~CDialog() = default;

bool CDialog::eventFilter(QObject* object, QEvent* event)
{
    // Returning true consumes the event, so the filtered widget never receives it.
    if (!m_inputEnabled && isBlocked(event->type()))
        return true;
    return QDialog::eventFilter(object, event);
}

void CDialog::setIcon(const QPixmap& pixmap)
{
    setWindowIcon(QIcon(pixmap));
}

void CDialog::setIcon(const QString& name)
{
    CIconResource::setWindowIcon(this, name);
}

void CDialog::setColors(const QColor& background, const QColor& base)
{
    QPalette palette(background);
    palette.setColor(QPalette::Base, base);
    CWidget::setPaletteOnTree(this, palette);
}

void CDialog::setEnabled(bool enable)
{
    // QDialog's own enabled state is never changed here, so the widgets keep their enabled look
    // while their input is swallowed.
    CWidget::filterDescendants(this, !enable);
    m_inputEnabled = enable;
}

void CDialog::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Taken after QDialog::setVisible so the size the dialog has once shown becomes the limit; no
    // minimum is set, so it can still shrink.
    if (visible && CWidget::fixesSizeOnShow(this))
        setMaximumSize(size());
}
