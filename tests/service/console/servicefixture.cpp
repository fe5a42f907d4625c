/*
 * Helpers here build a configuration document, read and write files, check a written setting and
 * format the console's error lines. ServiceFixture turns one such document into a running service,
 * and setUp must come first. setUp writes the document into a fresh temporary root and has the
 * service open and configure it. It then starts the system log, serves the console through a
 * telnet listener and connects a client, stopping at the first failing step with its reason in
 * error. tearDown undoes this and also runs from the destructor, so a half-finished setUp is still
 * cleaned up.
 */
#include "servicefixture.h"

#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

namespace servicefixture {

QByteArray configXml(const Settings& settings, const QByteArray& extra)
{
    // Each setting becomes one property element under service, in list order. Names and values go
    // in verbatim, so they must hold no XML special characters.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n <service>\n";
    for (const auto& s : settings)
        xml += "  <property name=\"" + s.first.toUtf8() + "\" value=\"" + s.second.toUtf8() + "\"/>\n";
    // extra lands after the service element and before the closing tag, so device elements become
    // siblings of service.
    xml += " </service>\n" + extra + "</configuration>\n";
    return xml;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened, was truncated and took every byte.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool hasSetting(const QByteArray& xml, const QString& name, const QString& value)
{
    QDomDocument document;
    // A document that does not parse counts as not holding the setting.
    if (!document.setContent(xml))
        return false;
    const QDomNodeList properties = document.elementsByTagName(QStringLiteral("property"));
    for (int i = 0; i < properties.size(); ++i) {
        const QDomElement element = properties.at(i).toElement();
        // Only properties directly under service count, and the first one with a matching name
        // decides. For example, a second property of the same name with the right value is never
        // reached if the first one holds another value.
        if (element.parentNode().nodeName() == QLatin1String("service")
            && element.attribute(QStringLiteral("name")) == name)
            return element.attribute(QStringLiteral("value")) == value;
    }
    return false;
}

QByteArray internalError(const QByteArray& line)
{
    // The console echoes the typed line before the marker and ends it with CR LF, as the telnet
    // client receives it.
    return line + " ==>Internal error !!.\r\n";
}

QByteArray invalidParameter(const QByteArray& line)
{
    return line + " ==>Invalid parameter.\r\n";
}

} // namespace servicefixture

ServiceFixture::ServiceFixture()
{
    // Set before setUp builds any service, so the service is created under the host-service
    // variant.
    setProgramVariant(ProgramVariant::HostService);
}

ServiceFixture::~ServiceFixture()
{
    tearDown();
}

bool ServiceFixture::setUp(const QByteArray& xml)
{
    // Saved first because configure moves the current directory into fs; tearDown returns here.
    startDir = QDir::currentPath();
    tmp.reset(new QTemporaryDir);
    if (!tmp->isValid()) {
        error = QStringLiteral("no temporary directory");
        return false;
    }
    // The canonical form matters because the check after configure compares QDir::currentPath,
    // which reports a resolved path, with fs.
    root = QDir(tmp->path()).canonicalPath() + QStringLiteral("/root");
    fs = root + QStringLiteral("/filesystem");
    configPath = root + QLatin1Char('/') + QLatin1String(ConfigName);
    if (!QDir().mkpath(root) || !servicefixture::writeFile(configPath, xml)) {
        error = QStringLiteral("cannot write ") + configPath;
        return false;
    }

    service.reset(new FixtureService);
    service->setProperty("rootPath", root);
    service->setProperty("configFile", configPath);
    service->openConfiguration(configPath);
    service->setConfigNode(service->appConfig().node(QStringLiteral("/configuration")));
    // configure runs with an empty argument. A nonzero result, or a current directory other than
    // fs, counts as failure.
    if (service->configure(QString()) != 0 || QDir::currentPath() != fs) {
        error = QStringLiteral("configure failed");
        return false;
    }
    service->setSyslogFile(QStringLiteral("syslog.log"));
    service->syslogNewSession();

    // Held through QPointer and deleted explicitly in tearDown.
    server = new CSocketTelnetServer(&service->console(), 0);
    if (!server->isListening()) {
        error = QStringLiteral("telnet listener not listening");
        return false;
    }
    client.reset(new TelnetClient);
    if (!client->connectTo(server->serverPort())) {
        error = QStringLiteral("client not connected");
        return false;
    }
    const QByteArray banner = client->readBanner();
    // The banner closes with the first prompt; anything else means the session never started.
    if (!banner.endsWith("=>")) {
        error = QStringLiteral("no banner");
        return false;
    }
    return true;
}

void ServiceFixture::tearDown()
{
    // The client goes first, then the listener, then the service. The posted deferred deletions
    // are flushed before the directory change.
    client.reset();
    delete server.data();
    service.reset();
    // Runs pending deleteLater calls now, so no deferred deletion outlives the service or the
    // temporary directory.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // startDir is empty when setUp never ran, and the current directory is then left alone.
    if (!startDir.isEmpty())
        QDir::setCurrent(startDir);
    // The temporary tree is removed last, after the process has left it.
    tmp.reset();
}
