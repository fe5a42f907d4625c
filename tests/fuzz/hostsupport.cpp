/*
 * Builds the host service core for a fuzz target in its own emptied folder: it selects the host
 * service program variant, writes a configuration that disables the telnet, diagnostics and
 * winhost properties and enables debug, then opens and applies it through CCv740Service with a
 * default CServerFactory. Construction stops quietly at the first failing step, and isReady()
 * reports whether configure() returned 0.
 */
#include "hostsupport.h"

#include "fuzzsupport.h"

#include "service/core/ccv740service.h"
#include "service/core/cserverfactory.h"
#include "sources/qt/lib/kernel/programvariant.h"

namespace fuzz {

HostCore::HostCore(const QString& name, const QByteArray& extraProperties)
    : m_root(freshDir(name))
{
    setProgramVariant(ProgramVariant::HostService);
    const QString config = m_root + QStringLiteral("/cv740srv.config");
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n <service>\n"
                           "  <property name=\"telnet\" value=\"disabled\"/>\n"
                           "  <property name=\"diagnostics\" value=\"disabled\"/>\n"
                           "  <property name=\"winhost\" value=\"disabled\"/>\n"
                           "  <property name=\"debug\" value=\"enabled\"/>\n"
                           + extraProperties + " </service>\n</configuration>\n";
    if (!writeFile(config, xml))
        return;
    m_core.reset(new CCv740Service);
    // No front end listens: a setting that switches one on only traces.
    m_core->setServerFactory(CServerFactory());
    m_core->setProperty("rootPath", m_root);
    m_core->setProperty("configFile", config);
    if (!m_core->openConfiguration(config))
        return;
    m_core->setConfigNode(m_core->appConfig().node(QStringLiteral("/configuration")));
    m_ready = m_core->configure(QString()) == 0;
}

HostCore::~HostCore()
{
    m_core.reset();
    // Deferred deletions left by destroying the core run here, before the next input.
    processEvents();
}

} // namespace fuzz
