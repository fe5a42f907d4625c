/*
 * Helpers for the system-loop tests, which build a simulated modem world and a service
 * configuration, capture trace output, and run a service core with its loop on a thread of its
 * own. loadWorld and the XML builders prepare the inputs before anything starts.
 * RunningSystem::start writes the configuration into its temporary root, configures the core, and
 * starts the loop thread. It then polls the system log until "System started" appears. stop and
 * the destructor reverse this: they stop the loop, join the thread, destroy the core and restore
 * the working directory saved at construction. scan posts work to the running core and waits until
 * it has been handled.
 */
#include "systemtestsupport.h"

#include "platform/ravonlib/ravonsim.h"
#include "service/core/csocketserver.h"
#include "service/device/ccvusb.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTcpServer>
#include <QtTest>

#include <atomic>

namespace systemtest {

namespace {

// Upper bound in milliseconds (30 s) for every wait in start, stop and scan.
const int StartTimeout = 30000;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only if the file opens and every byte is written, so a short write also counts as a
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

void loadWorld(const QString& scenarioXml)
{
    // The program variant is set before the scenario is parsed.
    setProgramVariant(ProgramVariant::HostService);
    std::string error;
    // qFatal ends the whole test run, so a scenario the simulator rejects cannot pass silently.
    if (!ravonsim::loadScenarioText(scenarioXml.toStdString(), &error))
        qFatal("scenario refused: %s", error.c_str());
    ravonsim::clearFaults();
    ravonsim::clearCallLog();
}

QString modem(const QString& attributes, const QString& inner)
{
    return QStringLiteral("<modem board=\"0\" speed=\"full\" %1><line training_ms=\"0\"/>"
                          "<traffic down=\"2000\" up=\"256\"/>%2</modem>")
        .arg(attributes, inner);
}

QString world(const QStringList& modems)
{
    return QStringLiteral("<ravonlib>") + modems.join(QString()) + QStringLiteral("</ravonlib>");
}

QString instanceId(int modem)
{
    return QString::fromStdString(ravonsim::modemField(modem, "instance"));
}

QString boardZeroHardwareId()
{
    return QStringLiteral("USB\\VID_3A74&PID_0740&REV_0000");
}

QByteArray configXml(const QList<QPair<QString, QString>>& settings,
                     const QList<QPair<QString, QString>>& plugins)
{
    // Setting names and values are inserted as given, without XML escaping.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n <service>\n";
    for (const auto& s : settings)
        xml += "  <property name=\"" + s.first.toUtf8() + "\" value=\"" + s.second.toUtf8() + "\"/>\n";
    if (!plugins.isEmpty()) {
        xml += "  <Plugins>\n";
        for (const auto& p : plugins)
            xml += "   <Load file=\"" + p.first.toUtf8() + "\" name=\"" + p.second.toUtf8() + "\"/>\n";
        xml += "  </Plugins>\n";
    }
    xml += " </service>\n";
    // The hwid is written with &amp; so the parsed attribute equals boardZeroHardwareId().
    xml += " <device hwid=\"USB\\VID_3A74&amp;PID_0740&amp;REV_0000\">\n"
           "  <property name=\"fw_dir\" value=\"" CV_FIRMWARE_DIR "\"/>\n"
           "  <property name=\"fw_phase1\" value=\"pirlu1_phase1.bin\"/>\n"
           "  <property name=\"fw_phase2\" value=\"pirlu1_phase2.bin\"/>\n"
           " </device>\n";
    xml += "</configuration>\n";
    return xml;
}

// --- trace -----------------------------------------------------------------------

TraceCapture::TraceCapture()
{
    setTraceSink([this](const QByteArray& text) {
        // Pieces are read as Latin-1 and trimmed, so contains() and count() match text without
        // line ends.
        const QString piece = QString::fromLatin1(text).trimmed();
        // The sink can run on the loop thread while the test thread reads, so every access to
        // m_pieces takes the mutex.
        QMutexLocker lock(&m_mutex);
        m_pieces.append(piece);
    });
}

TraceCapture::~TraceCapture()
{
    // Installing an empty sink detaches the lambda before m_pieces is destroyed, so a later trace
    // cannot write into a dead capture.
    setTraceSink(TraceSink());
}

bool TraceCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int TraceCapture::count(const QString& text) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const QString& piece : m_pieces) {
        if (piece.contains(text))
            ++n;
    }
    return n;
}

