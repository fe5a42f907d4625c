/*
 * Collects a description of the host and builds it into a tree of child objects. generate() posts
 * the object a start event, event() launches the tool in a fresh temporary directory, and a
 * one-second timer polls the process until it ends or exceeds the time-out. After a normal exit
 * with status 0, slotTimer hands the report to parseFile, which bounds and parses the XML.
 * parseDocument then turns either an MSInfo "System Summary" category or a property list's
 * hardware and software sections into one child object of data fields. Every failure path goes
 * through fail(), which records the message, traces it and emits failed(); endCollection() always
 * runs first on collection failures, so a receiver of failed() finds m_phase Idle.
 */
#include "service/core/csysinfo.h"

#include "sources/qt/lib/kernel/cdomnode.h"
#include "sources/qt/lib/kernel/cvtime.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const char kTrace[] = "SYSINFO";
// The child name for the property-list summary, the same name as the MSInfo category selected in
// parseDocument, so both kinds of report give a child of this name.
const char kSummary[] = "System Summary";
// Longest wait for a killed tool to be reaped.
const int kReapMs = 5000;

// The text of a report node: an element's text, a text node's characters.
QString nodeText(const QDomNode& node)
{
    if (node.isElement())
        return node.toElement().text();
    if (node.isCharacterData())
        return node.nodeValue();
    // A null node, such as the missing sibling of a name with no value, falls through to here and
    // reads as an empty string.
    return QString();
}

bool isElementNamed(const QDomNode& node, const char* tag)
{
    // Text nodes, comments and null nodes never match, whatever their content.
    return node.isElement() && node.toElement().tagName() == QLatin1String(tag);
}

} // namespace

CSysInfo::CSysInfo(QObject* parent, const char* name)
    : CPropertyObject(parent, name)
{
    connect(&m_timer, &QTimer::timeout, this, &CSysInfo::slotTimer);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is recorded; slotTimer reads the flag once the process is no longer
        // running, because a start failure also leaves the state NotRunning.
        if (error == QProcess::FailedToStart)
            m_startFailed = true;
    });
}

CSysInfo::~CSysInfo()
{
    m_timer.stop();
    // A tool still running is killed, and the wait is bounded by kReapMs before the process object
    // goes.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kReapMs);
    }
}

bool CSysInfo::load(const QString& fileName)
{
    // The tree and the last error are cleared on both paths; with a file name, load returns true
    // whatever parseFile reports, so a failure shows only through failed() and errorString().
    clear();
    m_error.clear();
    if (fileName.isEmpty())
        return generate();
    parseFile(fileName);
    return true;
}

bool CSysInfo::generate()
{
    // A request while one is pending or running starts nothing and still returns true; the process
    // state is checked too, which covers a killed tool that was not reaped within kReapMs.
    if (m_phase != Idle || m_process.state() != QProcess::NotRunning)
        return true;
    m_phase = Pending;
    // The launch is deferred to event(), so generate() returns before any process exists and every
    // signal of the collection comes later from the event loop.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(StartEvent)));
    return true;
}

bool CSysInfo::event(QEvent* e)
{
    if (e->type() == QEvent::Type(StartEvent)) {
        // Only a pending collection is started; a start event that arrives otherwise is consumed
        // and ignored.
        if (m_phase == Pending)
            startTool();
        return true;
    }
    return CPropertyObject::event(e);
}

void CSysInfo::startTool()
{
    m_error.clear();
    // A directory of our own: no report of an earlier run, and nobody else's
    // file, can be read as this run's result.
    m_workDir.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/cvsysinfo-XXXXXX")));
    if (!m_workDir->isValid()) {
        // The error text is taken before endCollection() resets m_workDir and destroys the
        // directory object it comes from.
        const QString why = m_workDir->errorString();
        endCollection();
        fail(QStringLiteral("Cannot create a directory for the system information report: %1").arg(why));
        return;
    }
    const QString program = toolProgram();
    const QFileInfo info(program);
    // The tool must be an existing executable regular file; otherwise the collection ends without
    // starting a process.
    if (!info.isFile() || !info.isExecutable()) {
        endCollection();
        fail(QStringLiteral("System information tool not found: %1").arg(program));
        return;
    }
    // The arguments carry the report path inside the temporary directory, which is also the
    // working directory; stdin and stdout go to the null device, and stderr is forwarded to this
    // program's.
    m_process.setProgram(program);
    m_process.setArguments(toolArguments(m_workDir->filePath(QLatin1String(ReportFileName))));
    m_process.setWorkingDirectory(m_workDir->path());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Cleared before start() so that slotTimer sees only a start failure of this run.
    m_startFailed = false;
    m_phase = Running;
    trace(kTrace) << "Starting " << program;
    m_process.start();
    m_runTime.start();
    // m_runTime counts from the start for the time-out check; with the default 60000 ms, the tool
    // is killed at the first poll at or after 60 s of run time.
    m_timer.start(cvtime::scaled(1000));
}

