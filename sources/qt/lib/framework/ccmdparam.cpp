/*
 * Parses a program's command line against a table of registered switches, keeps each switch's
 * value and presence flags, and rebuilds a quoted command line for restarting the program. The
 * constructor registers six built-in switches; callers add their own with addParam() and then call
 * parse(), which scans the arguments once for help and once for everything else. Arguments that
 * match no switch and have the form name=value become data fields. Messages go to the handler set
 * with setMessageHandler(), or without one to standard error as plain text.
 */
#include "sources/qt/lib/framework/ccmdparam.h"

#include "sources/qt/lib/framework/capplogging.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

CCmdParam::MessageHandler& messageHandler()
{
    // One handler serves the whole process; while it is empty, messages go to stderr.
    static CCmdParam::MessageHandler handler;
    return handler;
}

QString appTr(const char* text)
{
    return QCoreApplication::translate("QApplication", text);
}

// The debugger output.
void debugOutput(const QString& text)
{
    writeTraceText(text.toLocal8Bit());
}

bool isHelpSwitch(const CCmdParamRecord& r)
{
    return r.switchText.compare(QLatin1String("-h"), Qt::CaseInsensitive) == 0;
}

} // namespace

void CCmdParam::setMessageHandler(const MessageHandler& handler)
{
    messageHandler() = handler;
}

void CCmdParam::showMessage(const QString& html)
{
    if (messageHandler()) {
        messageHandler()(html);
        return;
    }
    QString text = html;
    // Turns the HTML of usage() into text: "<br>" and "</tr>" become line breaks, "</td>" becomes
    // a tab, and every other tag is removed.
    text.replace(QRegularExpression(QStringLiteral("<br>|</tr>")), QStringLiteral("\n"));
    text.replace(QRegularExpression(QStringLiteral("</td>")), QStringLiteral("\t"));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputs("\n", stderr);
}

CCmdParam::CCmdParam(int& argc, char** argv)
    : CPropertyObject(nullptr, nullptr), m_argc(argc), m_argv(argv)
{
    // Example: argv[0] "/opt/app/tool.bin" gives fileName "tool.bin" and baseName "tool"; the base
    // name then names the log file in the "-log" entry.
    if (argc > 0 && argv && argv[0]) {
        const QFileInfo info(QString::fromLocal8Bit(argv[0]));
        m_fileName = info.fileName();
        m_baseName = info.baseName();
    }
    addParam(QStringLiteral("-h"), appTr("to display help"), QStringLiteral("Help"), 0);
    addParam(QStringLiteral("-l:"), appTr("to specify startup language"), QStringLiteral("Language"), 0,
             QStringLiteral("[en, fr, nl, ...]"));
    // The usage names the file that "-log" writes on this system.
    addParam(QStringLiteral("-log"), appTr("to enable tracing log file"), QStringLiteral("Log2File"), 0,
             CAppLogging::logFilePath(m_baseName));
    addParam(QStringLiteral("-e"), appTr("to enable expert mode"), QStringLiteral("ExpertMode"), 0);
    addParam(QStringLiteral("-c:"), appTr("to specify configuration file"), QStringLiteral("CfgFile"), 0);
    addParam(QStringLiteral("-s:"), appTr("default scenario file"), QStringLiteral("scenario"), 0);
}

CCmdParam::~CCmdParam() = default;

void CCmdParam::addParam(const QString& switchText, const QString& help, const QString& key, int flags,
                         const QString& defaultValue)
{
    // A record without a key is ignored. The key is stored in lower case, so "Help" and "help"
    // address the same record, and a second record with the same key replaces the first.
    if (key.isEmpty())
        return;
    CCmdParamRecord r;
    r.switchText = switchText;
    r.help = help;
    r.key = key.toLower();
    r.value = defaultValue;
    // The value starts as the default, so value() returns the default when the switch was not
    // given; isSet() tells the two cases apart.
    r.defaultValue = defaultValue;
    r.flags = flags;
    m_params.insert(r.key, r);
}

bool CCmdParam::parse(bool showHidden)
{
    // The help pass runs first, so -h or --help shows the usage and returns false even when
    // mandatory switches are missing.
    scan(true);
    const QString usageText = usage(showHidden);
    if (isSet(QStringLiteral("Help"))) {
        showMessage(usageText);
        return false;
    }
    // The full scan rebuilds the command line from scratch, replacing the one the help pass left.
    scan(false);
    for (const CCmdParamRecord& r : qAsConst(m_params)) {
        // The help switch itself is never required.
        if (!isHelpSwitch(r) && (r.flags & Mandatory) && !(r.flags & Present)) {
            showMessage(QStringLiteral("<br>Mandatory flag ") + r.switchText + QStringLiteral(" is not defined!<br>")
                        + usageText);
            return false;
        }
    }
    return true;
}

