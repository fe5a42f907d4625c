// The write-back of a changed service setting into its "service/property"
// element, whatever happened to the document since it was loaded, and a stop
// asked for while the settings are being applied.

#include "platform/ravonlib/ravonsim.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const char* const Config = "cv740srv.config";

using Settings = QList<QPair<QString, QString>>;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray configXml(const Settings& settings)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n <service>\n";
    for (const auto& s : settings)
        xml += "  <property name=\"" + s.first.toUtf8() + "\" value=\"" + s.second.toUtf8() + "\"/>\n";
    xml += " </service>\n</configuration>\n";
    return xml;
}

// "name=value" of every "service/property" element below node, in document order.
QStringList elementsOf(const CDomNode& node)
{
    QStringList list;
    for (const CDomNode& n : node.selectNodes(QStringLiteral("service/property"))) {
        const QDomElement e = n.toElement();
        list << e.attribute(QStringLiteral("name")) + QLatin1Char('=') + e.attribute(QStringLiteral("value"));
    }
    return list;
}

QDomElement propertyElement(const CDomNode& config, const QString& name, const QString& value)
{
    QDomElement e = config.ownerDocument().createElement(QStringLiteral("property"));
    e.setAttribute(QStringLiteral("name"), name);
    e.setAttribute(QStringLiteral("value"), value);
    return e;
}

QDomElement serviceOf(const CDomNode& config)
{
    return config.toElement().firstChildElement(QStringLiteral("service"));
}

QDomElement nthProperty(const CDomNode& config, int index)
{
    return config.selectNodes(QStringLiteral("service/property")).at(index).toElement();
}

// Stand-ins that record which front end was made; onTelnet runs when the
// telnet console is switched on.
CServerFactory standIns(QStringList* events, std::function<void()> onTelnet = {})
{
    CServerFactory factory;
    factory.telnet = [events, onTelnet](CCv740TelnetConsole*, quint16 port, const QHostAddress&,
                                        QObject* owner) -> QObject* {
        events->append(QStringLiteral("telnet %1").arg(port));
        if (onTelnet)
            onTelnet();
        return new QTcpServer(owner);
    };
    factory.diagnostics = [events](quint16 port, const QHostAddress&, QObject* parent) -> QObject* {
        events->append(QStringLiteral("diagnostics %1").arg(port));
        return new QTcpServer(parent);
    };
    factory.winhost = [events](const QHostAddress&, QObject* parent) -> QObject* {
        events->append(QStringLiteral("winhost"));
        return new QTcpServer(parent);
    };
    return factory;
}

} // namespace

class tst_SettingsWriteBack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setProgramVariant(ProgramVariant::HostService);
        QVERIFY(ravonsim::loadScenarioText("<ravonlib></ravonlib>"));
    }
    void init()
    {
        m_savedCwd = QDir::currentPath();
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_events.clear();
    }
    void cleanup()
    {
        m_service.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(m_savedCwd);
        m_dir.reset();
    }

    void changedSettingLandsInItsElement_data();
    void changedSettingLandsInItsElement();
    void stopWhileApplyingEndsTheApplying_data();
    void stopWhileApplyingEndsTheApplying();

private:
    void makeService(const QByteArray& xml, std::function<void()> onTelnet = {})
    {
        QVERIFY(writeFile(path(Config), xml));
        m_service.reset(new CCv740Service);
        m_service->setServerFactory(standIns(&m_events, onTelnet));
        m_service->setProperty("rootPath", m_dir->path());
        m_service->setProperty("configFile", path(Config));
        QVERIFY(m_service->openConfiguration(path(Config)));
    }
    int configureService()
    {
        m_service->setConfigNode(m_service->appConfig().node(QStringLiteral("/configuration")));
        return m_service->configure(QString());
    }
    QString path(const QString& relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CCv740Service> m_service;
    QStringList m_events;
    QString m_savedCwd;
};

// After the document was loaded and applied, something happens to it (or
// another one takes its place); then one setting changes and is written back.
// The elements of the configuration node in use then read as expected, and a
// document that was replaced is left as it was.
void tst_SettingsWriteBack::changedSettingLandsInItsElement_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QStringList>("expected");

    const Settings ab{{"a", "1"}, {"b", "2"}};
    QTest::newRow("nothing") << ab << "" << "b" << QStringList{"a=1", "b=new"};
    // Of several elements of one name the first is written back: configure
    // leaves the last value of the file in it.
    QTest::newRow("duplicates") << Settings{{"p", "1"}, {"q", "2"}, {"p", "3"}} << "" << "p"
                                << QStringList{"p=new", "q=2", "p=3"};
    QTest::newRow("duplicates, other name") << Settings{{"p", "1"}, {"q", "2"}, {"p", "3"}} << "" << "q"
                                            << QStringList{"p=3", "q=new", "p=3"};
    QTest::newRow("no element of that name") << ab << "" << "c" << QStringList{"a=1", "b=2"};
    QTest::newRow("main file reloaded") << ab << "reload" << "a" << QStringList{"b=5", "a=new", "c=7"};
    QTest::newRow("backup restored") << ab << "restore" << "b" << QStringList{"b=new", "a=1"};
    QTest::newRow("node of another document") << ab << "other node" << "a" << QStringList{"x=0", "a=new"};
    QTest::newRow("element added") << ab << "add c" << "c" << QStringList{"a=1", "b=2", "c=new"};
    QTest::newRow("duplicate added after") << ab << "add a" << "a" << QStringList{"a=new", "b=2", "a=9"};
    QTest::newRow("duplicate added before") << ab << "add a first" << "a"
                                            << QStringList{"a=new", "a=1", "b=2"};
    QTest::newRow("first of two removed") << Settings{{"a", "1"}, {"b", "2"}, {"a", "3"}} << "remove first"
                                          << "a" << QStringList{"b=2", "a=new"};
    QTest::newRow("element renamed") << ab << "rename a" << "a" << QStringList{"z=1", "b=2"};
}