QStringList TraceCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_pieces;
}

// --- running system ----------------------------------------------------------------

RunningSystem::RunningSystem()
    : m_savedCwd(QDir::currentPath())
{
}

RunningSystem::~RunningSystem()
{
    // Stops only a loop that is still running; if start failed before the thread was created,
    // m_loop is null and this is skipped.
    if (m_loop && m_loop->isRunning())
        stop();
    // The core goes before the posted deferred deletes are flushed, so objects it scheduled for
    // deletion are gone before the next test.
    m_core.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QDir::setCurrent(m_savedCwd);
}

bool RunningSystem::start(const QByteArray& xml)
{
    // A temporary directory that could not be created leaves no root for the configuration.
    if (!m_dir.isValid())
        return false;
    const QString config = m_dir.path() + QStringLiteral("/cv740srv.config");
    if (!writeFile(config, xml))
        return false;
    // Each start makes a fresh core; the loop thread reaches it through a raw pointer, which stays
    // valid until the destructor has stopped the loop.
    m_core.reset(new CCv740Service);
    CServerFactory factory = CServerFactory::standard();
    // The host-peer port is fixed at 2000 in the service; here any free one.
    factory.winhost = [](const QHostAddress& address, QObject* parent) -> QObject* {
        return new CSocketServer(address, parent, 0);
    };
    m_core->setServerFactory(factory);
    m_core->setProperty("rootPath", m_dir.path());
    m_core->setProperty("configFile", config);
    if (!m_core->openConfiguration(config))
        return false;
    m_core->setConfigNode(m_core->appConfig().node(QStringLiteral("/configuration")));
    // Any nonzero result from configure counts as a failure, and the loop is not started.
    if (m_core->configure(QString()) != 0)
        return false;
    CCv740Service* core = m_core.get();
    m_loop.reset(QThread::create([core] { core->run(QString()); }));
    m_loop->start();
    QElapsedTimer timer;
    timer.start();
    // QTest::qWait keeps the test thread's events running while the log is polled every 10 ms.
    while (!logContains(QStringLiteral("System started")) && timer.elapsed() < StartTimeout)
        QTest::qWait(10);
    // Checked again after the loop, so a timeout returns false.
    return logContains(QStringLiteral("System started"));
}

bool RunningSystem::stop()
{
    if (!m_core || !m_loop)
        return false;
    m_core->stop();
    QElapsedTimer timer;
    timer.start();
    // Waits for both the thread to finish and the stop message to appear, bounded by the same 30
    // s.
    while ((!m_loop->isFinished() || !logContains(QStringLiteral("System stopped")))
           && timer.elapsed() < StartTimeout)
        QTest::qWait(10);
    // Joins the thread even after the timed wait gave up, so this call can block beyond the
    // timeout.
    m_loop->wait();
    return logContains(QStringLiteral("System stopped"));
}

QStringList RunningSystem::log() const
{
    QStringList texts;
    if (!m_core)
        return texts;
    // Empty lines are skipped, and the first 11 characters of every other line are cut off.
    for (const QByteArray& line : m_core->syslogContents().split('\n')) {
        if (!line.isEmpty())
            texts.append(QString::fromLatin1(line.mid(11)));
    }
    return texts;
}

CCvUsb* RunningSystem::device(int modem) const
{
    // Null when there is no core or when the modem's instance id is not in the core's device map.
    return m_core ? m_core->devices().value(instanceId(modem)) : nullptr;
}

quint16 RunningSystem::telnetPort() const
{
    QTcpServer* server = qobject_cast<QTcpServer*>(m_core->telnetServer());
    // Zero when the telnet server is not a QTcpServer.
    return server ? server->serverPort() : 0;
}

bool RunningSystem::scan()
{
    QCoreApplication::postEvent(m_core.get(), new QEvent(QEvent::Type(CCv740Service::EventDeviceScan)));
    // Posted after the scan, so it runs once the scan has run.
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(m_core.get(), [done] { done->store(true); }, Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    while (!done->load() && timer.elapsed() < StartTimeout)
        QTest::qWait(5);
    // False means the marker had not run within the timeout.
    return done->load();
}

} // namespace systemtest
