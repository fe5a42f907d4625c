// A plug-in for the tests of the host service. For every device it is handed
// it adds, under the device's tag, a command group with the command "id"
// that prints the device's instance id, and it records the call:
//
// - in the application object's property "cvTestPluginCalls" (a string list
//   of "<plug-in name> <tag> <instance id>"), for tests in the same process;
// - as one such line appended to the file named by CV_TEST_PLUGIN_LOG, for
//   tests that run the program.
//
// Loaded under a name that contains "refuse" it records the call, adds
// nothing and answers false.

#include "service/console/cconsolecommand.h"
#include "service/device/ccvusb.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace {

const char* const CallsProperty = "cvTestPluginCalls";

void record(const QString& line)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QStringList calls = app->property(CallsProperty).toStringList();
        calls.append(line);
        app->setProperty(CallsProperty, calls);
    }
    const QString logFile = qEnvironmentVariable("CV_TEST_PLUGIN_LOG");
    if (!logFile.isEmpty()) {
        QFile file(logFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write((line + QLatin1Char('\n')).toUtf8());
    }
}

} // namespace

extern "C" Q_DECL_EXPORT bool LoadCliExtWithObject(CConsoleCommand* group, const QString& tag, CCvUsb* device)
{
    if (!group || !device)
        return false;
    const QString name = group->description();
    const QString instanceId = device->property("INSTANCE_ID").toString();
    record(name + QLatin1Char(' ') + tag + QLatin1Char(' ') + instanceId);
    if (name.contains(QLatin1String("refuse")))
        return false;

    CConsoleCommand* entry = group->group(tag, QStringLiteral("Test commands of device %1").arg(tag));
    const QPointer<CCvUsb> guard(device);
    entry->command(QStringLiteral("id"), QStringLiteral("Prints the device's instance id."), {},
                   [guard](CConsoleCommand& command) {
                       command.output((guard ? guard->property("INSTANCE_ID").toString()
                                             : QStringLiteral("(gone)"))
                                      + QLatin1Char('\n'));
                       return int(eConsoleOk);
                   });
    return true;
}
