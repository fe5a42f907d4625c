#pragma once

#include "sources/qt/lib/kernel/cpropertyobject.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

class CDomNode;
class QDomDocument;
class QEvent;
class QTemporaryDir;

// A description of the host computer for support purposes. It either runs the
// system information tool, which writes a report file, and reads that report,
// or reads a report file it is given: a Windows system-information report or
// a Mac OS X system profile (XML property list). The result is a tree: one
// child object per category (itself a CSysInfo, named after the category),
// its items as data fields.
//
// The tool runs with an argument list (no shell) in a fresh temporary
// directory that receives the report; it is polled once a second, killed when
// it runs longer than the time-out, and its exit status is checked. A failed
// collection, or a report that cannot be read, emits failed() instead of
// dataAvailable().
class CSysInfo : public CPropertyObject
{
    Q_OBJECT

public:
    // Posted to itself by generate(): starts the tool.
    static constexpr int StartEvent = 1001;
    // The tool writes this file into its working directory.
    static constexpr const char* ReportFileName = "systeminfo.nfo";
    // The collector program looked for beside the running program.
    static constexpr const char* ToolName = "cvsysinfo";
    // Environment variable naming another tool program (tests).
    static constexpr const char* ToolVariable = "CV_SYSINFO_TOOL";
    // Reports larger than this are refused.
    static constexpr qint64 MaxReportSize = 16 * 1024 * 1024;
    static constexpr int DefaultTimeoutMs = 60000;

    explicit CSysInfo(QObject* parent = nullptr, const char* name = nullptr);
    ~CSysInfo() override;

    // Clears the tree; with an empty name starts a collection (generate),
    // otherwise reads that report file.
    bool load(const QString& fileName);
    // Starts a collection unless one is pending or running. True.
    bool generate();
    // Reads a report file into the tree. A file that does not exist gives an
    // empty tree and dataAvailable(); a file that is not a regular file, too
    // large, not well-formed or not a report gives failed() and false.
    bool parseFile(const QString& fileName);
    // Walks a parsed report; emits dataAvailable() and returns true unless the
    // document has content but is neither kind of report.
    bool parseDocument(const QDomDocument& document);

    // The tool program: the one set here, else $CV_SYSINFO_TOOL, else
    // "cvsysinfo" in the running program's directory. Made absolute.
    void setToolProgram(const QString& program);
    QString toolProgram() const;
    // The tool's arguments for a report written to reportPath.
    static QStringList toolArguments(const QString& reportPath);
    // Longest run of the tool before it is killed (ms; 0 waits for ever).
    void setTimeout(int ms);
    int timeout() const { return m_timeoutMs; }

    // A collection is pending or the tool is running.
    bool isCollecting() const { return m_phase != Idle; }
    // Why the last collection or read failed; empty after a success.
    QString errorString() const { return m_error; }

signals:
    void dataAvailable();
    void failed(const QString& message);

protected:
    bool event(QEvent* e) override;

private slots:
    void slotTimer();

private:
    enum Phase { Idle, Pending, Running };

    void startTool();
    // Ends the collection: stops the timer, forgets the tool's directory.
    void endCollection();
    bool fail(const QString& message);
    void parseCategory(const CDomNode& category);
    void parsePlistDataType(const CDomNode& plist, const QString& dataType, CPropertyObject* target);
    void parsePlistDict(const CDomNode& items, CPropertyObject* target);
    // Stores one item under a free name ("%1 (%2)" when taken).
    void addItem(CPropertyObject* target, const QString& name, const QString& value);

    QProcess m_process;
    QTimer m_timer;
    QElapsedTimer m_runTime;
    std::unique_ptr<QTemporaryDir> m_workDir;
    Phase m_phase = Idle;
    bool m_startFailed = false;
    int m_timeoutMs = DefaultTimeoutMs;
    QString m_toolProgram;
    QString m_error;
    // Next suffix to try per item name, for the target being filled.
    QHash<QString, int> m_nextSuffix;
};
