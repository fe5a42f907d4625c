#pragma once

#include "service/core/cdiagclientsocket.h"
#include "service/core/ctcplistener.h"
#include "sources/qt/lib/net/diagprotocol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <array>

class CCvUsb;
class CCv740Service;
class QSocketNotifier;
class CSysInfo;

// The host service's diagnostics server: the TCP front end of the binary
// diagnostics protocol. It accepts any number of connections (each a
// diagserver::CDiagClientSocket, a Qt child of the server), follows the one
// current modem, turns the modem's ATM counters into cumulative cell counts
// and rates once a second, and sends notifications to every connection.
//
// The system core is the Qt parent; the handlers reach it (settings, console,
// device map, configuration) through service().
//
// The connections' sockets are watched through one epoll set, itself one
// socket notifier on the event loop.
//
// Threads: the server, its connections and its timer live on the main thread.
// setDevice, removeDevice and closeAll may be called from any thread (the
// system core calls them from its device scan, its system loop and its power
// handling): off the main thread they are queued to the main thread and never
// wait for it, so a caller may hold the device-map lock.
class CDiagSocketServer : public CTcpListener
{
    Q_OBJECT
public:
    // A connection stops reading requests while more than this many reply
    // bytes wait to be sent to its peer, and goes on once they are sent.
    static constexpr qint64 MaxOutputBacklog = 256 * 1024;
    // Bytes of requests a connection buffers before it stops reading its peer.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    // Listens on address:port (a port of 0 takes a free one). A failed bind
    // is traced; the server then never accepts. Starts the system
    // information collection.
    CDiagSocketServer(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                      QObject* parent = nullptr);
    ~CDiagSocketServer() override;

    // Makes the modem current unless one is current already: every connection
    // is connected to its signals and gets notification 1; the poll starts.
    Q_INVOKABLE void setDevice(CCvUsb* modem);
    // When the modem is the current one: every connection is disconnected
    // from it and gets notification 2, the counters restart from 0, the poll
    // stops. Afterwards another present modem of the system core's device
    // map, if there is one, becomes current.
    Q_INVOKABLE void removeDevice(CCvUsb* modem);
    // Closes every connection at once, dropping unsent output; they leave the
    // connection list.
    Q_INVOKABLE void closeAll();

    // The current modem, or null.
    CCvUsb* device() const;
    // The current modem when it is present (its device-manager status is not
    // 0), else null.
    CCvUsb* presentDevice() const;
    // The system core (the Qt parent), or null.
    CCv740Service* service() const;
    CSysInfo* sysInfo() const { return m_sysInfo; }

    // Cumulative cell counters 0 to 2 and the rates in kbit/s.
    quint32 counter(int index) const;
    quint32 rxRate() const { return m_rxRate; }
    quint32 txRate() const { return m_txRate; }
    // Totals of words 4 to 12 of the ATM information block over the polls
    // since the modem became current (0 for any other word).
    quint32 oamTotal(int word) const;

    // One poll of the current modem over an interval of intervalMs of system
    // time: reads the ATM block with reset, adds the cell words to the
    // counters and the OAM words to their totals, and computes the rates.
    // False (nothing changed) without a present modem or when the read fails.
    bool poll(quint64 intervalMs);

    quint32 interval() const { return m_interval; }
    bool isPolling() const { return m_timer.isActive(); }

    // The open connections in the order they were accepted.
    QList<diagserver::CDiagClientSocket*> connections() const;
    // Drops a connection from the list (it is closing).
    void removeConnection(diagserver::CDiagClientSocket* connection);

signals:
    void newConnect(diagserver::CDiagClientSocket* connection);

public slots:
    void slotConnectionClosed();
    // The once-a-second poll of the current modem's ATM counters.
    void slotTimer();
    void slotDataAvailable();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void doSetDevice(CCvUsb* modem);
    void doRemoveDevice(CCvUsb* modem);
    void doCloseAll();
    // After the current modem has gone: takes another present modem of the
    // device map (queued, so no caller's device-map lock is held).
    void takeOverAfter(CCvUsb* removed);
    // The epoll set of the connections: watch adds a socket for the events
    // and answers its key (0 and the reason on failure), rewatch changes the
    // events, unwatch removes it.
    quint64 watch(diagserver::CDiagClientSocket* connection, int fd, quint32 events, QString* error);
    bool rewatch(quint64 key, int fd, quint32 events);
    void unwatch(quint64 key, int fd);
    // Hands what the epoll set reports to the connections.
    void slotSocketsReady();
    friend class diagserver::CDiagClientSocket;

    void connectModem(CCvUsb* modem, diagserver::CDiagClientSocket* connection);
    void disconnectModem(CCvUsb* modem, diagserver::CDiagClientSocket* connection);
    bool onOwnThread() const;

    QList<QPointer<diagserver::CDiagClientSocket>> m_connections;
    int m_epoll = -1;
    QSocketNotifier* m_epollNotifier = nullptr;
    // Keys of the watched sockets; a key is never used twice, so a report for
    // a socket closed meanwhile finds nothing.
    QHash<quint64, QPointer<diagserver::CDiagClientSocket>> m_watched;
    quint64 m_nextKey = 1;
    std::array<quint32, 3> m_counters{};
    std::array<quint32, diag::ATM_INFO_WORDS> m_oamTotals{};
    quint32 m_rxRate = 0;
    quint32 m_txRate = 0;
    CSysInfo* m_sysInfo = nullptr;
    quint32 m_interval = 1;
    // The current modem; the raw pointer is its identity for removeDevice
    // (still valid to compare after the object is gone), the guard the
    // object itself.
    QPointer<CCvUsb> m_device;
    CCvUsb* m_deviceId = nullptr;
    std::array<quint32, diag::ATM_INFO_WORDS> m_atmInfo{};
    QTimer m_timer;
    // Time since the last successful read of the ATM counters.
    QElapsedTimer m_sinceRead;
};
