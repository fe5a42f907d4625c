#pragma once

#include "app/diagnostics/cpropertyitem.h"
#include "sources/qt/lib/net/diagpacket.h"

#include <QByteArray>
#include <QStringList>
#include <QTreeWidgetItem>

#include <initializer_list>

// Helpers shared by the diagnostics program's page tests.
namespace itemtest {

// Big-endian words back to back.
inline QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray out;
    for (quint32 v : values) {
        out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    }
    return out;
}

inline void putU32(QByteArray& body, int offset, quint32 v)
{
    diag::putU32BE(reinterpret_cast<uchar*>(body.data()) + offset, v);
}

inline void putU16(QByteArray& body, int offset, quint16 v)
{
    diag::putU16BE(reinterpret_cast<uchar*>(body.data()) + offset, v);
}

inline void putText(QByteArray& body, int offset, int width, const char* text)
{
    diag::putText(reinterpret_cast<uchar*>(body.data()) + offset, width, QString::fromLatin1(text));
}

// A reply packet. With poison set, every byte of the data area past the body
// is 0xAB, so a reader that strays past the body shows it.
inline void fill(REQUEST_PACKET& packet, quint8 reqtype, quint8 reqid, quint8 senderid,
                 const QByteArray& body, bool poison = false)
{
    packet = REQUEST_PACKET(diag::CONTROL_REPLY, reqtype, reqid, senderid);
    packet.setBody(body);
    if (poison) {
        for (quint32 i = packet.length(); i < packet.dataSize(); ++i)
            packet.data()[i] = 0xAB;
    }
}

// "name=value" of each direct child, in order.
inline QStringList rows(const QTreeWidgetItem* parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i)
        out << parent->child(i)->text(0) + QLatin1Char('=') + parent->child(i)->text(1);
    return out;
}

// The whole subtree below parent, one "depth:name=value" line per row.
inline QStringList subtree(const QTreeWidgetItem* parent, int depth = 0)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) {
        const QTreeWidgetItem* child = parent->child(i);
        out << QStringLiteral("%1:%2=%3").arg(depth).arg(child->text(0), child->text(1));
        out += subtree(child, depth + 1);
    }
    return out;
}

// The first direct child named name, or null.
inline QTreeWidgetItem* child(const QTreeWidgetItem* parent, const QString& name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

inline QString value(const QTreeWidgetItem* parent, const QString& name)
{
    const QTreeWidgetItem* row = child(parent, name);
    return row ? row->text(1) : QStringLiteral("<missing>");
}

} // namespace itemtest