void tst_SettingsWriteBack::changedSettingLandsInItsElement()
{
    QFETCH(Settings, settings);
    QFETCH(QString, event);
    QFETCH(QString, changed);
    QFETCH(QStringList, expected);

    makeService(configXml(settings));
    QCOMPARE(configureService(), 0);
    const CDomNode loaded = m_service->configNode();
    const QStringList loadedBefore = elementsOf(loaded);
    QDomDocument other;

    if (event == "reload") {
        QVERIFY(writeFile(path(Config), configXml({{"b", "5"}, {"a", "6"}, {"c", "7"}})));
        QVERIFY(m_service->reloadConfiguration());
    } else if (event == "restore") {
        // A backup whose elements come in another order than the main file's.
        QVERIFY(QDir().mkpath(path("filesystem/backup/snap")));
        QVERIFY(writeFile(path("filesystem/backup/snap/") + Config, configXml({{"b", "2"}, {"a", "1"}})));
        QVERIFY(m_service->restoreConfiguration(QStringLiteral("snap")));
    } else if (event == "other node") {
        QVERIFY(other.setContent(configXml({{"x", "0"}, {"a", "1"}})));
        m_service->setConfigNode(other.documentElement());
    } else if (event == "add c") {
        serviceOf(loaded).appendChild(propertyElement(loaded, "c", "3"));
        m_service->setProperty("c", QStringLiteral("3"));
    } else if (event == "add a") {
        serviceOf(loaded).appendChild(propertyElement(loaded, "a", "9"));
    } else if (event == "add a first") {
        serviceOf(loaded).insertBefore(propertyElement(loaded, "a", "0"), QDomNode());
        // Indexed anew when the settings are applied again.
        QCOMPARE(m_service->configure(QString()), 0);
    } else if (event == "remove first") {
        serviceOf(loaded).removeChild(nthProperty(loaded, 0));
    } else if (event == "rename a") {
        nthProperty(loaded, 0).setAttribute(QStringLiteral("name"), QStringLiteral("z"));
    } else {
        QVERIFY2(event.isEmpty(), qPrintable(event));
    }

    m_service->setProperty(changed.toLatin1().constData(), QStringLiteral("new"));
    m_service->slotConfigChanged(changed);
    QCOMPARE(elementsOf(m_service->configNode()), expected);
    if (m_service->configNode() != loaded)
        QCOMPARE(elementsOf(loaded), loadedBefore);
}

// A stop (SIGTERM, the service stop control) that comes while the settings are
// applied ends the applying at once: nothing after it is switched on and the
// first start's backup is left to the next start; the file tree is still made
// and entered, so the system loop that follows logs where it always does.
void tst_SettingsWriteBack::stopWhileApplyingEndsTheApplying_data()
{
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("applied");

    const QStringList all{"telnet_port", "telnet", "diagnostics", "winhost", "debug"};
    QTest::newRow("no stop") << "" << QStringList{"telnet 2400", "diagnostics 2001", "winhost"} << all;
    QTest::newRow("before configure") << "before" << QStringList() << QStringList();
    QTest::newRow("while applying") << "telnet" << QStringList{"telnet 2400"}
                                    << QStringList{"telnet_port", "telnet"};
}

void tst_SettingsWriteBack::stopWhileApplyingEndsTheApplying()
{
    QFETCH(QString, stopAt);
    QFETCH(QStringList, events);
    QFETCH(QStringList, applied);

    CCv740Service* service = nullptr;
    makeService(configXml({{"telnet_port", "2400"},
                           {"telnet", "enabled"},
                           {"diagnostics", "enabled"},
                           {"winhost", "enabled"},
                           {"debug", "enabled"}}),
                [&service, stopAt] {
                    if (stopAt == "telnet")
                        service->stop();
                });
    service = m_service.get();
    if (stopAt == "before")
        m_service->stop();

    QCOMPARE(configureService(), 0);
    QCOMPARE(m_events, events);
    for (const char* name : {"telnet_port", "telnet", "diagnostics", "winhost", "debug"})
        QCOMPARE(m_service->hasProperty(name), applied.contains(QLatin1String(name)));
    QCOMPARE(bool(m_service->console().findCommand(QStringLiteral("debug"))), applied.contains("debug"));
    QCOMPARE(QDir::currentPath(), QDir(path("filesystem")).canonicalPath());
    QCOMPARE(QFileInfo(path("filesystem/backup/default")).isDir(), stopAt.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SettingsWriteBack)
#include "tst_settingswriteback.moc"
