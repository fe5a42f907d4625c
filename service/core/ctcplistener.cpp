#include "service/core/ctcplistener.h"

#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QEvent>

#include <cerrno>

#include <sys/socket.h>

CTcpListener::CTcpListener(const char* traceSource, QObject* parent)
    : QTcpServer(parent)
    , m_traceSource(traceSource)
{
    m_backoff.setSingleShot(true);
    connect(&m_backoff, &QTimer::timeout, this, &CTcpListener::slotResume);
}

CTcpListener::~CTcpListener()
{
    reset();
}

bool CTcpListener::listen(const QHostAddress& address, quint16 port)
{
    reset();
    m_watch.clear();
    if (!QTcpServer::listen(address, port))
        return false;
    // QTcpServer watches the listening socket through a read notifier of its
    // socket engine, a Qt child of this object. Its activations come here
    // instead; QTcpServer no longer accepts. (Without it, QTcpServer keeps
    // accepting as it does.)
    const qintptr descriptor = socketDescriptor();
    for (QSocketNotifier* notifier : findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == descriptor && notifier->isEnabled()) {
            m_watch = notifier;
            notifier->installEventFilter(this);
            break;
        }
    }
    // The filter looks at an event once now: in the sanitizer build the
    // first type check of a call needs a descriptor, and the first
    // activation may come when none is left.
    QEvent probe(QEvent::None);
    eventFilter(nullptr, &probe);
    return true;
}

void CTcpListener::close()
{
    reset();
    QTcpServer::close();
}

void CTcpListener::reset()
{
    m_backoff.stop();
    m_delayMs = 0;
    m_failing = false;
}

bool CTcpListener::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::SockAct || !watched || watched != m_watch.data())
        return QTcpServer::eventFilter(watched, event);
    acceptWaiting();
    return true;
}

void CTcpListener::acceptWaiting()
{
    const QPointer<CTcpListener> self(this);
    while (stillListening()) {
        const int descriptor = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            switch (error) {
            case EINTR:
            // The connection went before it was taken; the next one may be there.
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
                // Every waiting connection is taken: a shortage is over.
                m_failing = false;
                m_delayMs = 0;
                return;
            default:
                backOff(error);
                return;
            }
        }
        incomingConnection(descriptor);
        // The connection's handling may have closed or deleted the server.
        if (!self || !stillListening())
            return;
        emit newConnection();
        if (!self)
            return;
    }
}

void CTcpListener::backOff(int error)
{
    if (!m_failing) {
        m_failing = true;
        trace(m_traceSource.constData()) << "Cannot accept connections on port " << uint(serverPort()) << " ("
                                         << qt_error_string(error) << "); trying again shortly.";
    }
    m_delayMs = m_delayMs <= 0 ? MinBackoffMs : qMin(2 * m_delayMs, MaxBackoffMs);
    pauseAccepting();
    m_backoff.start(cvtime::scaled(m_delayMs));
}

void CTcpListener::slotResume()
{
    // A connection still waiting makes the socket readable at once.
    if (stillListening())
        resumeAccepting();
}
