// Start-up with many service properties: for each count (1k, 10k and 100k by
// default) a configuration file with that many "service/property" elements is
// written, loaded (openConfiguration) and applied (setConfigNode + configure)
// by a system core, as the host service does at start-up. It prints the time
// of each step and the time per property, so that linearity can be seen: the
// time per property should stay about the same from the smallest count to the
// largest.
//
// Then, with the largest count, a stop is requested half-way through applying
// the properties, as SIGTERM or the service stop control would, and the time
// from that request to the end of configure is printed.
//
//     startup_properties [--counts 1000,10000,100000] [--repeat R]
//
// Each count runs R times (default 3) and the fastest run is shown. The
// properties switch nothing (no front end is started) and the "default"
// backup exists beforehand, so the figures are those of reading the file and
// applying the settings.

#include "service/core/ccv740service.h"
#include "service/core/cserverfactory.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

typedef std::chrono::steady_clock Clock;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// count properties that switch nothing; with telnetAt >= 0 the element at
// that position switches the telnet console on instead.
bool writeConfig(const QString& path, int count, int telnetAt = -1)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n <service>\n";
    xml.reserve(64 + count * 48);
    for (int i = 0; i < count; ++i) {
        if (i == telnetAt)
            xml += "  <property name=\"telnet\" value=\"enabled\"/>\n";
        else
            xml += "  <property name=\"prop" + QByteArray::number(i) + "\" value=\"value" + QByteArray::number(i)
                   + "\"/>\n";
    }
    xml += " </service>\n</configuration>\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

struct Run
{
    double loadMs = 0;
    double applyMs = 0;
    bool ok = false;
};

// One start-up: a fresh system core loads and applies the file in root.
std::unique_ptr<CCv740Service> makeCore(const QString& root, const QString& config)
{
    std::unique_ptr<CCv740Service> core(new CCv740Service);
    core->setServerFactory(CServerFactory());
    core->setProperty("rootPath", root);
    core->setProperty("configFile", config);
    return core;
}

Run startUp(const QString& root, const QString& config)
{
    Run run;
    std::unique_ptr<CCv740Service> core = makeCore(root, config);
    const Clock::time_point loadStart = Clock::now();
    if (!core->openConfiguration(config))
        return run;
    run.loadMs = msSince(loadStart);
    const Clock::time_point applyStart = Clock::now();
    core->setConfigNode(core->appConfig().node(QStringLiteral("/configuration")));
    run.ok = core->configure(QString()) == 0;
    run.applyMs = msSince(applyStart);
    return run;
}

QList<int> parseCounts(const QString& text)
{
    QList<int> counts;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n <= 0 || n > 10000000)
            return {};
        counts.append(n);
    }
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    setProgramVariant(ProgramVariant::HostService);
    QCoreApplication app(argc, argv);

    QList<int> counts{1000, 10000, 100000};
    int repeat = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--counts") && i + 1 < args.size()) {
            counts = parseCounts(args.at(++i));
        } else if (args.at(i) == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = args.at(++i).toInt();
        } else {
            std::fprintf(stderr, "usage: startup_properties [--counts N,N,...] [--repeat R]\n");
            return 2;
        }
    }
    if (counts.isEmpty() || repeat < 1 || repeat > 100) {
        std::fprintf(stderr, "startup_properties: bad --counts or --repeat\n");
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "startup_properties: no temporary directory\n");
        return 1;
    }
    const QString savedCwd = QDir::currentPath();

    std::printf("%10s %12s %12s %16s %16s\n", "properties", "load ms", "apply ms", "apply us/prop",
                "total us/prop");
    for (int count : counts) {
        const QString root = dir.filePath(QStringLiteral("n%1").arg(count));
        const QString config = root + QStringLiteral("/cv740srv.config");
        // The first start's backup is made beforehand: only loading and
        // applying are measured.
        if (!QDir().mkpath(root + QStringLiteral("/filesystem/backup/default")) || !writeConfig(config, count)) {
            std::fprintf(stderr, "startup_properties: cannot write %s\n", qPrintable(config));
            return 1;
        }
        Run best;
        for (int r = 0; r < repeat; ++r) {
            const Run run = startUp(root, config);
            QDir::setCurrent(savedCwd);
            if (!run.ok) {
                std::fprintf(stderr, "startup_properties: start-up with %d properties failed\n", count);
                return 1;
            }
            if (!best.ok || run.loadMs + run.applyMs < best.loadMs + best.applyMs)
                best = run;
        }
        std::printf("%10d %12.1f %12.1f %16.2f %16.2f\n", count, best.loadMs, best.applyMs,
                    best.applyMs * 1000.0 / count, (best.loadMs + best.applyMs) * 1000.0 / count);
        std::fflush(stdout);
    }

    // A stop requested half-way through applying the largest file: the
    // element in the middle switches the telnet console on, and the stand-in
    // telnet server asks for the stop there, as the stop signal's waiting
    // thread does (it only sets the stop flag).
    const int count = *std::max_element(counts.begin(), counts.end());
    const QString root = dir.filePath(QStringLiteral("stop"));
    const QString config = root + QStringLiteral("/cv740srv.config");
    if (!QDir().mkpath(root + QStringLiteral("/filesystem/backup/default"))
        || !writeConfig(config, count, count / 2)) {
        std::fprintf(stderr, "startup_properties: cannot write %s\n", qPrintable(config));
        return 1;
    }
    std::unique_ptr<CCv740Service> core = makeCore(root, config);
    Clock::time_point requested;
    CCv740Service* target = core.get();
    CServerFactory factory;
    factory.telnet = [&requested, target](CCv740TelnetConsole*, quint16, const QHostAddress&,
                                          QObject* owner) -> QObject* {
        requested = Clock::now();
        target->stop();
        return new QObject(owner);
    };
    core->setServerFactory(factory);
    if (!core->openConfiguration(config))
        return 1;
    core->setConfigNode(core->appConfig().node(QStringLiteral("/configuration")));
    const Clock::time_point applyStart = Clock::now();
    core->configure(QString());
    const Clock::time_point returned = Clock::now();
    QDir::setCurrent(savedCwd);
    int applied = 0;
    for (const QString& name : core->propertyNames()) {
        if (name.startsWith(QLatin1String("prop")))
            ++applied;
    }
    std::printf("\nstop requested %.1f ms into applying %d properties: configure returned %.3f ms later, "
                "%d of them applied\n",
                msSince(applyStart, requested), count, msSince(requested, returned), applied);
    return 0;
}
