#include "sources/qt/lib/widgets/comwidgets/cproxywidget.h"

#include "platform/service/cinstancelock.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {
const char* const kTraceSource = "app";
// A peer that sends no command within this time is dropped.
const int kIdleMs = 5000;
// How long a probe waits for a running proxy to answer.
const int kProbeMs = 500;
} // namespace

CProxyWidget::CProxyWidget(const QString& name)
    : QWidget(nullptr)
{
    setObjectName(name);
    setWindowTitle(name);
    listen();
}

CProxyWidget::~CProxyWidget() = default;

QString CProxyWidget::plainStem(const QString& text)
{
    QString stem = QStringLiteral("cv740-");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.';
        stem += ok ? c : QLatin1Char('_');
    }
    return stem.left(64);
}

QString CProxyWidget::serverPath(const QString& caption)
{
    const QString stem = plainStem(caption);
    const std::string dir = CInstanceLock::lockDirectory(stem.toStdString());
    if (dir.empty())
        return QString();
    return QString::fromStdString(dir) + QLatin1Char('/') + stem + QStringLiteral(".sock");
}

QByteArray CProxyWidget::activateCommand()
{
    return QByteArrayLiteral("activate");
}

bool CProxyWidget::isListening() const
{
    return m_server && m_server->isListening();
}

void CProxyWidget::listen()
{
    const QString path = serverPath(objectName());
    if (path.isEmpty()) {
        trace(kTraceSource) << "No private directory for the proxy socket of " << objectName();
        return;
    }
    m_server = new QLocalServer(this);
    // No socket options: with them Qt binds elsewhere and renames the socket
    // into place, replacing a running proxy's. The directory is the user's
    // private one, which keeps other users out.
    connect(m_server, &QLocalServer::newConnection, this, &CProxyWidget::slotNewConnection);
    if (m_server->listen(path))
        return;
    if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket file of that name: keep it when a proxy answers there,
        // otherwise it was left by an instance that ended.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kProbeMs)) {
            probe.abort();
            trace(kTraceSource) << "Another proxy of " << objectName() << " is running";
            delete m_server;
            m_server = nullptr;
            return;
        }
        QLocalServer::removeServer(path);
        if (m_server->listen(path))
            return;
    }
    trace(kTraceSource) << "Proxy socket " << path << " not opened: " << m_server->errorString();
    delete m_server;
    m_server = nullptr;
}

void CProxyWidget::slotNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        connect(socket, &QLocalSocket::readyRead, this, &CProxyWidget::slotReadCommand);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(kIdleMs, this, [guard]() {
            if (guard)
                guard->abort();
        });
        if (socket->bytesAvailable() > 0)
            readCommand(socket);
    }
}

void CProxyWidget::slotReadCommand()
{
    if (QLocalSocket* socket = qobject_cast<QLocalSocket*>(sender()))
        readCommand(socket);
}

void CProxyWidget::readCommand(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // No line yet: wait for more, unless the peer already sent too much.
        if (socket->bytesAvailable() > MaxCommandLength)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(MaxCommandLength + 1).trimmed();
    socket->disconnectFromServer();
    if (line == activateCommand() && activateTarget())
        emit activated();
}

bool CProxyWidget::activateTarget()
{
    if (!m_target)
        return false;
    m_target->showNormal();
    m_target->activateWindow();
    m_target->raise();
    m_target->setFocus();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != m_target) {
        modal->raise();
        modal->activateWindow();
        modal->setFocus();
    }
    return true;
}
