#pragma once

#include "service/device/ccvusb.h"

#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <string>

// Shared helpers of the device-layer tests: a fresh simulated world per test
// and the trace lines the code under test writes.

namespace devicetest {

// Host-service variant, a clean simulated world from the XML text (a
// "<ravonlib>" document), no fault rules, an empty call log.
void loadWorld(const QString& scenarioXml);
// One full-speed board-0 modem with firmware running, a line that trains at
// once, and the given elements inside <modem> (adapters, eeprom...).
QString modemScenario(const QString& modemAttributes = QString(), const QString& inner = QString());

// Instance id of a simulated modem (1 = first).
QString instanceId(int modem = 1);
// One field of the simulator's dump line of a modem.
QString modemField(int modem, const char* key);

// Adds a fault rule; fails the test when the rule is refused.
int addFault(const char* function, const char* match = "", bool once = true, int error = 31);
int callCount(const char* function, const char* match = "");

// Captures every trace line written while it lives: (source, text) with the
// text trimmed.
class TraceCapture
{
public:
    TraceCapture();
    ~TraceCapture();

    QStringList lines(const char* source = nullptr) const;
    bool contains(const QString& text, const char* source = nullptr) const;
    // True when every text appears, in this order (other lines between them).
    bool containsInOrder(const QStringList& texts, const char* source = nullptr) const;
    int count(const QString& text) const;
    void clear();
    QString dump() const;

private:
    void piece(const QByteArray& text);

    mutable QMutex m_mutex;
    QString m_source;
    QList<QPair<QString, QString>> m_lines;
};

// A plain modem whose protected parts the tests reach.
class TestModem : public CCvUsb
{
public:
    using CCvUsb::CCvUsb;
    void setDownloadSyncRate(std::uint32_t rate) { m_downloadSyncRate = rate; }
    int needReboot() { return requestNeedReboot(); }
};

// The simulator's current alternate setting of an interface of modem 1.
int simAlternate(int interfaceNumber, int modem = 1);

} // namespace devicetest
