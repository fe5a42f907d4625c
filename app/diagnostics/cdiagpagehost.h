#pragma once

#include "sources/qt/lib/net/diagpacket.h"

#include <QString>
#include <QtGlobal>

class CAppConfig;
class QObject;
class QWidget;

// What the Advanced and Version pages need from the main window.
//
// The main window (CDiagnosticsDlgImpl) derives this interface next to its
// form and hands itself to the page controllers. Tests give the pages a small
// stand-in instead of a whole main window.
class CDiagPageHost
{
public:
    // The main window's dialog state (values fixed by the main window).
    enum DialogState {
        STATE_NOT_CONNECTED = 0,
        STATE_CONNECTED = 1,
        STATE_DEVICE_REMOVED = 2,
        STATE_DEVICE_PRESENT = 3,
        STATE_LINE_DOWN = 4,
        STATE_LINE_UP = 5,
        STATE_VIEW_FILE = 6,
    };

    virtual ~CDiagPageHost();

    // The current DialogState.
    virtual int dialogState() const = 0;
    // The modem's board type from reply (9,1); 255 until it has arrived.
    virtual int boardType() const = 0;
    // The ADSL mode's short name and description for the current board type.
    // name is what the caller passed in (the pages pass an empty text).
    virtual void adslModeText(int mode, QString& name, QString& description) = 0;

    // A request with these header bytes and no body; dropped while there is
    // no connection.
    virtual void sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid) = 0;
    // A packet that the caller built (header and body); the caller keeps it.
    // Dropped while there is no connection.
    virtual void sendPacket(PREQUEST_PACKET packet) = 0;

    // The program's XML configuration; null when there is none.
    virtual const CAppConfig* appConfig() const = 0;
    // The value of the command-line key "viewfile" (switch "/view:"); empty
    // when the switch was not given.
    virtual QString viewFileName() const = 0;
    // Shows a message with the Critical icon and one Ok button, parented to
    // the main window (the application message box).
    virtual void showCriticalMessage(const QString& text) = 0;
    // The widget that message boxes and file dialogs of the pages use as parent.
    virtual QWidget* dialogWidget() = 0;

    // The object that emits dataReceived(PREQUEST_PACKET) for every packet
    // whose sender id is not 0 (the main window itself). The signal must be
    // declared with the type name PREQUEST_PACKET: the pages connect to it by
    // its signature.
    virtual QObject* packetSource() = 0;
};
