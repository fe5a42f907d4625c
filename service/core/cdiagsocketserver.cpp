/*
 * Accepts TCP connections, adds each connection's socket to one epoll set that a single socket
 * notifier watches, and hands each ready report to its connection by key. It follows one current
 * modem. setDevice, removeDevice and closeAll run directly on the server's thread or are queued
 * there; they connect or disconnect every connection to the modem's signals and send the device
 * notifications. A timer, started when a modem becomes current, polls the modem's ATM block,
 * adding to the cell counts and OAM totals and computing rates from the system time elapsed. After
 * a removal, a queued step takes another present modem from the service's device map.
 */
#include "service/core/cdiagsocketserver.h"

#include "service/core/ccv740service.h"
#include "service/core/cdiagclientsocket.h"
#include "service/core/csysinfo.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <sys/epoll.h>
#include <unistd.h>

using diagserver::CDiagClientSocket;

namespace {

const char* const TraceSource = "DIAGSERVER";

// The line-state signal belongs to the managed modem; a modem class without
// it simply sends no line notifications.
const char* const LineStateSignal = "KDSLStateNotify(CCvUsb*,unsigned char)";
const char* const LineStateSlot = "slotKDSLStateNotify(CCvUsb*,unsigned char)";

// Looks the signal up by its normalized signature so that connectModem makes its string-based
// connect only when the modem's class has the signal.
bool hasLineStateSignal(const CCvUsb* modem)
{
    return modem->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(LineStateSignal)) >= 0;
}

} // namespace

CDiagSocketServer::CDiagSocketServer(quint16 port, const QHostAddress& address, QObject* parent)
    : CTcpListener(TraceSource, parent)
{
    // Queued signal connections carrying a CCvUsb* argument need the type registered.
    qRegisterMetaType<CCvUsb*>("CCvUsb*");
    // Without an epoll set, watch fails with "no epoll set", so every new connection is refused in
    // incomingConnection.
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        trace(TraceSource) << "No epoll set: " << std::strerror(errno);
    } else {
        // The epoll descriptor turns readable when any watched socket is ready, so this one
        // notifier covers every connection.
        m_epollNotifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
        connect(m_epollNotifier, &QSocketNotifier::activated, this, &CDiagSocketServer::slotSocketsReady);
    }
    if (!listen(address, port))
        trace(TraceSource) << "Failed to bind to port " << int(port);
    m_sysInfo = new CSysInfo(this, "sysinfo");
    connect(&m_timer, &QTimer::timeout, this, &CDiagSocketServer::slotTimer);
    connect(m_sysInfo, &CSysInfo::dataAvailable, this, &CDiagSocketServer::slotDataAvailable);
    m_sysInfo->load(QString());
}

CDiagSocketServer::~CDiagSocketServer()
{
    m_timer.stop();
    // The connections go first, quietly, while the server is still whole.
    const QList<QPointer<CDiagClientSocket>> connections = m_connections;
    m_connections.clear();
    for (const QPointer<CDiagClientSocket>& connection : connections)
        delete connection.data();
    // Catches children that are not on the list, such as connections that have closed and still
    // wait for their deferred deletion.
    for (CDiagClientSocket* connection : findChildren<CDiagClientSocket*>(QString(), Qt::FindDirectChildrenOnly))
        delete connection;
    delete m_sysInfo;
    m_sysInfo = nullptr;
    delete m_epollNotifier;
    m_epollNotifier = nullptr;
    // Closed only after its notifier is deleted, so the notifier never watches a closed
    // descriptor.
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool CDiagSocketServer::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

CCvUsb* CDiagSocketServer::device() const
{
    return m_device.data();
}

CCvUsb* CDiagSocketServer::presentDevice() const
{
    CCvUsb* modem = m_device.data();
    return modem && modem->status() != 0 ? modem : nullptr;
}

CCv740Service* CDiagSocketServer::service() const
{
    return qobject_cast<CCv740Service*>(parent());
}

quint32 CDiagSocketServer::counter(int index) const
{
    // An index out of range gives 0; for example counter(3) is 0.
    return index >= 0 && index < int(m_counters.size()) ? m_counters[size_t(index)] : 0;
}

quint32 CDiagSocketServer::oamTotal(int word) const
{
    // Only words from 4 up are summed in poll, so words 0 to 3 read 0 here.
    return word >= 4 && word < diag::ATM_INFO_WORDS ? m_oamTotals[size_t(word)] : 0;
}

QList<CDiagClientSocket*> CDiagSocketServer::connections() const
{
    QList<CDiagClientSocket*> list;
    for (const QPointer<CDiagClientSocket>& connection : m_connections) {
        if (connection)
            list.append(connection.data());
    }
    return list;
}

void CDiagSocketServer::removeConnection(CDiagClientSocket* connection)
{
    // Walks backwards so removeAt does not shift entries not yet visited; entries whose object has
    // gone are dropped as well.
    for (int i = m_connections.size() - 1; i >= 0; --i) {
        if (!m_connections[i] || m_connections[i].data() == connection)
            m_connections.removeAt(i);
    }
}

// ------------------------------------------------------------------ connections

void CDiagSocketServer::incomingConnection(qintptr socketDescriptor)
{
    trace(TraceSource) << "New connection.";
    // The connection owns the socket from here on, and closes it.
    CDiagClientSocket* connection = new CDiagClientSocket(socketDescriptor, this);
    // A socket that could not be added to the epoll set leaves the connection unconnected;
    // deleting it closes that socket.
    if (!connection->isConnected()) {
        trace(TraceSource) << "Connection refused: " << connection->errorString();
        delete connection;
        return;
    }
    emit newConnect(connection);
    connect(connection, &CDiagClientSocket::disconnected, this, &CDiagSocketServer::slotConnectionClosed);
    CCvUsb* modem = m_device.data();
    if (modem) {
        connectModem(modem, connection);
        // A present modem: the new peer hears that it is present and gets the modem's last USB
        // error through the same slot the usbError signal reaches.
        if (modem->status() != 0) {
            connection->sendEvent(diag::REQID_EVENT_DEVICE_PRESENT);
            connection->slotUsbError(modem, static_cast<unsigned long>(modem->lastUsbError()));
        } else {
            connection->sendEvent(diag::REQID_EVENT_DEVICE_REMOVED);
        }
    } else {
        connection->sendEvent(diag::REQID_EVENT_DEVICE_REMOVED);
    }
    m_connections.append(connection);
}

quint64 CDiagSocketServer::watch(CDiagClientSocket* connection, int fd, quint32 events, QString* error)
{
    if (m_epoll < 0) {
        *error = QStringLiteral("no epoll set");
        return 0;
    }
    // Keys start at 1 and only grow, so 0 is free to mean failure. A key whose epoll_ctl fails is
    // used up but never stored.
    const quint64 key = m_nextKey++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return 0;
    }
    m_watched.insert(key, connection);
    return key;
}

