/*
 * Stands in for the page host in tests: it records what controllers send and the modes they ask
 * about, and emits built reply packets.
 */
#include "tests/app/diagnostics/cfakepagehost.h"

void CFakePageHost::adslModeText(int mode, QString& name, QString& description)
{
    modesAsked.append(mode);
    // Appends, so any text already in name stays in front.
    name += QStringLiteral("M%1/B%2").arg(mode).arg(board);
    description = QStringLiteral("description");
}

void CFakePageHost::sendRequest(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid)
{
    sent.append(Sent{ control, reqtype, reqid, senderid, QByteArray(), false });
}

void CFakePageHost::sendPacket(PREQUEST_PACKET packet)
{
    sent.append(Sent{ packet->control, packet->reqtype, packet->reqid, packet->senderid, packet->body(), true });
}

void CFakePageHost::deliver(quint8 reqtype, quint8 reqid, quint8 senderid, const QByteArray& body)
{
    // The packet lives on the stack, so receivers must copy what they need before emit returns.
    REQUEST_PACKET packet(0x54, reqtype, reqid, senderid);
    packet.setBody(body);
    emit dataReceived(&packet);
}
