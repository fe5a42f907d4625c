/*
 * Sets up and inspects the simulated device world for the device tests. loadWorld replaces the
 * simulator's scenario and clears its fault rules and call log; the field, fault and call-count
 * helpers wrap ravonsim calls. TraceCapture installs itself as the trace sink while it lives. A
 * bracketed piece sets the current source, and each other piece is stored, under a mutex, as a
 * (source, trimmed text) line. Every query builds a filtered copy of those lines.
 */
#include "devicetestsupport.h"

#include "platform/ravonlib/ravonsim.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QMutexLocker>
#include <QtTest>

namespace devicetest {

void loadWorld(const QString& scenarioXml)
{
    setProgramVariant(ProgramVariant::HostService);
    std::string error;
    const bool loaded = ravonsim::loadScenarioText(scenarioXml.toStdString(), &error);
    // qFatal aborts the whole test run, because no test can go on with a refused scenario.
    if (!loaded)
        qFatal("scenario refused: %s", error.c_str());
    // Faults and the call log are cleared after loading, so each test's call counts start from
    // zero.
    ravonsim::clearFaults();
    ravonsim::clearCallLog();
}

QString modemScenario(const QString& modemAttributes, const QString& inner)
{
    // %1 lands inside the <modem> start tag, so modemAttributes must be well-formed attributes. %2
    // follows the line element. The two-argument arg fills both markers in one pass, so a "%"
    // inside the attributes is not substituted again.
    return QStringLiteral("<ravonlib><modem board=\"0\" speed=\"full\" firmware=\"loaded\" %1>"
                          "<line training_ms=\"0\"/>%2</modem></ravonlib>")
        .arg(modemAttributes, inner);
}

QString instanceId(int modem)
{
    return QString::fromStdString(ravonsim::modemField(modem, "instance"));
}

QString modemField(int modem, const char* key)
{
    return QString::fromStdString(ravonsim::modemField(modem, key));
}

int simAlternate(int interfaceNumber, int modem)
{
    const QStringList parts = modemField(modem, "alt").split(QLatin1Char(','));
    // The "alt" field holds one comma-separated entry per interface. A missing index gives -1, and
    // a non-number gives 0 through toInt.
    return parts.value(interfaceNumber, QStringLiteral("-1")).toInt();
}

int addFault(const char* function, const char* match, bool once, int error)
{
    const int id = ravonsim::addFault(function, match, once, error);
    // An id of zero or below means the simulator refused the rule.
    if (id <= 0)
        qFatal("fault rule refused: %s %s", function, match);
    return id;
}

int callCount(const char* function, const char* match)
{
    return ravonsim::callCount(function, match);
}

TraceCapture::TraceCapture()
{
    // The lambda captures this, which is why the destructor must remove the sink.
    setTraceSink([this](const QByteArray& text) { piece(text); });
}

TraceCapture::~TraceCapture()
{
    setTraceSink(TraceSink());
}

void TraceCapture::piece(const QByteArray& text)
{
    QMutexLocker locker(&m_mutex);
    const QString t = QString::fromLatin1(text);
    // The host service writes "[SOURCE      ]" as a piece of its own, then
    // the message.
    if (t.startsWith(QLatin1Char('[')) && t.trimmed().endsWith(QLatin1Char(']'))) {
        // A piece such as "[ETH   ]" becomes the source "ETH": the brackets are cut and the
        // padding is trimmed.
        m_source = t.trimmed().mid(1).chopped(1).trimmed();
        return;
    }
    // The source set by the last header applies until the next one; lines before any header get an
    // empty source.
    m_lines.append(qMakePair(m_source, t.trimmed()));
}

QStringList TraceCapture::lines(const char* source) const
{
    QMutexLocker locker(&m_mutex);
    QStringList out;
    for (const auto& line : m_lines) {
        // A null source returns the lines of all sources.
        if (!source || line.first == QLatin1String(source))
            out.append(line.second);
    }
    return out;
}

bool TraceCapture::contains(const QString& text, const char* source) const
{
    return lines(source).contains(text);
}

bool TraceCapture::containsInOrder(const QStringList& texts, const char* source) const
{
    const QStringList all = lines(source);
    int from = 0;
    for (const QString& text : texts) {
        const int at = all.indexOf(text, from);
        if (at < 0)
            return false;
        // Each search starts after the previous match, so a text listed twice needs two separate
        // lines.
        from = at + 1;
    }
    return true;
}

int TraceCapture::count(const QString& text) const
{
    // Counts matches across all sources.
    return lines().count(text);
}

void TraceCapture::clear()
{
    QMutexLocker locker(&m_mutex);
    // m_source is kept, so lines arriving after clear still carry the last source.
    m_lines.clear();
}

QString TraceCapture::dump() const
{
    return lines().join(QLatin1Char('\n'));
}

} // namespace devicetest
