#pragma once

// A system core in a temporary root directory, configured from a
// configuration file written there (so its file tree, current directory and
// "default" backup exist), with its console served by a telnet listener on a
// free loopback port and one connected client.

#include "telnetclient.h"

#include "service/console/csockettelnetserver.h"
#include "service/core/ccv740service.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A system core whose device map is the test's.
class FixtureService : public CCv740Service
{
public:
    DeviceMap devices() const override { return deviceMap; }
    DeviceMap deviceMap;
};

namespace servicefixture {

using Settings = QList<QPair<QString, QString>>;

// A configuration document: the service settings, then extra elements below
// "configuration" (device elements).
QByteArray configXml(const Settings& settings, const QByteArray& extra = QByteArray());
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// The service setting of that name holds that value in a written
// configuration document (attributes in either order).
bool hasSetting(const QByteArray& xml, const QString& name, const QString& value);
// The console's answer to a command that returned 6.
QByteArray internalError(const QByteArray& line);
QByteArray invalidParameter(const QByteArray& line);

} // namespace servicefixture

class ServiceFixture
{
public:
    static constexpr const char* ConfigName = "cv740srv.config";

    ServiceFixture();
    ~ServiceFixture();

    // Writes the configuration, builds and configures the service, names
    // and starts the system log, serves the console and connects a client.
    // False (with the reason in error) when any step fails.
    bool setUp(const QByteArray& xml);
    // Deletes client, listener and service; returns to the start directory.
    void tearDown();

    // Sends one line and reads up to the next prompt.
    QByteArray run(const QByteArray& line) { return client->command(line, "=>"); }

    QString error;
    QString startDir;
    std::unique_ptr<QTemporaryDir> tmp;
    QString root;        // rootPath (canonical)
    QString fs;          // root + "/filesystem"
    QString configPath;  // root + "/cv740srv.config"
    std::unique_ptr<FixtureService> service;
    QPointer<CSocketTelnetServer> server;
    std::unique_ptr<TelnetClient> client;
};