void CSysInfo::slotTimer()
{
    // A tick that arrives after the collection ended only stops the timer.
    if (m_phase != Running) {
        m_timer.stop();
        return;
    }
    if (m_process.state() != QProcess::NotRunning) {
        // A time-out of 0 disables the limit; the kill is followed by a wait of at most kReapMs
        // before endCollection removes the directory.
        if (m_timeoutMs > 0 && m_runTime.elapsed() >= m_timeoutMs) {
            m_process.kill();
            m_process.waitForFinished(kReapMs);
            endCollection();
            fail(QStringLiteral("The system information tool did not finish within %1 ms and was killed.")
                     .arg(m_timeoutMs));
        }
        // Still running within the limit: the next tick looks again.
        return;
    }

    // The directory lives until the report has been read, whatever a
    // receiver of the signals below starts meanwhile.
    const std::unique_ptr<QTemporaryDir> dir = std::move(m_workDir);
    const QString reportPath = dir->filePath(QLatin1String(ReportFileName));
    // m_workDir is already null after the move, so the directory held in dir lasts until this
    // function returns.
    endCollection();
    // Checks run in order: start failure, crash, nonzero exit, missing report; for example, exit
    // code 2 gives "failed with exit status 2".
    if (m_startFailed) {
        fail(QStringLiteral("The system information tool could not be started: %1").arg(m_process.errorString()));
        return;
    }
    if (m_process.exitStatus() != QProcess::NormalExit) {
        fail(QStringLiteral("The system information tool crashed."));
        return;
    }
    if (m_process.exitCode() != 0) {
        fail(QStringLiteral("The system information tool failed with exit status %1.").arg(m_process.exitCode()));
        return;
    }
    // Needed here because parseFile treats a missing file as an empty report and would emit
    // dataAvailable().
    if (!QFileInfo::exists(reportPath)) {
        fail(QStringLiteral("The system information tool wrote no report."));
        return;
    }
    parseFile(reportPath);
}

void CSysInfo::endCollection()
{
    m_timer.stop();
    m_phase = Idle;
    m_workDir.reset();
}

bool CSysInfo::fail(const QString& message)
{
    m_error = message;
    trace(kTrace) << message;
    CV_EMIT(failed(message));
    return false;
}

bool CSysInfo::parseFile(const QString& fileName)
{
    m_error.clear();
    QDomDocument document(QStringLiteral("System information"));
    const QFileInfo info(fileName);
    // A file that does not exist skips parsing; the document stays empty, and parseDocument
    // reports it as an empty tree.
    if (info.exists()) {
        // Never a FIFO or device (a read would block the event loop) and
        // never more than a bounded number of bytes.
        if (!info.isFile())
            return fail(QStringLiteral("%1 is not a regular file.").arg(fileName));
        // The size is checked before opening, and the read below is bounded again in case the file
        // grows in between.
        if (info.size() > MaxReportSize)
            return fail(QStringLiteral("%1 is larger than %2 bytes.")
                            .arg(fileName, QString::number(MaxReportSize)));
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) {
            // At most one byte beyond the limit is read: a result of MaxReportSize + 1 bytes
            // proves the file is too large without reading it all.
            const QByteArray data = file.read(MaxReportSize + 1);
            if (data.size() > MaxReportSize)
                return fail(QStringLiteral("%1 is larger than %2 bytes.")
                                .arg(fileName, QString::number(MaxReportSize)));
            QString message;
            int line = 0;
            int column = 0;
            if (!CDomNode::parseDocument(document, data, &message, &line, &column)) {
                return fail(QStringLiteral("%1 is not well-formed XML (line %2, column %3: %4).")
                                .arg(fileName, QString::number(line), QString::number(column), message));
            }
        }
    }
    // A report that cannot be opened leaves the document empty: an empty tree.
    if (!parseDocument(document))
        return fail(QStringLiteral("%1 is not a system information report.").arg(fileName));
    return true;
}

bool CSysInfo::parseDocument(const QDomDocument& document)
{
    // A document with no children skips both walks, yet still emits dataAvailable() and returns
    // true.
    if (!document.firstChild().isNull()) {
        const CDomNode root(document);
        const CDomNode msinfo = root.selectSingleNode(QStringLiteral("/MSInfo"));
        if (!msinfo.isNull()) {
            const CDomNode category =
                msinfo.selectSingleNode(QStringLiteral("Category[@name='System Summary']"));
            // An MSInfo report without that category yields no child but still succeeds.
            if (!category.isNull())
                parseCategory(category);
        } else {
            const CDomNode plistRoot = root.selectSingleNode(QStringLiteral("/plist"));
            // Neither root element: the only false return, which makes parseFile emit failed().
            if (plistRoot.isNull())
                return false;
            // The first child of the plist element is the container whose dict children
            // parsePlistDataType searches.
            const CDomNode plist = plistRoot.firstChild();
            if (!plist.isNull()) {
                CSysInfo* summary = new CSysInfo;
                summary->setName(QLatin1String(kSummary));
                setChild(kSummary, summary);
                // Hardware and software items go into one child with suffix numbering restarted at
                // 1, so a name present in both sections gets a suffix the second time.
                m_nextSuffix.clear();
                parsePlistDataType(plist, QStringLiteral("SPHardwareDataType"), summary);
                parsePlistDataType(plist, QStringLiteral("SPSoftwareDataType"), summary);
            }
        }
    }
    CV_EMIT(dataAvailable());
    return true;
}

