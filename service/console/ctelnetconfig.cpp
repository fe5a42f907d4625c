/*
 * Implements "system config". With no words it lists every service property plus the extras.
 * Otherwise execute applies the name=value words one at a time to the service object: a word
 * naming an existing property is set directly and announced by configChanged, and any other word
 * goes to setConfig. The first start-up property or refused word ends the line, and the words
 * before it stay applied.
 */
#include "service/console/ctelnetconfig.h"

#include "service/console/ctelnetconsole.h"
#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QPointer>
#include <QVariant>

CTelnetConfig::CTelnetConfig(CTelnetConsole* console, const char* name)
    : CConfigCommand(console, name)
{
}

CTelnetConfig::~CTelnetConfig() = default;

bool CTelnetConfig::isStartupProperty(const QString& name)
{
    // Compared case-sensitively, so "RootPath" is not caught here.
    return name == QLatin1String("rootPath") || name == QLatin1String("configFile")
           || name == QLatin1String("isService") || name == QLatin1String("outputFile");
}

// The argument line is read here with the tag scanner: neither the built-in
// words nor the parameter parsing run.
int CTelnetConfig::execute(const QString& args)
{
    CTelnetConsole* console = CTelnetConsole::of(this);
    CPropertyObject* service = console ? console->serviceObject() : nullptr;
    if (!service)
        return eConsoleOk;

    const QList<CTag> list = words(args);
    if (list.isEmpty()) {
        const QStringList names = service->propertyNames();
        for (const QString& name : names) {
            const QString value = service->property(name.toLatin1().constData()).toString();
            output(name.leftJustified(20, QLatin1Char(' ')) + QLatin1String(": ") + value
                   + QLatin1Char('\n'));
        }
        listExtras();
        return eConsoleOk;
    }

    // Kept apart: a setting may switch the telnet server off, which closes
    // this connection while the loop still runs.
    QPointer<CTelnetConfig> self(this);
    for (const CTag& word : list) {
        // Checked before each word: once the command object is gone, the remaining words are not
        // applied.
        if (!self)
            break;
        const QString name = word.name();
        if (name.isEmpty())
            continue;
        if (isStartupProperty(name)) {
            output(QStringLiteral("%1 is set at start-up and cannot be changed here.\n").arg(name));
            // Returns at the first start-up word; earlier words stay applied and later ones are
            // not tried.
            return eConsoleInvalidParameter;
        }
        const QByteArray key = name.toLatin1();
        if (service->hasProperty(key.constData())) {
            QString value = word.value();
            // A value beginning with '$' is replaced by envVariable of the rest, e.g. "$PATH"
            // becomes envVariable("PATH").
            if (value.startsWith(QLatin1Char('$')))
                value = envVariable(value.mid(1));
            // Compared as text, so setting the current value again changes nothing and emits
            // nothing.
            if (service->property(key.constData()).toString() != value) {
                service->setProperty(key.constData(), QVariant(value));
                CV_EMIT(configChanged(name));
            }
        } else if (!service->setConfig(word.toString())) {
            return eConsoleInvalidParameter;
        }
    }
    return eConsoleOk;
}
