#pragma once

#include "app/diagnostics/cdiagpagehost.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

// A main window stand-in for the page controllers: records what they send and
// the messages they show, and emits the packets a test feeds it.
class CFakePageHost : public QObject, public CDiagPageHost
{
    Q_OBJECT
public:
    struct Sent
    {
        quint8 control;
        quint8 reqtype;
        quint8 reqid;
        quint8 senderid;
        QByteArray body;
        bool packet;   // sent through sendPacket
    };

    int state = STATE_NOT_CONNECTED;
    int board = 255;
    const CAppConfig* config = nullptr;
    QString viewFile;
    QList<Sent> sent;
    QStringList messages;
    QList<int> modesAsked;

    int dialogState() const override { return state; }
    int boardType() const override { return board; }
    // Names the mode "M<mode>/B<board>" so a test sees what was asked.
    void adslModeText(int mode, QString& name, QString& description) override;
    void sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid) override;
    void sendPacket(PREQUEST_PACKET packet) override;
    const CAppConfig* appConfig() const override { return config; }
    QString viewFileName() const override { return viewFile; }
    void showCriticalMessage(const QString& text) override { messages.append(text); }
    QWidget* dialogWidget() override { return nullptr; }
    QObject* packetSource() override { return this; }

    // Emits dataReceived with a reply packet (control 0x54).
    void deliver(quint8 reqtype, quint8 reqid, quint8 senderid, const QByteArray& body = QByteArray());

signals:
    void dataReceived(PREQUEST_PACKET packet);
};