void CSysInfo::parseCategory(const CDomNode& category)
{
    // Each data element's first child is taken as the item name and its next sibling as the value;
    // the child is registered under the Latin-1 form of the category name only after all its items
    // are added.
    const QString name = category.toElement().attribute(QStringLiteral("name"));
    CSysInfo* child = new CSysInfo;
    child->setName(name);
    m_nextSuffix.clear();
    for (QDomNode n = category.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!isElementNamed(n, "data"))
            continue;
        const QDomNode itemName = n.firstChild();
        addItem(child, nodeText(itemName), nodeText(itemName.nextSibling()));
    }
    setChild(name.toLatin1().constData(), child);
}

void CSysInfo::parsePlistDataType(const CDomNode& plist, const QString& dataType, CPropertyObject* target)
{
    for (QDomNode dict = plist.firstChild(); !dict.isNull(); dict = dict.nextSibling()) {
        if (!isElementNamed(dict, "dict"))
            continue;
        QDomNode n = dict.firstChild();
        while (!n.isNull()) {
            // The search stops at the first "_dataType" key whose following node equals dataType,
            // across all dicts.
            if (isElementNamed(n, "key") && nodeText(n) == QLatin1String("_dataType")) {
                n = n.nextSibling();
                if (!n.isNull() && nodeText(n) == dataType) {
                    // "_dataType", its name, then "_detailLevel" and its
                    // value, then "_items" and the items.
                    const QDomNode reached = n.nextSibling().nextSibling().nextSibling();
                    if (!reached.isNull() && nodeText(reached) == QLatin1String("_items")) {
                        const QDomNode items = reached.nextSibling();
                        if (!items.isNull())
                            parsePlistDict(items, target);
                    }
                    // A match ends the search even when the positional layout does not lead to
                    // "_items", in which case nothing is added.
                    return;
                }
                // Another data type: the walk goes on after its name.
            }
            n = n.nextSibling();
        }
    }
}

void CSysInfo::parsePlistDict(const CDomNode& items, CPropertyObject* target)
{
    QDomNode only;
    int count = 0;
    for (QDomNode n = items.firstChild(); !n.isNull() && count < 2; n = n.nextSibling()) {
        if (isElementNamed(n, "dict")) {
            only = n;
            ++count;
        }
    }
    // Only exactly one dict child is read; none or several leave the target unchanged, and
    // counting stops at two.
    if (count != 1)
        return;
    QDomNode n = only.firstChild();
    while (!n.isNull()) {
        const QDomNode value = n.nextSibling();
        addItem(target, nodeText(n), nodeText(value));
        // Nodes are taken as key/value pairs; a last key without a value is stored with an empty
        // value. Example: A, 1, B gives A = "1" and B = "".
        if (value.isNull())
            break;
        n = value.nextSibling();
    }
}

void CSysInfo::addItem(CPropertyObject* target, const QString& name, const QString& value)
{
    // Names live in the Latin-1 name space of the property store. A name that
    // is taken, by an earlier item or by a property such as "name", gets the
    // first free suffix, so every item stays a data field of its own.
    const QString base = QString::fromLatin1(name.toLatin1());
    QString key = base;
    if (target->hasProperty(key.toLatin1().constData())) {
        // Example: a third "Processor" item. The second one found "Processor" taken, stored
        // "Processor (1)" and saved 2, so the third tries "Processor (2)" first instead of probing
        // again from 1.
        int n = m_nextSuffix.value(base, 1);
        do {
            key = QStringLiteral("%1 (%2)").arg(base, QString::number(n));
            ++n;
        } while (target->hasProperty(key.toLatin1().constData()));
        m_nextSuffix.insert(base, n);
    }
    target->setDataField(key, QVariant(value));
}

void CSysInfo::setToolProgram(const QString& program)
{
    m_toolProgram = program;
}

QString CSysInfo::toolProgram() const
{
    QString program = m_toolProgram;
    if (program.isEmpty())
        program = qEnvironmentVariable(ToolVariable);
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ToolName);
    // Absolute, so it is neither looked up in PATH nor taken relative to the
    // tool's working directory.
    return QFileInfo(program).absoluteFilePath();
}

QStringList CSysInfo::toolArguments(const QString& reportPath)
{
    return { QStringLiteral("/nfo"), reportPath, QStringLiteral("/categories"),
             QStringLiteral("+ComponentsNetwork+ComponentsUSB") };
}

void CSysInfo::setTimeout(int ms)
{
    // Negative values clamp to 0, meaning no limit: setTimeout(-5) stores 0.
    m_timeoutMs = ms > 0 ? ms : 0;
}
