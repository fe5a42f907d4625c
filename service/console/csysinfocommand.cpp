/*
 * Implements the "system info" command. execute parses the optional file word and asks the
 * CSysInfo member to load either a fresh collection (empty name) or a report resolved inside the
 * file-system root. Results come later through the member's signals: dataAvailable prints the
 * member's own property tree, failed prints the message. So execute usually returns before
 * anything is printed.
 */
#include "service/console/csysinfocommand.h"

#include "service/console/ctelnetconsole.h"
#include "service/console/fscommands.h"

#include <QFileInfo>

CSysInfoCommand::CSysInfoCommand(QObject* parent, const char* name)
    : CConsoleCommand(QStringLiteral("Generates system information file and opens viewer."),
                      parent, name)
{
    addParameter(QStringLiteral("file"), QStringLiteral("file=<file name>"),
                 QStringLiteral("dump file (can be MS WIN or MAC OSX format"), false);
    // These two connections are made once; every later load reports through them, so its output
    // may appear well after execute has returned.
    connect(&m_sysInfo, &CSysInfo::dataAvailable, this, &CSysInfoCommand::slotDataAvailable);
    connect(&m_sysInfo, &CSysInfo::failed, this, &CSysInfoCommand::slotFailed);
}

CSysInfoCommand::~CSysInfoCommand() = default;

int CSysInfoCommand::execute(const QString& args)
{
    // The base execute parses the words into parameters; only after it does value("file") see the
    // typed name.
    const int result = CConsoleCommand::execute(args);
    if (result != eConsoleOk)
        return result;
    // Without a service (or without a console parent) the command does nothing and answers
    // eConsoleOk.
    if (!CTelnetConsole::serviceOf(this))
        return eConsoleOk;

    const QString file = value(QStringLiteral("file"));
    if (file.isEmpty()) {
        // Collected now; printed when the collection ends.
        m_sysInfo.load(QString());
        return eConsoleOk;
    }

    const QString root = fscommands::fileSystemRoot(this);
    const QFileInfo info(fscommands::typedPath(fscommands::rootPath(this), file));
    // A missing report is still read (an empty tree); only its directory must
    // lie inside the file system.
    QString canonical = info.canonicalFilePath();
    // A missing file has no canonical path, so its directory's canonical path plus the file name
    // is used instead. For example, "new.ini" in an existing "reports" directory gives "<canonical
    // reports>/new.ini". If the directory is missing too, canonical stays empty and goes to the
    // check as it is.
    if (canonical.isEmpty() && !info.exists()) {
        const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!dir.isEmpty())
            canonical = dir + QLatin1Char('/') + info.fileName();
    }
    // Comparing canonical paths means a name with ".." or a link leading out of the root is
    // caught. A path outside the root gets the same "does not exists" message as a missing file.
    if (!fscommands::isInside(canonical, root)) {
        output(QStringLiteral("File does not exists %1\n").arg(file));
        return eConsoleInternalError;
    }
    m_sysInfo.load(canonical);
    return eConsoleOk;
}

void CSysInfoCommand::printSysInfo(const CPropertyObject* node)
{
    if (!node)
        return;
    // Names are looked up as texts: an item name from a report need not be
    // Latin-1.
    const QStringList children = node->childNames();
    const QList<CPropertyObject*> childObjects = node->children();
    const QMap<QString, QVariant>& fields = node->dataFields();
    const QStringList names = node->propertyNames();
    // Names come in propertyNames order. A name that matches a child object is printed as a header
    // and recursed into instead of as a value; childNames and children are paired by index.
    for (const QString& name : names) {
        const int index = children.indexOf(name);
        if (index >= 0 && index < childObjects.size()) {
            output(QStringLiteral("[OBJECT] == ") + name + QStringLiteral(" ==\n"));
            printSysInfo(childObjects.at(index));
            continue;
        }
        // A data field wins over a Qt property of the same name; only otherwise is the property
        // read by its Latin-1 name.
        const QVariant value = fields.contains(name) ? fields.value(name)
                                                     : node->property(name.toLatin1().constData());
        output(QStringLiteral("[DATA  ] ") + name.leftJustified(25, QLatin1Char(' ')) + QStringLiteral(" = ")
               + value.toString() + QStringLiteral(" \n"));
    }
}

void CSysInfoCommand::slotDataAvailable()
{
    // The member itself is the root node, so its own properties form the top-level lines.
    printSysInfo(&m_sysInfo);
}

void CSysInfoCommand::slotFailed(const QString& message)
{
    output(message + QLatin1Char('\n'));
}
