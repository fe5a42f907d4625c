/*
 * Turns an XML scenario into a RavonScenario: a <ravonlib> root holding <modem>, <fault> and
 * <timeline> elements, each read by its own helper into a local copy. Every helper reads its
 * element's attributes through Attributes, which strikes off each name as it is read so that
 * finish() can reject the ones nobody asked for. The first failure stops parsing and leaves a
 * "line <n>: <what>" message through failAt, and *out is written only when the whole document
 * passed. load() bounds the file size before handing its bytes to parse(), and defaults() builds
 * the scenario used without a file.
 */
#include "platform/ravonlib/ravonscenario.h"

#include "platform/ravonlib/ravonfaults.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <set>

namespace {

// Sets *error to "line <n>: <what>" at the reader's line; returns false.
bool failAt(const QXmlStreamReader& reader, std::string* error, const std::string& what)
{
    // The error pointer may be null, in which case only the false result reports the failure.
    if (error)
        *error = "line " + std::to_string(reader.lineNumber()) + ": " + what;
    return false;
}

// Reads the attributes of one element, refusing unknown names and bad values.
class Attributes
{
public:
    // All attribute names are gathered up front; every reader erases the name it consumes. Values
    // are fetched from the reader at call time, so all reads must happen before the reader moves
    // past this start element.
    Attributes(const QXmlStreamReader& reader, std::string* error)
        : m_reader(reader), m_error(error), m_element(reader.name().toString())
    {
        for (const QXmlStreamAttribute& a : reader.attributes())
            m_names.insert(a.name().toString());
    }

    bool has(const char* name) const { return m_names.count(QString::fromLatin1(name)) != 0; }

    // A missing attribute succeeds and leaves *out alone, so the caller's default stands. Length
    // is counted in QString characters before the Latin-1 conversion.
    bool text(const char* name, std::string* out, int maxLength)
    {
        if (!take(name))
            return true;
        QString value = m_reader.attributes().value(QString::fromLatin1(name)).toString();
        if (value.size() > maxLength)
            return fail(name, "is too long");
        *out = value.toLatin1().toStdString();
        return true;
    }

    // Accepts decimal or a "0x" prefix, e.g. "0x1F" gives 31; the range low..high is inclusive and
    // is checked before narrowing to int.
    bool integer(const char* name, int* out, long long low, long long high)
    {
        if (!take(name))
            return true;
        QString value = m_reader.attributes().value(QString::fromLatin1(name)).toString().trimmed();
        int base = 10;
        if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            value = value.mid(2);
            base = 16;
        }
        bool ok = false;
        long long v = value.toLongLong(&ok, base);
        if (!ok || v < low || v > high)
            return fail(name, "is not a number in range");
        *out = int(v);
        return true;
    }

    // A hexadecimal number with or without "0x" (USB ids).
    bool hex(const char* name, int* out, long long high)
    {
        if (!take(name))
            return true;
        QString value = m_reader.attributes().value(QString::fromLatin1(name)).toString().trimmed();
        if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            value = value.mid(2);
        bool ok = false;
        long long v = value.toLongLong(&ok, 16);
        if (!ok || value.isEmpty() || v < 0 || v > high)
            return fail(name, "is not a hexadecimal number in range");
        *out = int(v);
        return true;
    }

    // Uses has() rather than take(), because integer() does the take; a missing attribute still
    // leaves *out unchanged.
    bool unsigned32(const char* name, std::uint32_t* out, std::uint32_t high)
    {
        int v = 0;
        if (!has(name))
            return true;
        if (!integer(name, &v, 0, high))
            return false;
        *out = std::uint32_t(v);
        return true;
    }

    bool real(const char* name, double* out, double low, double high)
    {
        if (!take(name))
            return true;
        bool ok = false;
        double v = m_reader.attributes().value(QString::fromLatin1(name)).toString().trimmed().toDouble(&ok);
        // The isfinite test matters because NaN fails both comparisons and would otherwise slip
        // through the range check.
        if (!ok || !std::isfinite(v) || v < low || v > high)
            return fail(name, "is not a number in range");
        *out = v;
        return true;
    }

    bool boolean(const char* name, bool* out)
    {
        if (!take(name))
            return true;
        QString value = m_reader.attributes().value(QString::fromLatin1(name)).toString().trimmed();
        // Matching is case-sensitive, so "True" or "YES" fail.
        if (value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("yes"))
            *out = true;
        else if (value == QLatin1String("false") || value == QLatin1String("0") || value == QLatin1String("no"))
            *out = false;
        else
            return fail(name, "must be true or false");
        return true;
    }

