#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

class CDiagnosticsDlgImpl;
class QLabel;

// Fills the USB page of the main window: whether the USB link works well,
// which transfer mode the modem's data interface uses, and whether the modem
// runs at full or high speed, each with a text and a picture. It owns no
// widgets and keeps no state beyond their contents and the pictures it has
// read.
class CUsbTab : public QObject
{
    Q_OBJECT
public:
    enum UsbState {
        USB_STATE_OK = 0,
        USB_STATE_ISO_NOT_AVAILABLE = 1,
        USB_STATE_BULK_SPEED_LIMIT_EXCEEDED = 2,
    };

    explicit CUsbTab(CDiagnosticsDlgImpl* dialog);
    ~CUsbTab() override;

    // The page has no configurable pictures.
    void loadImages();
    void init();
    // The page as for an unplugged cable.
    void reset();

    // 0 working properly, 1 isochronous bandwidth not available, 2 bulk
    // speed limit exceeded; other values change nothing.
    void setUsbState(int state);
    // 0 none, 1 bulk, 2 to 9 isochronous; other values change nothing.
    void setDataMode(const int& mode);
    // 1 full speed, 2 high speed; other values change nothing. Only board
    // type 4 is advised to move to a high-speed port.
    void setUsbVersion(const int& version, const int& boardType);

    // Makes the page's labels big enough for every text they may show.
    void reserveRoom();

    // Whether the tab's icon still waits for the event loop to be set.
    bool isTabIconPending() const { return m_tabIconUpdate.isActive(); }

private:
    // The status text for an unplugged cable, and by USB state (empty for
    // another state).
    static QString unpluggedText();
    static QString stateText(int state);
    // The description of data mode 1 (bulk) or 2 to 9 (isochronous).
    static QString dataModeDescription(int mode);
    // The description of USB version 2, or 1 on a board type.
    static QString usbModeDescription(int version, int boardType);
    // A picture of the image collection by name, read on first use; null for
    // a null or empty name.
    QPixmap picture(const char* name);
    // Shows a picture in a label; a null picture clears it.
    void showPicture(QLabel* label, const char* name);
    // Sets the picture of the USB page's own tab, once control is back in the
    // event loop; null or empty clears it.
    void setTabIcon(const char* name);
    void showTabIcon();
    // The status group: the tab's picture (null: none), the group's picture
    // and its text.
    void showStatus(const char* tabIcon, const char* pictureName, const QString& text);
    // The data mode and the USB mode of the information group: value,
    // picture and description.
    void showDataMode(const QString& value, const QString& description);
    void showUsbMode(const QString& value, const char* pictureName, const QString& description);

    CDiagnosticsDlgImpl* m_dialog;
    QHash<QString, QPixmap> m_pictures;
    QHash<QString, QIcon> m_tabIcons;
    QString m_tabIcon;
    QTimer m_tabIconUpdate;
};
