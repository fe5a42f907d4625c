// The resident memory of a bare Qt 5 program with QtCore and QtNetwork: an
// application object, a QTcpServer listening on a loopback port and its event
// loop, running for a moment. It is the yardstick for the resident memory of
// cv740srv.
//
//     qt_baseline_rss [--seconds S]
//
// Prints "VmRSS: <n> kB" (from /proc/self/status) after S seconds (default 1)
// of the event loop, and the event dispatcher in use.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

namespace {

QByteArray statusField(const QByteArray& name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 1;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--seconds")) {
        bool ok = false;
        seconds = args[2].toDouble(&ok);
        if (!ok || seconds < 0 || seconds > 3600) {
            std::fprintf(stderr, "usage: qt_baseline_rss [--seconds S]\n");
            return 2;
        }
    } else if (args.size() != 1) {
        std::fprintf(stderr, "usage: qt_baseline_rss [--seconds S]\n");
        return 2;
    }

    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        std::fprintf(stderr, "qt_baseline_rss: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QTimer::singleShot(int(seconds * 1000), &app, [] {
        std::printf("VmRSS: %s\nevent dispatcher: %s\n", statusField("VmRSS").constData(),
                    QAbstractEventDispatcher::instance()->metaObject()->className());
        QCoreApplication::quit();
    });
    return app.exec();
}
