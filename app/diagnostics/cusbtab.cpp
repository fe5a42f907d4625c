/*
 * Drives the USB page of the diagnostics dialog: the owner calls reset, setUsbState, setDataMode
 * and setUsbVersion, and each writes texts and pictures into the dialog's labels. Pictures come
 * from the resource factory and are cached by name in m_pictures; the tab's own icon is also
 * cached, as a QIcon, in m_tabIcons. Tab icon changes are coalesced: setTabIcon records the latest
 * name and starts a zero-interval single-shot timer, and showTabIcon applies it once the event
 * loop runs, so only the last name set before then shows. reserveRoom sizes the labels from the
 * same text functions the setters use.
 */
#include "app/diagnostics/cusbtab.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "sources/qt/lib/framework/cresourcefactory.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QTabWidget>

namespace {

const char* const TRACE_SOURCE = "TABUSB";

const char* const ICON_WARNING_SMALL = "exclamation_icon16x16.png";
const char* const ICON_WARNING = "exclamation_icon32x32.png";
const char* const ICON_INFO = "info.png";

} // namespace

CUsbTab::CUsbTab(CDiagnosticsDlgImpl* dialog)
    : m_dialog(dialog)
{
    // Single-shot with zero interval, so the timeout fires once, the next time control returns to
    // the event loop, however many times setTabIcon ran before.
    m_tabIconUpdate.setSingleShot(true);
    m_tabIconUpdate.setInterval(0);
    connect(&m_tabIconUpdate, &QTimer::timeout, this, &CUsbTab::showTabIcon);
}

CUsbTab::~CUsbTab() = default;

QPixmap CUsbTab::picture(const char* name)
{
    // Each picture is read once: state changes may come many times a second
    // and must not decode an image each time.
    const QString key = QString::fromLatin1(name ? name : "");
    auto it = m_pictures.constFind(key);
    if (it == m_pictures.constEnd())
        it = m_pictures.insert(key, key.isEmpty() ? QPixmap() : CResourceFactory::pixmap(key, false));
    return it.value();
}

void CUsbTab::showPicture(QLabel* label, const char* name)
{
    const QPixmap pm = picture(name);
    if (pm.isNull())
        label->clear();
    else
        label->setPixmap(pm);
}

void CUsbTab::loadImages()
{
}

void CUsbTab::init()
{
    // Initialising only puts the page into its unplugged state.
    reset();
}

void CUsbTab::setTabIcon(const char* name)
{
    // A new icon lays the whole tab bar out again. State changes may come far
    // faster than that: the tab shows the latest icon, set once control is
    // back in the event loop.
    m_tabIcon = QString::fromLatin1(name ? name : "");
    // A running timer will read the newer name when it fires, so it is not restarted.
    if (!m_tabIconUpdate.isActive())
        m_tabIconUpdate.start();
}

void CUsbTab::showTabIcon()
{
    // When the USB page is not among the tabs, nothing is set; m_tabIcon keeps the name for the
    // next call.
    const int index = m_dialog->tabWidget->indexOf(m_dialog->USBTab);
    if (index < 0)
        return;
    // An empty name gives a null picture and so an empty QIcon, cached under the empty key like
    // any other.
    auto it = m_tabIcons.constFind(m_tabIcon);
    if (it == m_tabIcons.constEnd()) {
        const QPixmap pm = picture(m_tabIcon.toLatin1().constData());
        it = m_tabIcons.insert(m_tabIcon, pm.isNull() ? QIcon() : QIcon(pm));
    }
    // Comparing cache keys skips setTabIcon when the same cached QIcon is already shown, so the
    // tab bar is not laid out again for nothing.
    if (m_dialog->tabWidget->tabIcon(index).cacheKey() != it.value().cacheKey())
        m_dialog->tabWidget->setTabIcon(index, it.value());
}

void CUsbTab::showStatus(const char* tabIcon, const char* pictureName, const QString& text)
{
    setTabIcon(tabIcon);
    showPicture(m_dialog->textLabelUsbWarning, pictureName);
    m_dialog->textLabelUSBError->setText(text);
}

QString CUsbTab::unpluggedText()
{
    return tr("The USB cable of your device is not plugged into your computer.");
}

QString CUsbTab::stateText(int state)
{
    switch (state) {
    case USB_STATE_OK:
        return tr("Your device is working properly.");
    case USB_STATE_ISO_NOT_AVAILABLE:
        return tr("The requested isochronous bandwidth is not available.\n"
                  "As a consequence, performance may be low.\n"
                  "Connect your device to another USB port, or disconnect other USB devices.");
    case USB_STATE_BULK_SPEED_LIMIT_EXCEEDED:
        return tr("The USB connection of your device uses Bulk transfer mode.\n"
                  "As a consequence, performance may be low.");
    default:
        return QString();
    }
}

