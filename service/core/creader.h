#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class QIODevice;

// Reads the lines of a profile file: Latin-1 text with LF or CR LF line ends,
// with a push-back list of lines and a counter (lines read minus lines pushed
// back).
//
// The input is bounded: a line longer than MaxLineLength characters or one
// holding control characters (other than tab) is refused and skipped, and
// reading stops after MaxTotalLength characters. Each refusal is traced and
// kept in errors() with its line number.
class CReader
{
public:
    explicit CReader(QIODevice* device);
    virtual ~CReader();

    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    // The first pushed-back line if there is one, else the next accepted line
    // of the device, else an empty string. The counter goes up by one.
    QString readLine();
    // Appends the line to the push-back list; the counter goes down by one.
    void unreadLine(const QString& line);
    // The device has no more lines and no pushed-back line is waiting.
    bool atEnd() const;

    int count() const { return m_count; }
    // Number of the last line taken from the device (1 = first line).
    int lineNumber() const { return m_lineNumber; }

    // Lines refused so far, one message each.
    QStringList errors() const { return m_errors; }
    // True once the file went past MaxTotalLength; nothing after that is read.
    bool overflowed() const { return m_overflow; }

    static constexpr int MaxLineLength = 4096;
    static constexpr qint64 MaxTotalLength = 1024 * 1024;

private:
    void refuse(const QString& message);

    QTextStream m_stream;
    QStringList m_pushBack;
    QStringList m_errors;
    int m_count = 0;
    int m_lineNumber = 0;
    qint64 m_total = 0;
    bool m_overflow = false;
};