void CCmdParam::scan(bool helpPass)
{
    m_commandLine.clear();
    for (int i = 1; i < m_argc && m_argv; ++i) {
        if (!m_argv[i])
            continue;
        const QString arg = QString::fromLocal8Bit(m_argv[i]);
        bool matched = false;
        // The search stops at the first matching record in the container's iteration order.
        for (auto it = m_params.begin(); it != m_params.end() && !matched; ++it) {
            CCmdParamRecord& r = it.value();
            if (helpPass) {
                if (!isHelpSwitch(r) || !isHelpArgument(arg))
                    continue;
                matched = true;
                r.flags |= Present;
                r.value = QStringLiteral("1");
            } else if (isHelpSwitch(r)) {
                continue;
            } else if (r.switchText.contains(QLatin1Char(':'))) {
                if (!arg.startsWith(r.switchText, Qt::CaseInsensitive))
                    continue;
                matched = true;
                const QString value = arg.mid(arg.indexOf(QLatin1Char(':')) + 1);
                debugOutput(QStringLiteral("[CCmdParam]paramProperty = %1\n").arg(value));
                if (!value.isEmpty()) {
                    r.flags |= Present;
                    r.value = value;
                }
            } else {
                if (arg.compare(r.switchText, Qt::CaseInsensitive) != 0)
                    continue;
                matched = true;
                r.flags |= Present;
                r.value = QStringLiteral("1");
            }
        }
        // Example: "-c:my file.xml" is rebuilt as -c:"my file.xml", while "-e" stays as -e.
        if (matched) {
            const int colon = arg.indexOf(QLatin1Char(':'));
            const QString after = colon >= 0 ? arg.mid(colon + 1) : QString();
            if (!after.isEmpty())
                m_commandLine += arg.left(colon) + QStringLiteral(":\"") + after + QLatin1Char('"');
            else
                m_commandLine += arg;
        } else {
            // Example: "mode=fast" sets the data field mode to fast and is rebuilt as mode="fast".
            // "a=b=c" is only rebuilt, as a="b=c", and a bare word "foo" becomes foo="".
            const int eq = arg.indexOf(QLatin1Char('='));
            const QString key = eq >= 0 ? arg.left(eq) : arg;
            const QString value = eq >= 0 ? arg.mid(eq + 1) : QString();
            if (arg.count(QLatin1Char('=')) == 1 && !value.isEmpty() && !key.isEmpty())
                setDataField(key, value);
            m_commandLine += key + QStringLiteral("=\"") + value + QLatin1Char('"');
        }
        // Every argument is followed by a blank, so a non-empty command line ends in one.
        m_commandLine += QLatin1Char(' ');
    }
}

bool CCmdParam::isHelpArgument(const QString& arg)
{
    return arg.compare(QLatin1String("-h"), Qt::CaseInsensitive) == 0
        || arg.compare(QLatin1String("--help"), Qt::CaseInsensitive) == 0;
}

// Needs no instance, so a caller can check for help before constructing the parser.
bool CCmdParam::asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc && argv; ++i) {
        if (argv[i] && isHelpArgument(QString::fromLocal8Bit(argv[i])))
            return true;
    }
    return false;
}

bool CCmdParam::isSet(const QString& key) const
{
    auto it = m_params.constFind(key.toLower());
    return it != m_params.constEnd() && (it->flags & Present);
}

QString CCmdParam::value(const QString& key) const
{
    auto it = m_params.constFind(key.toLower());
    const QString v = it != m_params.constEnd() ? it->value : QString();
    debugOutput(QStringLiteral("[CCmdParam]switchkey = %1 value = %2\n").arg(key, v));
    return v;
}

bool CCmdParam::setValue(const QString& key, const QString& value)
{
    auto it = m_params.find(key.toLower());
    if (it == m_params.end())
        return false;
    // Presence is left as it was; setPresent changes it.
    it->value = value;
    return true;
}

bool CCmdParam::setPresent(const QString& key, bool present)
{
    auto it = m_params.find(key.toLower());
    if (it == m_params.end())
        return false;
    if (present)
        it->flags |= Present;
    else
        it->flags &= ~Present;
    return true;
}

bool CCmdParam::hasParam(const QString& key) const
{
    return m_params.contains(key.toLower());
}

QString CCmdParam::usage(bool showHidden) const
{
    QString text = QStringLiteral("<br>%1 <br><br><br>").arg(appTr("Application command line usage"));
    text += QStringLiteral("<table>");
    for (const CCmdParamRecord& r : m_params) {
        // Hidden switches appear only when showHidden is set.
        if ((r.flags & Hidden) && !showHidden)
            continue;
        // The default as registered: the value found on the command line
        // (for "-h" itself, "1") is no default.
        if (!r.defaultValue.isEmpty())
            text += QStringLiteral("<tr><td>%1</td><td>%2</td><td><td><td>Default: %3</td></td></td></tr><br>")
                            .arg(r.switchText, r.help, r.defaultValue);
        else
            text += QStringLiteral("<tr><td>%1</td><td>%2</td></tr><br>").arg(r.switchText, r.help);
    }
    text += QStringLiteral("</table>");
    return text;
}

QString CCmdParam::plainUsage(bool showHidden) const
{
    int width = 0;
    // The column width comes from the shown switches only. Example: when "-log" is the widest,
    // every switch is padded to 6 characters.
    for (const CCmdParamRecord& r : m_params) {
        if (!(r.flags & Hidden) || showHidden)
            width = qMax(width, r.switchText.size());
    }
    QString text = appTr("Application command line usage") + QStringLiteral("\n\n");
    for (const CCmdParamRecord& r : m_params) {
        if ((r.flags & Hidden) && !showHidden)
            continue;
        QString line = QStringLiteral("  ") + r.switchText.leftJustified(width + 2) + r.help;
        if (!r.defaultValue.isEmpty())
            line += QStringLiteral(" (Default: %1)").arg(r.defaultValue);
        text += line + QLatin1Char('\n');
    }
    return text;
}
