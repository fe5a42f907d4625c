#include "service/core/creader.h"

#include "sources/qt/lib/kernel/trace.h"

#include <QIODevice>

namespace {

// Control characters other than tab mark binary junk; a CR is allowed at
// the end, where the line's white space is removed anyway.
bool hasControlCharacters(const QString& line)
{
    const int n = line.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = line.at(i).unicode();
        if (c == '\t')
            continue;
        if (c == '\r' && i == n - 1)
            continue;
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

} // namespace

CReader::CReader(QIODevice* device)
{
    if (device && device->isOpen() && device->isReadable())
        m_stream.setDevice(device);
    m_stream.setCodec("ISO-8859-1");
}

CReader::~CReader() = default;

void CReader::refuse(const QString& message)
{
    m_errors.append(message);
    trace("PROFILE") << message;
}

QString CReader::readLine()
{
    ++m_count;
    if (!m_pushBack.isEmpty())
        return m_pushBack.takeFirst();

    // Room for the longest accepted line and its CR LF. QTextStream stops a
    // bounded read inside the line and hands the rest to the next read, so a
    // chunk of exactly this length means the line goes on.
    const int chunk = MaxLineLength + 2;
    while (!m_overflow && m_stream.device() && !m_stream.atEnd()) {
        QString line = m_stream.readLine(chunk);
        qint64 length = line.size() + 1;
        ++m_lineNumber;
        bool tooLong = line.size() > MaxLineLength;
        if (line.size() == chunk) {
            // Skip the rest of the line, bounded by the total below.
            QString part = line;
            while (part.size() == chunk && m_total + length <= MaxTotalLength
                   && !m_stream.atEnd()) {
                part = m_stream.readLine(chunk);
                length += part.size();
            }
            tooLong = true;
        }
        m_total += length;
        if (m_total > MaxTotalLength) {
            m_overflow = true;
            refuse(QStringLiteral("Profile larger than %1 characters, not read beyond line %2")
                       .arg(QString::number(MaxTotalLength), QString::number(m_lineNumber)));
            break;
        }
        if (tooLong) {
            refuse(QStringLiteral("Profile line %1 longer than %2 characters, ignored")
                       .arg(QString::number(m_lineNumber), QString::number(MaxLineLength)));
            continue;
        }
        if (hasControlCharacters(line)) {
            refuse(QStringLiteral("Profile line %1 holds control characters, ignored")
                       .arg(m_lineNumber));
            continue;
        }
        return line;
    }
    return QString();
}

void CReader::unreadLine(const QString& line)
{
    m_pushBack.append(line);
    --m_count;
}

bool CReader::atEnd() const
{
    if (!m_pushBack.isEmpty())
        return false;
    return m_overflow || !m_stream.device() || m_stream.atEnd();
}
