#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

class CCvUsb;
class CDiagSocketServer;

// The request handlers of the diagnostics server, as one table of get items
// and the one set handler. Each handler reads from the current modem, its
// adapters, the server's counters and system information, the system core or
// the host, writes the reply body in wire layout (big-endian words, Latin-1
// text fields) and returns 0 or an error code of the protocol.
namespace diaghandlers {

// What one request sees: the server and the request body. The modem's
// presence is tested once per request, on first use.
class Context
{
public:
    Context(CDiagSocketServer* server, const QByteArray& request);

    CDiagSocketServer* server() const { return m_server; }
    const QByteArray& request() const { return m_request; }
    // The current modem when it is present, else null.
    CCvUsb* modem();

private:
    CDiagSocketServer* m_server;
    const QByteArray& m_request;
    CCvUsb* m_modem = nullptr;
    bool m_tested = false;
};

// Fills a zeroed reply body of size bytes; 0 or an error code.
typedef int (*FillHandler)(Context& context, uchar* body, quint32 size);
// The body size of a two-pass reply, before it is filled; 0 or an error code.
typedef int (*SizeHandler)(Context& context, quint32* size);
// The name=value list of a list reply; 0 or an error code.
typedef int (*ListHandler)(Context& context, QStringList* list);

// One get item. Exactly one of the three forms: a fixed size with fill; a
// size handler then fill (never more than the size announced); a list.
struct GetItem
{
    quint8 group;
    quint8 item;
    quint32 size;
    SizeHandler sizeOf;
    FillHandler fill;
    ListHandler list;
};

// The item of a get request, or null when the group has no such item.
const GetItem* findGetItem(quint8 group, quint8 item);
// Every get item, in group and item order.
const GetItem* getItems(int* count);

// The set request 1.2 (data mode): 0 or an error code.
int setDataMode(Context& context, const QByteArray& body);

} // namespace diaghandlers