QString CUsbTab::dataModeDescription(int mode)
{
    // Mode 1 is bulk and every other value gets the isochronous text, so the callers here pass
    // only 1 to 9.
    if (mode == 1)
        return tr("Bulk transfer mode: \n   - Occurs only on a bandwidth availability basis.\n"
                  "   - Does not guarantee the availability of optimal bandwidth. \n"
                  "   - Does not ensure minimum latency.\n"
                  "   - Provides error detection via CRC, with guarenteed delivery.");
    return tr("Isochronous transfer mode: \n   - Occurs on a continous and periodic basis.\n"
              "   - Guaranteed the availability of dedicated USB bandwidth.\n"
              "   - Offers bounded latency.\n"
              "   - Provides error detection via CRC, but no guarantee of delivery.");
}

QString CUsbTab::usbModeDescription(int version, int boardType)
{
    // Version 2 ignores the board type; otherwise only board type 4 gets the advice, so (1,4) adds
    // the Hi-Speed hint and (1,0) does not.
    if (version == 2)
        return tr("Description: Your device is connected to a Hi-Speed USB port");
    if (boardType == 4)
        return tr("Description: Your device is connected to a USB port\n"
                  "For optimal performance, connect your device to a Hi-Speed USB port.");
    return tr("Description: Your device is connected to a USB port");
}

void CUsbTab::reserveRoom()
{
    // Each list holds every text the setters can put into that label; the three USB mode
    // descriptions are those of setUsbVersion's cases (2, any board), (1, board 4) and (1, other
    // board).
    CDiagnosticsDialog::reserveRoom(m_dialog->textLabelUSBError,
                                    {unpluggedText(), stateText(USB_STATE_OK), stateText(USB_STATE_ISO_NOT_AVAILABLE),
                                     stateText(USB_STATE_BULK_SPEED_LIMIT_EXCEEDED)});
    CDiagnosticsDialog::reserveRoom(m_dialog->usbDataModeInfo, {tr("Bulk"), tr("Isochronous")});
    CDiagnosticsDialog::reserveRoom(m_dialog->usbDataModeDescription, {dataModeDescription(1), dataModeDescription(2)});
    CDiagnosticsDialog::reserveRoom(m_dialog->usbModeInfo, {tr("High speed"), tr("Full speed")});
    CDiagnosticsDialog::reserveRoom(m_dialog->usbModeDescription,
                                    {usbModeDescription(2, 0), usbModeDescription(1, 4), usbModeDescription(1, 0)});
}

void CUsbTab::reset()
{
    // Both the tab icon and the status picture warn, next to the unplugged text, and the
    // information group is emptied.
    showStatus(ICON_WARNING_SMALL, ICON_WARNING, unpluggedText());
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
        // A null tab icon clears the tab's icon, because a working link needs no warning on the
        // tab.
        showStatus(nullptr, ICON_INFO, stateText(state));
        break;
    case USB_STATE_ISO_NOT_AVAILABLE:
        showStatus(ICON_WARNING_SMALL, ICON_WARNING, stateText(state));
        trace(TRACE_SOURCE) << "Usb state : USB_STATE_ISO_NOT_AVAILABLE";
        break;
    case USB_STATE_BULK_SPEED_LIMIT_EXCEEDED:
        showStatus(ICON_WARNING_SMALL, ICON_WARNING, stateText(state));
        trace(TRACE_SOURCE) << "Usb state : USB_STATE_BULK_SPEED_LIMIT_EXCEEDED";
        break;
    default:
        break;
    }
}

void CUsbTab::setDataMode(const int& mode)
{
    // The range is checked before the branches, so a mode above 9 leaves the page as it was
    // instead of showing as isochronous.
    if (mode < 0 || mode > 9)
        return;
    if (mode == 0) {
        trace(TRACE_SOURCE) << "Usb Mode : None";
        m_dialog->usbDataModeInfo->setText(QString());
        m_dialog->usbDataModeIcon->clear();
        m_dialog->usbDataModeDescription->setText(QString());
    } else if (mode == 1) {
        trace(TRACE_SOURCE) << "Usb Mode : Bulk";
        showDataMode(tr("Bulk"), dataModeDescription(mode));
    } else {
        trace(TRACE_SOURCE) << "Usb mode : Isochronous";
        showDataMode(tr("Isochronous"), dataModeDescription(mode));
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
    // Any version other than 1 or 2 leaves the USB mode group unchanged.
    if (version == 2) {
        trace(TRACE_SOURCE) << "Usb Version 2.0";
        showUsbMode(tr("High speed"), ICON_INFO, usbModeDescription(version, boardType));
    } else if (version == 1) {
        trace(TRACE_SOURCE) << "Usb Version 1.1";
        // Full speed shows a warning picture only on board type 4, the same case for which
        // usbModeDescription advises a Hi-Speed port.
        showUsbMode(tr("Full speed"), boardType == 4 ? ICON_WARNING : ICON_INFO,
                    usbModeDescription(version, boardType));
    }
}
