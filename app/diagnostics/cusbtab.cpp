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

void CUsbTab::showStatus(const char* tabIcon, const char* pictureName, const QString& text)
{
    setTabIcon(tabIcon ? QString::fromLatin1(tabIcon) : QString());
    showPicture(m_dialog->textLabelUsbWarning, pictureName);
    m_dialog->textLabelUSBError->setText(text);
}

void CUsbTab::reset()
{
    showStatus(ICON_WARNING_SMALL, ICON_WARNING, tr("The USB cable of your device is not plugged into your computer."));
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
        showStatus(nullptr, ICON_INFO, tr("Your device is working properly."));
        break;
    case USB_STATE_ISO_NOT_AVAILABLE:
        showStatus(ICON_WARNING_SMALL, ICON_WARNING,
                   tr("The requested isochronous bandwidth is not available.\n"
                      "As a consequence, performance may be low.\n"
                      "Connect your device to another USB port, or disconnect other USB devices."));
        trace(TRACE_SOURCE) << "Usb state : USB_STATE_ISO_NOT_AVAILABLE";
        break;
    case USB_STATE_BULK_SPEED_LIMIT_EXCEEDED:
        showStatus(ICON_WARNING_SMALL, ICON_WARNING,
                   tr("The USB connection of your device uses Bulk transfer mode.\n"
                      "As a consequence, performance may be low."));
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
        showDataMode(tr("Bulk"),
                     tr("Bulk transfer mode: \n   - Occurs only on a bandwidth availability basis.\n"
                        "   - Does not guarantee the availability of optimal bandwidth. \n"
                        "   - Does not ensure minimum latency.\n"
                        "   - Provides error detection via CRC, with guarenteed delivery."));
    } else {
        trace(TRACE_SOURCE) << "Usb mode : Isochronous";
        showDataMode(tr("Isochronous"),
                     tr("Isochronous transfer mode: \n   - Occurs on a continous and periodic basis.\n"
                        "   - Guaranteed the availability of dedicated USB bandwidth.\n"
                        "   - Offers bounded latency.\n"
                        "   - Provides error detection via CRC, but no guarantee of delivery."));
    }
}

void CUsbTab::showDataMode(const QString& value, const QString& description)
{
    m_dialog->usbDataModeInfo->setText(value);
    showPicture(m_dialog->usbDataModeIcon, ICON_INFO);
    m_dialog->usbDataModeDescription->setText(description);
}

void CUsbTab::showUsbMode(const QString& value, const char* pictureName, const QString& description)
{
    m_dialog->usbModeInfo->setText(value);
    showPicture(m_dialog->usbModeIcon, pictureName);
    m_dialog->usbModeDescription->setText(description);
}

void CUsbTab::setUsbVersion(const int& version, const int& boardType)
{
    if (version == 2) {
        trace(TRACE_SOURCE) << "Usb Version 2.0";
        showUsbMode(tr("High speed"), ICON_INFO, tr("Description: Your device is connected to a Hi-Speed USB port"));
    } else if (version == 1) {
        trace(TRACE_SOURCE) << "Usb Version 1.1";
        if (boardType == 4)
            showUsbMode(tr("Full speed"), ICON_WARNING,
                        tr("Description: Your device is connected to a USB port\n"
                           "For optimal performance, connect your device to a Hi-Speed USB port."));
        else
            showUsbMode(tr("Full speed"), ICON_INFO, tr("Description: Your device is connected to a USB port"));
    }
}
