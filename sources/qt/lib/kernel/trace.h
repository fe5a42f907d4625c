#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <functional>

class QTime;

// Debug trace. Every module has a source name ("main", "DIAGSOCKET", ...); one
// statement becomes one line: the source in brackets, then the text.
//
//     trace("main") << "Service started on port " << port;
//
// The statement collects its text and writes it when it ends (end of the full
// expression), so a value that itself traces while being formatted cannot
// deadlock: traceMutex is held only inside the writer, around the whole line.
// Which sources are written is decided by the include/exclude patterns of the
// settings store ("/Halvard/qt/debug/filter/..."), read once.
//
// The diagnostics program's variant writes "[source padded to 20] text" to the
// debugger output (standard error here) and, once enabled, the trace file; a
// filtered source writes nothing. The host service's variant writes the header
// "[source padded to 20]" as a text of its own, then the message, to standard
// error; a filtered source still writes its message, only the header is dropped.

extern QMutex traceMutex;

namespace tracefmt {
struct Base { int base; };
// Integers after these print in that base (like the stream manipulators).
constexpr Base hex{16};
constexpr Base dec{10};
}

class CTraceStatement
{
public:
    explicit CTraceStatement(const char* source);
    CTraceStatement(const CTraceStatement&) = delete;
    CTraceStatement& operator=(const CTraceStatement&) = delete;
    ~CTraceStatement();

    CTraceStatement& operator<<(const QString& text);
    CTraceStatement& operator<<(const char* text);
    CTraceStatement& operator<<(const QByteArray& text);
    CTraceStatement& operator<<(char c);
    CTraceStatement& operator<<(QChar c);
    CTraceStatement& operator<<(bool value);   // 1 or 0, as the stream prints it
    CTraceStatement& operator<<(int value);
    CTraceStatement& operator<<(unsigned int value);
    CTraceStatement& operator<<(long value);
    CTraceStatement& operator<<(unsigned long value);
    CTraceStatement& operator<<(long long value);
    CTraceStatement& operator<<(unsigned long long value);
    CTraceStatement& operator<<(short value);
    CTraceStatement& operator<<(unsigned short value);
    CTraceStatement& operator<<(double value);
    CTraceStatement& operator<<(float value);
    CTraceStatement& operator<<(const void* pointer);
    CTraceStatement& operator<<(tracefmt::Base base);

private:
    QByteArray m_source;
    QString m_text;
    int m_base = 10;
    bool m_host = false;     // variant at the start of the statement
    bool m_pass = false;     // the source passes the filter
    bool m_collect = false;  // the text is written at all
};

inline CTraceStatement trace(const char* source) { return CTraceStatement(source); }

// Writes one finished text: time-stamp prefix, splitting of inner line feeds
// into indented lines, then the sinks. Holds traceMutex while writing, so it
// must not be called with traceMutex held.
void writeTraceText(const QByteArray& text);

// True when the source passes the include/exclude filter (reads the settings
// on first use).
bool traceSourcePasses(const QByteArray& source);

// "[" + source padded or cut to 20 characters + "] " (23 characters).
QByteArray traceHeader(const QByteArray& source);

// Local time as " H: M: S.mmm " with blank padding, e.g. " 9: 5: 3. 42 ".
QString traceTimeStamp();
QString traceTimeStamp(const QTime& time);

// The trace file lives in traceDirectory(), a private per-user directory
// (mode 0700, $XDG_DATA_HOME/cv740/log), and is never opened through a
// symlink. The name is a plain file name placed there (default "trace.log");
// a name with a directory part ('/', '\\', "..") is refused and the current
// name stays. The host service's variant has no trace file: both calls do
// nothing there.
void setTraceFileName(const QString& name);
// Bit 0 set: create (empty) the trace file and append every later text to it.
void enableTraceFile(int flags);
QString traceDirectory();
// Full path of the trace file that enableTraceFile would create.
QString traceFileName();
bool traceFileOpen();
// Closes the trace file (tests; the programs keep it open until they end).
void closeTraceFile();

// Byte block in lines of at most 16: the prefix, with flag set the line's
// offset ("0010: "), the bytes as upper-case hex digits with a blank after
// every group-th byte (padded so "|" lines up), "|" and the bytes as
// characters ('.' below 0x20 and above 0x7F). Lines are joined by line feeds.
QString traceHexDump(const QString& prefix, const unsigned char* data, int length,
                     bool flag = false, int group = 1);

// Where finished texts go (standard error by default): one call per piece
// written, the stand-in for the debugger output. Tests capture with it; an
// empty function restores the default. The sink is called with traceMutex
// held and must not trace.
using TraceSink = std::function<void(const QByteArray& text)>;
void setTraceSink(const TraceSink& sink);

// Forgets the settings read, so the next statement reads them again (tests).
void resetTraceSettings();