    // *out receives the index of the matching spelling, e.g. path="fast" in {"interleaved",
    // "fast"} gives 1; matching is exact after trimming.
    bool choice(const char* name, const std::vector<const char*>& values, int* out)
    {
        if (!take(name))
            return true;
        QString value = m_reader.attributes().value(QString::fromLatin1(name)).toString().trimmed();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (value == QLatin1String(values[i])) {
                *out = int(i);
                return true;
            }
        }
        return fail(name, "has an unknown value");
    }

    // Every attribute must have been read.
    bool finish()
    {
        // Only the first leftover name in the set's order is reported, even if several are
        // unknown.
        if (m_names.empty())
            return true;
        return failAt(m_reader, m_error,
                      "unknown attribute '" + m_names.begin()->toStdString() + "' on <" + m_element.toStdString()
                          + ">");
    }

private:
    // Succeeds only on the first read of a name; a second read of the same attribute is treated as
    // absent.
    bool take(const char* name) { return m_names.erase(QString::fromLatin1(name)) != 0; }

    bool fail(const char* name, const char* what)
    {
        return failAt(m_reader, m_error,
                      std::string("attribute '") + name + "' of <" + m_element.toStdString() + "> " + what);
    }

    const QXmlStreamReader& m_reader;
    std::string* m_error;
    QString m_element;
    std::set<QString> m_names;
};

// Fills the line settings of the modem; the || chain stops at the first bad attribute, so later
// ones go unchecked.
bool readLine(QXmlStreamReader& r, RavonScenario::Modem& m, std::string* error)
{
    Attributes a(r, error);
    // Starts from the current fastPath so that an absent path attribute keeps it.
    int path = m.fastPath ? 1 : 0;
    if (!a.integer("training_ms", &m.trainingMs, 0, 3600000) || !a.unsigned32("down", &m.rateDown, 65535)
        || !a.unsigned32("up", &m.rateUp, 65535) || !a.choice("path", {"interleaved", "fast"}, &path)
        || !a.boolean("available", &m.lineAvailable) || !a.integer("snr_down", &m.snrDown, 0, 255)
        || !a.integer("snr_up", &m.snrUp, 0, 255) || !a.integer("attenuation_down", &m.attenuationDown, 0, 255)
        || !a.integer("attenuation_up", &m.attenuationUp, 0, 255)
        || !a.integer("power_down", &m.powerDown, 0, 255) || !a.integer("mode", &m.mode, 0, 255)
        || !a.real("fec_per_s", &m.fecPerSecond, 0, 10000) || !a.real("crc_per_s", &m.crcPerSecond, 0, 10000)
        || !a.real("hec_per_s", &m.hecPerSecond, 0, 10000) || !a.finish())
        return false;
    m.fastPath = path == 1;
    return true;
}

// Reads the traffic rates and the drop rate in permille (0 to 1000).
bool readTraffic(QXmlStreamReader& r, RavonScenario::Modem& m, std::string* error)
{
    Attributes a(r, error);
    return a.unsigned32("down", &m.trafficDown, 65535) && a.unsigned32("up", &m.trafficUp, 65535)
        && a.integer("drop_permille", &m.dropPermille, 0, 1000) && a.finish();
}

// Reads one adapter and appends it to the modem after checking the type/hwid rule, the required
// name, name uniqueness and the adapter limit.
bool readAdapter(QXmlStreamReader& r, RavonScenario::Modem& m, std::string* error)
{
    RavonScenario::Adapter ad;
    Attributes a(r, error);
    int type = -1;
    if (!a.choice("type", {"ethernet", "pppoa", "pppoe"}, &type) || !a.text("hwid", &ad.hardwareId, 255)
        || !a.text("name", &ad.name, 255) || !a.boolean("started", &ad.started))
        return false;
    // Order must match the choice list above: type="pppoe" gives index 2 and so "CVPPPOEID".
    static const char* const ids[] = {"CVETHID", "CVPPPOAID", "CVPPPOEID"};
    if (type >= 0) {
        if (!ad.hardwareId.empty())
            return failAt(r, error, "<adapter> takes type or hwid, not both");
        ad.hardwareId = ids[type];
    }
    // Must run before the vci read below, since integer() erases the name and has() would then
    // report false.
    ad.configured = a.has("vci");
    if (!a.text("destination", &ad.destination, 31) || !a.integer("vpi", &ad.vpi, 0, 4095)
        || !a.integer("vci", &ad.vci, 0, 65535) || !a.integer("encapsulation", &ad.encapsulation, 0, 2)
        || !a.integer("fcs", &ad.fcs, 0, 2) || !a.text("ac_name", &ad.acName, 63)
        || !a.text("service", &ad.serviceName, 63) || !a.finish())
        return false;
    if (ad.hardwareId.empty() || ad.name.empty())
        return failAt(r, error, "<adapter> needs a type (or hwid) and a name");
    // Names are unique within this modem only; other modems may reuse them.
    for (const auto& other : m.adapters) {
        if (other.name == ad.name)
            return failAt(r, error, "adapter name '" + ad.name + "' used twice");
    }
    // Checked after the attributes, so a malformed adapter reports its own error before the limit
    // does.
    if (int(m.adapters.size()) >= RavonScenario::MaxAdapters)
        return failAt(r, error, "too many adapters");
    m.adapters.push_back(ad);
    return true;
}

