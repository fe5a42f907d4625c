// The host service's saves in a process of its own, for tst_configfulldisk
// (which lowers this process's file size limit first):
//
//     configsavechild <root> <console line>...
//
// A system core is configured from <root>/cv740srv.config (the parent has
// made the file tree and the "default" backup, so nothing is written at
// start), its system log is filesystem/syslog.log, and each line is typed
// into its telnet console. Every answer, up to and with the prompt, is written
// to standard output followed by a line "@@". Exit status 0, or 3 when the
// service or the console could not be set up.

#include "telnetclient.h"

#include "service/console/csockettelnetserver.h"
#include "service/core/ccv740service.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 3;
    setProgramVariant(ProgramVariant::HostService);
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString config = root + QStringLiteral("/cv740srv.config");

    auto service = std::make_unique<CCv740Service>();
    service->setProperty("rootPath", root);
    service->setProperty("configFile", config);
    service->openConfiguration(config);
    service->setConfigNode(service->appConfig().node(QStringLiteral("/configuration")));
    if (service->configure(QString()) != 0) {
        std::fprintf(stderr, "configure failed\n");
        return 3;
    }
    service->setSyslogFile(QStringLiteral("syslog.log"));

    auto server = std::make_unique<CSocketTelnetServer>(&service->console(), 0);
    auto client = std::make_unique<TelnetClient>();
    if (!server->isListening() || !client->connectTo(server->serverPort())
        || !client->readBanner().endsWith("=>")) {
        std::fprintf(stderr, "no console session\n");
        return 3;
    }
    for (int i = 2; i < argc; ++i) {
        const QByteArray answer = client->command(QByteArray(argv[i]), "=>") + "\n@@\n";
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    }
    std::fflush(stdout);
    client.reset();
    server.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    service.reset();
    return 0;
}
