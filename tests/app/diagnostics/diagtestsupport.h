#pragma once

// Shared pieces of the diagnostics program's tests: the application object
// the program runs with, a configuration file written for one test, and a
// small diagnostics server that records requests and sends crafted packets.

#include "sources/qt/lib/net/diagpacket.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

class CApplication;
class QObject;

namespace diagtest {

// Runs a test object under the program's application object (CApplication,
// with the program's own switches registered).
int run(QObject* test, int argc, char** argv);

// The application object of the running test.
CApplication& app();

// Writes a configuration with the given inner XML below <configuration> and
// loads it into the application. False when it could not be written or read.
bool loadConfig(QTemporaryDir& dir, const QString& innerXml);

// Sets a command-line key as if its switch had been given (empty value:
// the switch is cleared).
void setSwitch(const QString& key, const QString& value);

// A request as the server saw it.
struct Request
{
    quint8 control = 0;
    quint8 reqtype = 0;
    quint8 reqid = 0;
    quint8 senderid = 0;
    QByteArray body;
};

// The server end of the diagnostics protocol for one client at a time:
// records every request and sends whatever a test gives it.
class FakeServer : public QObject
{
    Q_OBJECT
public:
    FakeServer();
    ~FakeServer() override;

    bool listen(quint16 port = 0);
    void stopListening();
    quint16 port() const { return m_port; }

    bool hasClient() const;
    int connectionCount() const { return m_connections; }
    // Sends raw bytes to the client.
    void send(const QByteArray& bytes);
    void sendPacket(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid,
                    const QByteArray& body = QByteArray());
    // Closes the client's connection from this side.
    void dropClient();

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int count(quint8 reqtype, quint8 reqid, quint8 senderid = 0) const;
    // Index of the first request of that kind from position from on, or -1.
    int indexOf(quint8 reqtype, quint8 reqid, int from = 0) const;

signals:
    void clientConnected();
    void clientGone();

private:
    void onNewConnection();
    void onReadyRead();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
    QList<Request> m_requests;
    quint16 m_port = 0;
    int m_connections = 0;
};

// Big-endian words as a body.
QByteArray words(const QList<quint32>& values);

} // namespace diagtest

#define DIAG_TEST_MAIN(TestObject)                                                                                 \
    int main(int argc, char** argv)                                                                                \
    {                                                                                                              \
        TestObject test;                                                                                           \
        return diagtest::run(&test, argc, argv);                                                                   \
    }
