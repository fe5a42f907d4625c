#include "app/diagnostics/cusbtab.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QTabWidget>

namespace {

const char* const TRACE_SOURCE = "TABUSB";

const char* const ICON_WARNING_SMALL = "exclamation_icon16x16.png";
const char* const ICON_WARNING = "exclamation_icon32x32.png";
const char* const ICON_INFO = "info.png";

// A picture by name from the image collection; the empty name gives a null
// pixmap, which clears a label.
QPixmap picture(const char* name)
{
    return CResourceFactory::pixmap(QString::fromLatin1(name), false);
}

void showPicture(QLabel* label, const char* name)
{
    const QPixmap pm = picture(name);
    if (pm.isNull())
        label->clear();
    else
        label->setPixmap(pm);
}

} // namespace

CUsbTab::CUsbTab(CDiagnosticsDlgImpl* dialog)
    : m_dialog(dialog)
{
}

CUsbTab::~CUsbTab() = default;

void CUsbTab::loadImages()
{
}

void CUsbTab::init()
{
    reset();
}

void CUsbTab::setTabIcon(const QString& name)
{
    const int index = m_dialog->tabWidget->indexOf(m_dialog->USBTab);
    if (index < 0)
        return;
    const QPixmap pm = name.isEmpty() ? QPixmap() : CResourceFactory::pixmap(name, false);
    m_dialog->tabWidget->setTabIcon(index, pm.isNull() ? QIcon() : QIcon(pm));
}

void CUsbTab::reset()
{
    m_dialog->textLabelUSBError->setText(tr("The USB cable of your device is not plugged into your computer."));
    setTabIcon(QString::fromLatin1(ICON_WARNING_SMALL));
    showPicture(m_dialog->textLabelUsbWarning, ICON_WARNING);
    m_dialog->usbDataModeIcon->clear();
    m_dialog->usbDataModeInfo->setText(QString());
    m_dialog->usbDataModeDescription->setText(QString());
    m_dialog->usbModeIcon->clear();
    m_dialog->usbModeInfo->setText(QString());
    m_dialog->usbModeDescription->setText(QString());
}

void CUsbTab::setUsbState(int state)
{
    switch (state) {
    case USB_STATE_OK:
        setTabIcon(QString());
        showPicture(m_dialog->textLabelUsbWarning, ICON_INFO);
        m_dialog->textLabelUSBError->setText(tr("Your device is working properly."));
        break;
    case USB_STATE_ISO_NOT_AVAILABLE:
        setTabIcon(QString::fromLatin1(ICON_WARNING_SMALL));
        showPicture(m_dialog->textLabelUsbWarning, ICON_WARNING);
        m_dialog->textLabelUSBError->setText(
            tr("The requested isochronous bandwidth is not available.\nAs a consequence, performance may be low.\n"
               "Connect your device to another USB port, or disconnect other USB devices."));
        trace(TRACE_SOURCE) << "Usb state : USB_STATE_ISO_NOT_AVAILABLE";
        break;
    case USB_STATE_BULK_SPEED_LIMIT_EXCEEDED:
        setTabIcon(QString::fromLatin1(ICON_WARNING_SMALL));
        showPicture(m_dialog->textLabelUsbWarning, ICON_WARNING);
        m_dialog->textLabelUSBError->setText(
            tr("The USB connection of your device uses Bulk transfer mode.\nAs a consequence, performance may be low."));
        trace(TRACE_SOURCE) << "Usb state : USB_STATE_BULK_SPEED_LIMIT_EXCEEDED";
        break;
    default:
        break;
    }
}

void CUsbTab::setDataMode(const int& mode)
{
    if (mode < 0 || mode > 9)
        return;
    if (mode == 0) {
        trace(TRACE_SOURCE) << "Usb Mode : None";
        m_dialog->usbDataModeInfo->setText(QString());
        m_dialog->usbDataModeIcon->clear();
        m_dialog->usbDataModeDescription->setText(QString());
    } else if (mode == 1) {
        trace(TRACE_SOURCE) << "Usb Mode : Bulk";
        m_dialog->usbDataModeInfo->setText(tr("Bulk"));
        showPicture(m_dialog->usbDataModeIcon, ICON_INFO);
        m_dialog->usbDataModeDescription->setText(
            tr("Bulk transfer mode: \n   - Occurs only on a bandwidth availability basis.\n"
               "   - Does not guarantee the availability of optimal bandwidth. \n"
               "   - Does not ensure minimum latency.\n"
               "   - Provides error detection via CRC, with guarenteed delivery."));
    } else {
        trace(TRACE_SOURCE) << "Usb mode : Isochronous";
        m_dialog->usbDataModeInfo->setText(tr("Isochronous"));
        showPicture(m_dialog->usbDataModeIcon, ICON_INFO);
        m_dialog->usbDataModeDescription->setText(
            tr("Isochronous transfer mode: \n   - Occurs on a continous and periodic basis.\n"
               "   - Guaranteed the availability of dedicated USB bandwidth.\n"
               "   - Offers bounded latency.\n"
               "   - Provides error detection via CRC, but no guarantee of delivery."));
    }
}

void CUsbTab::setUsbVersion(const int& version, const int& boardType)
{
    if (version == 2) {
        trace(TRACE_SOURCE) << "Usb Version 2.0";
        m_dialog->usbModeInfo->setText(tr("High speed"));
        showPicture(m_dialog->usbModeIcon, ICON_INFO);
        m_dialog->usbModeDescription->setText(tr("Description: Your device is connected to a Hi-Speed USB port"));
    } else if (version == 1) {
        trace(TRACE_SOURCE) << "Usb Version 1.1";
        m_dialog->usbModeInfo->setText(tr("Full speed"));
        if (boardType == 4) {
            showPicture(m_dialog->usbModeIcon, ICON_WARNING);
            m_dialog->usbModeDescription->setText(
                tr("Description: Your device is connected to a USB port\n"
                   "For optimal performance, connect your device to a Hi-Speed USB port."));
        } else {
            showPicture(m_dialog->usbModeIcon, ICON_INFO);
            m_dialog->usbModeDescription->setText(tr("Description: Your device is connected to a USB port"));
        }
    }
}
