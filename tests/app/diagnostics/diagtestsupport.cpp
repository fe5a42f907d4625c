/*
 * Test harness for the diagnostics tests. run() creates the application object that app(),
 * loadConfig() and setSwitch() use for one QtTest run. FakeServer is a localhost TCP peer that
 * sends encoded packets and splits the bytes it receives into recorded requests. The helpers work
 * only while run() is executing, since g_app is set just around QTest::qExec.
 */
#include "diagtestsupport.h"

#include "app/diagnostics/cdiagnosticsdlgimpl.h"
#include "app/diagnostics/cimagecollection.h"
#include "sources/qt/lib/widgets/comwidgets/capplication.h"

#include <QFile>
#include <QtTest>

namespace diagtest {

namespace {
CApplication* g_app = nullptr;
}

int run(QObject* test, int argc, char** argv)
{
    CImageCollection::registerImages();
    // QtTest's own arguments stay for QTest::qExec; the application object
    // gets the program name only.
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv);
    g_app = &app;
    CDiagnosticsDlgImpl::registerSwitches(app.cmdParam());
    const int rc = QTest::qExec(test, argc, argv);
    // Cleared before app goes out of scope, so app() holds a valid object only while run() is on
    // the stack.
    g_app = nullptr;
    return rc;
}

CApplication& app()
{
    return *g_app;
}

bool loadConfig(QTemporaryDir& dir, const QString& innerXml)
{
    const QString path = dir.path() + QStringLiteral("/diagnostics.config");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The inner XML is wrapped in a configuration root element under a UTF-8 declaration.
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n" + innerXml.toUtf8()
        + "\n</configuration>\n";
    // A short write counts as failure.
    if (file.write(text) != text.size())
        return false;
    file.close();
    // Both the load call and the resulting status must report success.
    return app().loadConfig(path) && app().config().status() == CAppConfig::Loaded;
}

void setSwitch(const QString& key, const QString& value)
{
    CCmdParam& cmd = app().cmdParam();
    cmd.setValue(key, value);
    // An empty value marks the switch absent, so setSwitch(key, QString()) undoes an earlier call.
    cmd.setPresent(key, !value.isEmpty());
}

FakeServer::FakeServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeServer::onNewConnection);
}

FakeServer::~FakeServer()
{
    if (m_client) {
        // Disconnecting first keeps abort() from reaching this object's handlers, so no clientGone
        // is emitted during destruction.
        m_client->disconnect(this);
        m_client->abort();
    }
}

bool FakeServer::listen(quint16 port)
{
    // With port 0 the system picks a free port, and serverPort() reports the one that was bound.
    if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void FakeServer::stopListening()
{
    m_server.close();
}

bool FakeServer::hasClient() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void FakeServer::send(const QByteArray& bytes)
{
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void FakeServer::sendPacket(quint8 control, quint8 reqtype, quint8 reqid, quint8 senderid, const QByteArray& body)
{
    send(diag::encodePacket(control, reqtype, reqid, senderid, body));
}

void FakeServer::dropClient()
{
    if (m_client) {
        m_client->disconnectFromHost();
        // Waits at most 1000 ms for a client that is still closing; the test goes on either way.
        if (m_client->state() != QAbstractSocket::UnconnectedState)
            m_client->waitForDisconnected(1000);
    }
}

int FakeServer::count(quint8 reqtype, quint8 reqid, quint8 senderid) const
{
    int n = 0;
    for (const Request& r : m_requests) {
        if (r.reqtype == reqtype && r.reqid == reqid && r.senderid == senderid)
            ++n;
    }
    return n;
}

int FakeServer::indexOf(quint8 reqtype, quint8 reqid, int from) const
{
    // A negative from starts at 0, and the result is -1 when no later request matches. Unlike
    // count(), senderid is not compared.
    for (int i = qMax(0, from); i < m_requests.size(); ++i) {
        if (m_requests[i].reqtype == reqtype && m_requests[i].reqid == reqid)
            return i;
    }
    return -1;
}

void FakeServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_client) {
            // One client at a time: a newer one replaces the old.
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = socket;
        m_buffer.clear();
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, &FakeServer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Only the loss of the current client is reported; a replaced client disconnecting
            // stays silent.
            if (m_client == socket)
                emit clientGone();
            socket->deleteLater();
        });
        emit clientConnected();
    }
}

void FakeServer::onReadyRead()
{
    if (!m_client)
        return;
    m_buffer += m_client->readAll();
    for (;;) {
        diag::Header header;
        // Any status other than Complete leaves the bytes buffered for the next readyRead; 1 << 16
        // is the size limit passed to checkFrame.
        if (diag::checkFrame(m_buffer.constData(), m_buffer.size(), 1 << 16, &header) != diag::FrameStatus::Complete)
            return;
        Request r;
        r.control = header.control;
        r.reqtype = header.reqtype;
        r.reqid = header.reqid;
        r.senderid = header.senderid;
        r.body = m_buffer.mid(diag::HEADER_SIZE, int(header.length));
        m_requests.append(r);
        // Removing the parsed frame lets the loop parse a further frame already in the buffer.
        m_buffer.remove(0, diag::HEADER_SIZE + int(header.length));
    }
}

QByteArray words(const QList<quint32>& values)
{
    // Four bytes per value, big-endian: {1, 258} gives 00 00 00 01 00 00 01 02.
    QByteArray body(values.size() * 4, '\0');
    for (int i = 0; i < values.size(); ++i)
        diag::putU32BE(reinterpret_cast<uchar*>(body.data()) + 4 * i, values[i]);
    return body;
}

} // namespace diagtest