// Reads one modem, then its child elements in any order and any number, and appends the modem only
// once all of them succeed.
bool readModem(QXmlStreamReader& r, RavonScenario& s, std::string* error)
{
    if (int(s.modems.size()) >= RavonScenario::MaxModems)
        return failAt(r, error, "too many modems");
    RavonScenario::Modem m;
    {
        Attributes a(r, error);
        int speed = 0;
        int firmware = 0;
        if (!a.integer("board", &m.board, 0, 5) || !a.choice("speed", {"full", "high"}, &speed)
            || !a.hex("vid", &m.vendorId, 0xFFFF) || !a.hex("pid", &m.productId, 0xFFFF)
            || !a.hex("bcd", &m.bcdDevice, 0xFFFF) || !a.text("serial", &m.serial, 12)
            || !a.text("qudor", &m.qudor, 14) || !a.text("mac", &m.mac, 17)
            || !a.text("friendly_name", &m.friendlyName, 259) || !a.text("description", &m.description, 259)
            || !a.boolean("present", &m.present) || !a.boolean("enabled", &m.enabled)
            || !a.boolean("bus", &m.bus) || !a.integer("state", &m.driverState, 0, 10)
            || !a.choice("firmware", {"none", "loaded"}, &firmware)
            || !a.integer("iso_bandwidth", &m.isoBandwidth, 0, 1024) || !a.finish())
            return false;
        m.highSpeed = speed == 1;
        m.firmwareLoaded = firmware == 1;
        if (!m.mac.empty()) {
            unsigned b[6];
            char tail = 0;
            // The trailing %c catches extra text: "00:11:22:33:44:55x" scans 7 items and fails,
            // and too few bytes scan fewer than 6. The text is checked only; m.mac keeps the
            // string form.
            if (std::sscanf(m.mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                            &tail)
                != 6)
                return failAt(r, error, "mac must be six hex bytes joined by ':'");
        }
    }
    while (r.readNextStartElement()) {
        bool ok = false;
        if (r.name() == QLatin1String("line"))
            ok = readLine(r, m, error);
        else if (r.name() == QLatin1String("traffic"))
            ok = readTraffic(r, m, error);
        else if (r.name() == QLatin1String("adapter"))
            ok = readAdapter(r, m, error);
        else if (r.name() == QLatin1String("eeprom")) {
            Attributes a(r, error);
            // -1 marks a missing register, since valid registers start at 0; a missing value stays
            // 0.
            int reg = -1;
            int value = 0;
            ok = a.integer("register", &reg, 0, 255) && a.integer("value", &value, 0, 0xFFFF) && a.finish();
            if (ok && reg < 0)
                ok = failAt(r, error, "<eeprom> needs a register");
            if (ok)
                m.eeprom.emplace_back(reg, value);
        } else {
            return failAt(r, error, "unknown element <" + r.name().toString().toStdString() + "> in <modem>");
        }
        if (!ok)
            return false;
        // Each handler reads attributes only; this discards whatever the child element contains.
        r.skipCurrentElement();
    }
    s.modems.push_back(m);
    return true;
}

// Reads one fault rule; function is required and must be one RavonFaults knows.
bool readFault(QXmlStreamReader& r, RavonScenario& s, std::string* error)
{
    if (int(s.faults.size()) >= RavonScenario::MaxFaults)
        return failAt(r, error, "too many fault rules");
    RavonScenario::Fault f;
    Attributes a(r, error);
    int mode = 0;
    // Starts from the Fault's own default so an absent error= keeps it; -1 for short means no
    // short length was given.
    int code = f.error;
    int shortLength = -1;
    if (!a.text("function", &f.function, 64) || !a.text("match", &f.match, 512)
        || !a.choice("mode", {"once", "always"}, &mode) || !a.integer("error", &code, -2147483648LL, 2147483647LL)
        || !a.integer("short", &shortLength, 0, 2147483647LL) || !a.finish())
        return false;
    if (f.function.empty())
        return failAt(r, error, "<fault> needs a function");
    if (!RavonFaults::knownFunction(f.function))
        return failAt(r, error, "unknown function " + f.function);
    if (shortLength >= 0 && !RavonFaults::transfers(f.function))
        return failAt(r, error, "short= of <fault> applies to CV740_UsbControl, CV740_ReadEndpoint and "
                                "CV740_WriteEndpoint only");
    // Index 0 is "once", and mode starts at 0, so a rule without mode= fires once.
    f.once = mode == 0;
    f.error = code;
    f.shortLength = shortLength;
    s.faults.push_back(f);
    r.skipCurrentElement();
    return true;
}