bool CDiagSocketServer::rewatch(quint64 key, int fd, quint32 events)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    return m_epoll >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0;
}

void CDiagSocketServer::unwatch(quint64 key, int fd)
{
    // The kernel set is touched only for a key still registered, so a second unwatch of the same
    // key does nothing.
    if (m_watched.remove(key) > 0 && m_epoll >= 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void CDiagSocketServer::slotSocketsReady()
{
    // Level-triggered: what is not taken now is reported again next time.
    epoll_event events[256];
    // Timeout 0 does not block, since the notifier has already reported the set readable. At most
    // 256 reports are taken per pass; the rest come again on the next activation.
    const int ready = ::epoll_wait(m_epoll, events, int(sizeof events / sizeof events[0]), 0);
    for (int i = 0; i < ready; ++i) {
        // A connection closed by an earlier one's handling is no longer here.
        const QPointer<CDiagClientSocket> connection = m_watched.value(events[i].data.u64);
        if (connection)
            connection->handleEvents(events[i].events);
    }
}

void CDiagSocketServer::slotConnectionClosed()
{
    // Counts only live connections on the list, which the closing connection has already left.
    const int open = connections().size();
    if (open == 0)
        trace(TraceSource) << "All connections closed.";
    else
        trace(TraceSource) << open << " connections open.";
}

void CDiagSocketServer::slotDataAvailable()
{
}

void CDiagSocketServer::connectModem(CCvUsb* modem, CDiagClientSocket* connection)
{
    connect(modem, &CCvUsb::usbError, connection, &CDiagClientSocket::slotUsbError);
    connect(modem, &CCvUsb::configured, connection, &CDiagClientSocket::slotConfigured);
    // String-based connect with the "2" signal and "1" slot prefixes that SIGNAL and SLOT produce,
    // because the signal is known only at run time.
    if (hasLineStateSignal(modem))
        connect(modem, QMetaObject::normalizedSignature(QByteArray("2") + LineStateSignal).constData(),
                connection, QMetaObject::normalizedSignature(QByteArray("1") + LineStateSlot).constData());
}

void CDiagSocketServer::disconnectModem(CCvUsb* modem, CDiagClientSocket* connection)
{
    if (modem && connection)
        disconnect(modem, nullptr, connection, nullptr);
}

// ------------------------------------------------------------------ the current modem

void CDiagSocketServer::setDevice(CCvUsb* modem)
{
    if (onOwnThread()) {
        doSetDevice(modem);
        return;
    }
    // The object may be gone by the time the main thread gets to it.
    const QPointer<CCvUsb> guard(modem);
    QMetaObject::invokeMethod(this, [this, guard] {
        if (guard)
            doSetDevice(guard.data());
    }, Qt::QueuedConnection);
}

void CDiagSocketServer::doSetDevice(CCvUsb* modem)
{
    // A second modem is ignored while one is current. The test uses m_deviceId, so a destroyed
    // modem still counts as current until doRemoveDevice has run.
    if (!modem || m_deviceId)
        return;
    m_device = modem;
    m_deviceId = modem;
    m_counters.fill(0);
    m_oamTotals.fill(0);
    // A modem deleted without being removed first is removed then.
    connect(modem, &QObject::destroyed, this, [this, modem] { doRemoveDevice(modem); });
    for (CDiagClientSocket* connection : connections()) {
        connectModem(modem, connection);
        connection->sendEvent(diag::REQID_EVENT_DEVICE_PRESENT);
    }
    // The first poll then measures its interval from the moment the modem became current.
    m_sinceRead.start();
    if (!m_timer.isActive())
        m_timer.start(cvtime::scaled(int(m_interval * 1000)));
}

void CDiagSocketServer::removeDevice(CCvUsb* modem)
{
    if (onOwnThread()) {
        doRemoveDevice(modem);
        return;
    }
    // Only the pointer's identity is used there.
    QMetaObject::invokeMethod(this, [this, modem] { doRemoveDevice(modem); }, Qt::QueuedConnection);
}

void CDiagSocketServer::doRemoveDevice(CCvUsb* modem)
{
    // A modem that is not current is ignored, and so is a repeated removal.
    if (!modem || modem != m_deviceId)
        return;
    // Null once the object has been destroyed; disconnectModem then does nothing.
    CCvUsb* alive = m_device.data();
    if (alive)
        disconnect(alive, &QObject::destroyed, this, nullptr);
    for (CDiagClientSocket* connection : connections()) {
        disconnectModem(alive, connection);
        connection->sendEvent(diag::REQID_EVENT_DEVICE_REMOVED);
    }
    m_counters.fill(0);
    m_oamTotals.fill(0);
    m_timer.stop();
    m_device = nullptr;
    m_deviceId = nullptr;
    // The caller may hold the device-map lock: look at the map afterwards.
    QMetaObject::invokeMethod(this, [this, modem] { takeOverAfter(modem); }, Qt::QueuedConnection);
}

void CDiagSocketServer::takeOverAfter(CCvUsb* removed)
{
    // A modem made current in the meantime, for example by a queued setDevice, is kept.
    if (m_deviceId)
        return;
    CCv740Service* core = service();
    if (!core)
        return;
    const CCv740Service::DeviceMap devices = core->devices();
    for (CCvUsb* candidate : devices) {
        // The removed modem is skipped, since it may still be in the map.
        if (candidate && candidate != removed && candidate->status() != 0) {
            trace(TraceSource) << "Following the device " << candidate->instanceId() << ".";
            doSetDevice(candidate);
            return;
        }
    }
}

void CDiagSocketServer::closeAll()
{
    if (onOwnThread()) {
        doCloseAll();
        return;
    }
    QMetaObject::invokeMethod(this, [this] { doCloseAll(); }, Qt::QueuedConnection);
}

void CDiagSocketServer::doCloseAll()
{
    // abort() drops the unsent output and reports the close at once, which
    // takes the connection off the list.
    for (CDiagClientSocket* connection : connections())
        connection->abort();
}

// ------------------------------------------------------------------ poll

void CDiagSocketServer::slotTimer()
{
    if (!presentDevice())
        return;
    // The interval since the last successful read, in the system's time (the
    // timers run faster under CV_TIME_SCALE), at least 1 ms.
    const double systemMs = double(m_sinceRead.elapsed()) / cvtime::scale();
    // Restarted only on success, so the next successful poll's interval also covers any failed
    // reads before it.
    if (poll(systemMs < 1.0 ? 1u : quint64(systemMs)))
        m_sinceRead.restart();
}

bool CDiagSocketServer::poll(quint64 intervalMs)
{
    CCvUsb* modem = presentDevice();
    if (!modem)
        return false;
    uchar block[diag::ATM_INFO_BLOCK_SIZE] = {};
    // A nonzero result is a failed read; the counters, totals and rates stay as they were.
    if (modem->atmInfo(block, diag::ATM_INFO_BLOCK_SIZE, true) != 0)
        return false;
    // Keeps the rate divisions below from dividing by zero.
    if (intervalMs == 0)
        intervalMs = 1;
    for (int i = 0; i < diag::ATM_INFO_WORDS; ++i)
        std::memcpy(&m_atmInfo[size_t(i)], block + 4 * i, 4);
    // Words 0 and 2 feed the receive rate and words 1 and 3 the transmit rate, but only words 0 to
    // 2 go into the cumulative counters.
    const quint32 w0 = m_atmInfo[0];
    const quint32 w1 = m_atmInfo[1];
    const quint32 w2 = m_atmInfo[2];
    const quint32 w3 = m_atmInfo[3];
    m_counters[0] += w0;
    m_counters[1] += w1;
    m_counters[2] += w2;
    for (int i = 4; i < diag::ATM_INFO_WORDS; ++i)
        m_oamTotals[size_t(i)] += m_atmInfo[size_t(i)];

    // 424 bits per 53-byte cell; bits per millisecond are kbit/s.
    const quint64 rx = (quint64(w0) + w2) * 424u / intervalMs;
    const quint64 tx = (quint64(w1) + w3) * 424u / intervalMs;
    // Clamped so that a very large count over a short interval does not wrap when narrowed to 32
    // bits.
    m_rxRate = quint32(qMin<quint64>(rx, 0xFFFFFFFFu));
    m_txRate = quint32(qMin<quint64>(tx, 0xFFFFFFFFu));
    return true;
}
