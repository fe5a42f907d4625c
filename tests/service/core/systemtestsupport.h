#pragma once

#include "service/core/ccv740service.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class CCvUsb;

// Shared helpers of the system-loop tests: a simulated world, a system core
// with its configuration in a temporary root, its system loop on a thread of
// its own (as the service runs it), and captures of the system log and the
// trace.

namespace systemtest {

// A clean simulated world from a "<ravonlib>" document (no fault rules, an
// empty call log).
void loadWorld(const QString& scenarioXml);
// A board-0 modem whose firmware is not loaded and whose line trains at once;
// attributes and inner elements are added to <modem>.
QString modem(const QString& attributes = QString(), const QString& inner = QString());
QString world(const QStringList& modems);

QString instanceId(int modem = 1);
// The upper-case hardware id of the board-0 modem.
QString boardZeroHardwareId();

// A configuration: the service settings, a device element for the board-0
// modem (firmware from the build), and the given plug-in entries
// ("file", "name" pairs).
QByteArray configXml(const QList<QPair<QString, QString>>& settings,
                     const QList<QPair<QString, QString>>& plugins = {});

// Every trace line written while it lives (pieces trimmed).
class TraceCapture
{
public:
    TraceCapture();
    ~TraceCapture();
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    QStringList lines() const;

private:
    mutable QMutex m_mutex;
    QStringList m_pieces;
};

// A system core running its loop on a thread.
class RunningSystem
{
public:
    RunningSystem();
    ~RunningSystem();

    // Writes the configuration, configures the core in a temporary root (real
    // telnet and diagnostics servers on free loopback ports, the host-peer
    // server on a free port too) and starts the loop; true once the log says
    // "System started".
    bool start(const QByteArray& xml);
    // Asks for the stop and waits until the shutdown has run.
    bool stop();

    CCv740Service* core() const { return m_core.get(); }
    QString root() const { return m_dir.path(); }
    // The system log's lines without their time stamps.
    QStringList log() const;
    bool logContains(const QString& text) const { return log().contains(text); }
    int logCount(const QString& text) const { return log().count(text); }

    // The mapped device of that modem, or null.
    CCvUsb* device(int modem = 1) const;
    int mappedCount() const { return m_core->devices().size(); }
    quint16 telnetPort() const;

    // Posts a device scan and waits until it has run.
    bool scan();

private:
    QTemporaryDir m_dir;
    QString m_savedCwd;
    std::unique_ptr<CCv740Service> m_core;
    std::unique_ptr<QThread> m_loop;
};

} // namespace systemtest