// Reads the <at> entries of a <timeline>, each an ms time and a command text.
bool readTimeline(QXmlStreamReader& r, RavonScenario& s, std::string* error)
{
    {
        Attributes a(r, error);
        if (!a.finish())
            return false;
    }
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("at"))
            return failAt(r, error, "unknown element <" + r.name().toString().toStdString() + "> in <timeline>");
        if (int(s.timeline.size()) >= RavonScenario::MaxEvents)
            return failAt(r, error, "too many timeline entries");
        RavonScenario::Event e;
        {
            Attributes a(r, error);
            if (!a.real("ms", &e.ms, 0, 1e9) || !a.finish())
                return false;
        }
        // readElementText consumes through the end tag, so no skipCurrentElement follows, and
        // child elements inside <at> make the reader fail.
        QString command = r.readElementText().trimmed();
        // No message is set here; parse() fills it from the reader's own error text.
        if (r.hasError())
            return false;
        // The length limit applies to the trimmed text.
        if (command.isEmpty() || command.size() > 1024)
            return failAt(r, error, "<at> needs a command of at most 1024 characters");
        e.command = command.toLatin1().toStdString();
        s.timeline.push_back(e);
    }
    return true;
}

} // namespace

// One modem with its default fields and one configured ethernet adapter "eth0" on VPI 8, VCI 35.
RavonScenario RavonScenario::defaults()
{
    RavonScenario s;
    Modem m;
    Adapter eth;
    eth.hardwareId = "CVETHID";
    eth.name = "eth0";
    eth.configured = true;
    eth.destination = "atm0";
    eth.vpi = 8;
    eth.vci = 35;
    eth.encapsulation = 1;
    eth.fcs = 2;
    m.adapters.push_back(eth);
    s.modems.push_back(m);
    return s;
}

int RavonScenario::boardLineMode(int board)
{
    // Board 4 reports one bit per modulation, the others a plain mode value.
    static const int modes[6] = {2, 2, 2, 2, 0x04, 1};
    // Boards outside 0..5 fall back to 2, the same value as boards 0 to 3.
    return board >= 0 && board < 6 ? modes[board] : 2;
}

bool RavonScenario::load(const std::string& path, RavonScenario* out, std::string* error)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot open " + path + ": " + file.errorString().toStdString();
        return false;
    }
    // Reading one byte beyond the limit detects an oversized file without reading all of it.
    QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize) {
        *error = path + ": larger than 1 MiB";
        return false;
    }
    if (!parse(data.toStdString(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool RavonScenario::parse(const std::string& xml, RavonScenario* out, std::string* error)
{
    // A null error is redirected to a local string so the code below can always write through it.
    std::string dummy;
    if (!error)
        error = &dummy;
    error->clear();
    if (long(xml.size()) > MaxFileSize) {
        *error = "scenario larger than 1 MiB";
        return false;
    }
    // Built locally; on any failure *out keeps its previous contents.
    RavonScenario s;
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    bool ok = true;
    if (!r.readNextStartElement() || r.name() != QLatin1String("ravonlib")) {
        // A reader error such as an empty or malformed document is left for the message set at
        // 588.
        if (!r.hasError())
            *error = "the root element must be <ravonlib>";
        ok = false;
    } else {
        Attributes a(r, error);
        ok = a.finish();
    }
    while (ok && r.readNextStartElement()) {
        if (r.name() == QLatin1String("modem"))
            ok = readModem(r, s, error);
        else if (r.name() == QLatin1String("fault"))
            ok = readFault(r, s, error);
        else if (r.name() == QLatin1String("timeline"))
            ok = readTimeline(r, s, error);
        else
            ok = failAt(r, error, "unknown element <" + r.name().toString().toStdString() + ">");
    }
    // Draining to the end makes the reader flag anything but white space and comments after the
    // root, such as a second root element.
    if (ok && !r.hasError()) {
        // Nothing but white space and comments may follow the root.
        while (!r.atEnd() && !r.hasError())
            r.readNext();
    }
    if (r.hasError()) {
        // A message already set by a helper is kept in preference to the reader's own error text.
        if (error->empty())
            failAt(r, error, r.errorString().toStdString());
        return false;
    }
    if (!ok)
        return false;
    *out = s;
    return true;
}
