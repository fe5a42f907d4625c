// cvsysinfo: writes a system information report of the running Linux host.
//
//     cvsysinfo /nfo <report file> [/categories <list>] [/root <dir>]
//
// The report is XML: an "MSInfo" root with one "Category" element per
// category; each item is a "data" element whose first child holds the item
// name and whose second child holds its value. README.md describes the items.
// Everything is read from /proc, /sys and /etc/os-release with bounded reads;
// the report is written atomically, so a killed collector leaves no half file.
//
// Exit status: 0 report written (or -h, --help: the usage on standard output),
// 1 the report could not be written, 2 usage.

#include "platform/safefile/csafefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QXmlStreamWriter>

#include <sys/utsname.h>

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

// No file of /proc or /sys we read comes near this; a larger one is cut.
const qint64 kMaxRead = 1024 * 1024;

using Item = std::pair<QString, QString>;
using Items = std::vector<Item>;

// Prefix for every path read: "" on a live system, a directory in tests.
QString g_root;

// Plain concatenation: with /root /tmp/fake, "/proc/meminfo" becomes "/tmp/fake/proc/meminfo", so
// every path given starts with '/'.
QString hostPath(const QString& path)
{
    return g_root + path;
}

// The file's bytes, at most kMaxRead; empty when it cannot be read. Only
// regular files (sysfs and procfs attributes are), never a FIFO or device.
QByteArray readBounded(const QString& path)
{
    // Checked before opening, so a FIFO, device or directory yields empty instead of a blocking or
    // endless read.
    const QFileInfo info(hostPath(path));
    if (!info.isFile())
        return QByteArray();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Bytes beyond kMaxRead are dropped without notice.
    return file.read(kMaxRead);
}

QString readText(const QString& path)
{
    // Trimming removes the newline that ends procfs and sysfs values; an unreadable file gives an
    // empty text.
    return QString::fromUtf8(readBounded(path)).trimmed();
}

// XML 1.0 cannot carry most control characters: a USB product string or a
// host name holding one must not make the whole report unreadable.
QString xmlSafe(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const ushort u = c.unicode();
        // Tab, line feed and carriage return are allowed in XML 1.0 and kept; every other code
        // unit below 0x20 and U+FFFE and U+FFFF become '?', one for one, so the length does not
        // change.
        const bool control = u < 0x20 && u != '\t' && u != '\n' && u != '\r';
        if (control || u == 0xFFFE || u == 0xFFFF)
            c = QLatin1Char('?');
    }
    return out;
}

// One value of an os-release line: quotes removed, shell escapes resolved.
QString osReleaseValue(const QString& raw)
{
    QString v = raw.trimmed();
    // Quotes are removed only when the value starts and ends with the same quote character; "'abc"
    // stays as it is.
    if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\'')))
        && v.endsWith(v.at(0))) {
        const bool doubleQuoted = v.at(0) == QLatin1Char('"');
        v = v.mid(1, v.size() - 2);
        if (doubleQuoted) {
            QString out;
            for (int i = 0; i < v.size(); ++i) {
                // Inside double quotes a backslash is dropped and the next character kept: "say
                // \"hi\"" gives say "hi". A final lone backslash is kept, and single-quoted values
                // keep all their backslashes.
                if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size())
                    ++i;
                out += v.at(i);
            }
            v = out;
        }
    }
    return v;
}

std::map<QString, QString> readOsRelease()
{
    // The /usr/lib copy is read only when /etc/os-release is missing or empty.
    QByteArray data = readBounded(QStringLiteral("/etc/os-release"));
    if (data.isEmpty())
        data = readBounded(QStringLiteral("/usr/lib/os-release"));
    std::map<QString, QString> values;
    const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString l = line.trimmed();
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        const int eq = l.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines starting with it; a repeated key keeps its last value.
        if (eq <= 0)
            continue;
        values[l.left(eq).trimmed()] = osReleaseValue(l.mid(eq + 1));
    }
    return values;
}

// "Key:   value" lines of /proc/meminfo, in kB.
std::map<QString, qint64> readMemInfo()
{
    std::map<QString, qint64> values;
    // Latin-1 decoding accepts every byte; empty lines are skipped.
    const QStringList lines = QString::fromLatin1(readBounded(QStringLiteral("/proc/meminfo")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        // The text after the colon is reduced to single spaces and its first word is the number:
        // "MemTotal:   8192000 kB" gives MemTotal 8192000. A non-numeric or negative first word
        // drops the line.
        const QStringList parts = line.mid(colon + 1).simplified().split(QLatin1Char(' '));
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        if (ok && kb >= 0)
            values[line.left(colon).trimmed()] = kb;
    }
    return values;
}

QString megabytes(qint64 kb)
{
    // 1536 kB gives "1.50 MB" and 8192000 kB gives "8000.00 MB".
    return QString::number(double(kb) / 1024.0, 'f', 2) + QStringLiteral(" MB");
}

// One "Processor" item per distinct model, with its number of logical CPUs.
Items processors()
{
    const QStringList lines = QString::fromUtf8(readBounded(QStringLiteral("/proc/cpuinfo")))
                                  .split(QLatin1Char('\n'));
    // A vector keeps models in the order they first appear; each matching line counts one logical
    // processor for its model.
    std::vector<std::pair<QString, int>> models;
    QString fallback;
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("model name") || key == QLatin1String("cpu model")) {
            bool found = false;
            for (auto& m : models) {
                if (m.first == value) {
                    ++m.second;
                    found = true;
                    break;
                }
            }
            if (!found)
                models.emplace_back(value, 1);
        } else if (fallback.isEmpty()
                   && (key == QLatin1String("Hardware") || key == QLatin1String("Processor"))) {
            fallback = value;
        }
    }
    Items items;
    for (const auto& m : models) {
        // Eight lines naming one model give the single item "<model>, 8 logical processor(s)".
        items.emplace_back(QStringLiteral("Processor"),
                           QStringLiteral("%1, %2 logical processor(s)").arg(m.first, QString::number(m.second)));
    }
    if (items.empty() && !fallback.isEmpty())
        items.emplace_back(QStringLiteral("Processor"), fallback);
    return items;
}

void addIfSet(Items& items, const QString& name, const QString& value)
{
    // A missing or unreadable source thus drops its item instead of showing an empty value.
    if (!value.isEmpty())
        items.emplace_back(name, value);
}

Items systemSummary()
{
    Items items;
    const auto os = readOsRelease();
    auto osValue = [&os](const char* key) {
        const auto it = os.find(QLatin1String(key));
        return it == os.end() ? QString() : it->second;
    };
    // Falls back from PRETTY_NAME to NAME and VERSION, then to "Linux", so the OS Name item is
    // always written.
    QString osName = osValue("PRETTY_NAME");
    if (osName.isEmpty())
        osName = (osValue("NAME") + QLatin1Char(' ') + osValue("VERSION")).trimmed();
    if (osName.isEmpty())
        osName = QStringLiteral("Linux");
    items.emplace_back(QStringLiteral("OS Name"), osName);
    QString version = osValue("VERSION");
    if (version.isEmpty())
        version = osValue("VERSION_ID");
    addIfSet(items, QStringLiteral("Version"), version);
    addIfSet(items, QStringLiteral("OS Manufacturer"), osValue("NAME"));

    // Joining and simplifying means missing parts leave no stray spaces; when all three are
    // missing the item is dropped.
    const QString kernel = QStringList{ readText(QStringLiteral("/proc/sys/kernel/ostype")),
                                        readText(QStringLiteral("/proc/sys/kernel/osrelease")),
                                        readText(QStringLiteral("/proc/sys/kernel/version")) }
                               .join(QLatin1Char(' '))
                               .simplified();
    addIfSet(items, QStringLiteral("Kernel Version"), kernel);
    addIfSet(items, QStringLiteral("System Name"), readText(QStringLiteral("/proc/sys/kernel/hostname")));
    addIfSet(items, QStringLiteral("System Manufacturer"), readText(QStringLiteral("/sys/class/dmi/id/sys_vendor")));
    addIfSet(items, QStringLiteral("System Model"), readText(QStringLiteral("/sys/class/dmi/id/product_name")));
    // uname describes the running machine, not the tree under /root, so System Type is left out
    // when a root is given.
    if (g_root.isEmpty()) {
        struct utsname names;
        if (uname(&names) == 0)
            addIfSet(items, QStringLiteral("System Type"), QString::fromLatin1(names.machine));
    }
    for (const Item& item : processors())
        items.push_back(item);
    const QString bios = QStringList{ readText(QStringLiteral("/sys/class/dmi/id/bios_vendor")),
                                      readText(QStringLiteral("/sys/class/dmi/id/bios_version")) }
                             .join(QLatin1Char(' '))
                             .simplified();
    const QString biosDate = readText(QStringLiteral("/sys/class/dmi/id/bios_date"));
    // The date is added only to an existing vendor and version text; a date alone gives no item.
    if (!bios.isEmpty())
        items.emplace_back(QStringLiteral("BIOS Version/Date"),
                           biosDate.isEmpty() ? bios : bios + QStringLiteral(", ") + biosDate);

    const auto mem = readMemInfo();
    auto memValue = [&mem](const char* key, qint64* kb) {
        const auto it = mem.find(QLatin1String(key));
        if (it == mem.end())
            return false;
        *kb = it->second;
        return true;
    };
    qint64 total = 0, available = 0, swapTotal = 0, swapFree = 0;
    // Memory items appear only when MemTotal is known; MemFree is used when MemAvailable is
    // absent, and missing swap fields count as 0. MemTotal 8192000 with SwapTotal 2048000 gives
    // Total Virtual Memory "10000.00 MB".
    if (memValue("MemTotal", &total)) {
        if (!memValue("MemAvailable", &available))
            memValue("MemFree", &available);
        memValue("SwapTotal", &swapTotal);
        memValue("SwapFree", &swapFree);
        items.emplace_back(QStringLiteral("Total Physical Memory"), megabytes(total));
        items.emplace_back(QStringLiteral("Available Physical Memory"), megabytes(available));
        items.emplace_back(QStringLiteral("Total Virtual Memory"), megabytes(total + swapTotal));
        items.emplace_back(QStringLiteral("Available Virtual Memory"), megabytes(available + swapFree));
        items.emplace_back(QStringLiteral("Page File Space"), megabytes(swapTotal));
    }
    return items;
}

// Entry names of a /sys directory, sorted.
QStringList sysEntries(const QString& path)
{
    QDir dir(hostPath(path));
    // Sorted by name so interfaces and devices appear in a stable order; a missing directory gives
    // an empty list.
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// A wireless subdirectory wins over the numeric type; 772 gives "Loopback", 24 gives "ARP type
// 24", and an unreadable type gives an empty text, so no Adapter Type item.
QString adapterType(const QString& type, bool wireless)
{
    if (wireless)
        return QStringLiteral("IEEE 802.11 wireless");
    bool ok = false;
    const int t = type.toInt(&ok);
    if (!ok)
        return QString();
    switch (t) {
    case 1: return QStringLiteral("Ethernet 802.3");
    case 512: return QStringLiteral("PPP");
    case 772: return QStringLiteral("Loopback");
    case 776: return QStringLiteral("IPv6-in-IPv4");
    case 65534: return QStringLiteral("None");
    default: return QStringLiteral("ARP type %1").arg(t);
    }
}

// Every network interface: its items in one list, as the adapter category of
// a Windows report lists them.
Items networkAdapters()
{
    Items items;
    for (const QString& name : sysEntries(QStringLiteral("/sys/class/net"))) {
        const QString base = QStringLiteral("/sys/class/net/") + name + QLatin1Char('/');
        // The items are one flat list: each interface begins with its Name item, and the items up
        // to the next Name belong to it.
        items.emplace_back(QStringLiteral("Name"), name);
        const bool wireless = QFileInfo(hostPath(base + QStringLiteral("wireless"))).isDir();
        addIfSet(items, QStringLiteral("Adapter Type"), adapterType(readText(base + QStringLiteral("type")), wireless));
        addIfSet(items, QStringLiteral("MAC Address"), readText(base + QStringLiteral("address")).toUpper());
        addIfSet(items, QStringLiteral("MTU"), readText(base + QStringLiteral("mtu")));
        addIfSet(items, QStringLiteral("Operational State"), readText(base + QStringLiteral("operstate")));
        bool ok = false;
        // An interface without a link reads -1 or fails here, so only positive speeds give an
        // item.
        const int speed = readText(base + QStringLiteral("speed")).toInt(&ok);
        if (ok && speed > 0)
            items.emplace_back(QStringLiteral("Speed"), QStringLiteral("%1 Mbps").arg(speed));
        // device/driver is a symbolic link to the driver's directory, whose last component is the
        // driver name; an interface without a device link gets no Driver item.
        const QString driver = QFileInfo(hostPath(base + QStringLiteral("device/driver"))).symLinkTarget();
        if (!driver.isEmpty())
            items.emplace_back(QStringLiteral("Driver"), QFileInfo(driver).fileName());
    }
    return items;
}

// Every USB device (interfaces, whose names hold ':', are left out).
Items usbDevices()
{
    Items items;
    for (const QString& name : sysEntries(QStringLiteral("/sys/bus/usb/devices"))) {
        // Skips interface entries such as "1-1:1.0" and keeps devices such as "1-1" or "usb1".
        if (name.contains(QLatin1Char(':')))
            continue;
        const QString base = QStringLiteral("/sys/bus/usb/devices/") + name + QLatin1Char('/');
        const QString vendor = readText(base + QStringLiteral("idVendor")).toUpper();
        const QString product = readText(base + QStringLiteral("idProduct")).toUpper();
        // Entries without a readable idVendor are left out entirely.
        if (vendor.isEmpty())
            continue;
        QString device = readText(base + QStringLiteral("product"));
        const QString maker = readText(base + QStringLiteral("manufacturer"));
        if (device.isEmpty())
            device = QStringLiteral("USB device");
        if (!maker.isEmpty())
            device += QStringLiteral(" (") + maker + QLatin1Char(')');
        items.emplace_back(QStringLiteral("Device"), device);
        items.emplace_back(QStringLiteral("PNP Device ID"),
                           QStringLiteral("USB\\VID_%1&PID_%2\\%3").arg(vendor, product, name));
        const QString speed = readText(base + QStringLiteral("speed"));
        if (!speed.isEmpty())
            items.emplace_back(QStringLiteral("Speed"), speed + QStringLiteral(" Mbit/s"));
        const QString bus = readText(base + QStringLiteral("busnum"));
        const QString dev = readText(base + QStringLiteral("devnum"));
        if (!bus.isEmpty() && !dev.isEmpty())
            items.emplace_back(QStringLiteral("Location"), QStringLiteral("Bus %1, device %2").arg(bus, dev));
    }
    return items;
}

void writeItems(QXmlStreamWriter& xml, const Items& items)
{
    for (const Item& item : items) {
        // No white space inside "data": the item name is its first child
        // node and the value its second.
        xml.writeStartElement(QStringLiteral("data"));
        // Name and value both pass through xmlSafe, so a stray control character cannot spoil the
        // report.
        xml.writeTextElement(QStringLiteral("Item"), xmlSafe(item.first));
        xml.writeTextElement(QStringLiteral("Value"), xmlSafe(item.second));
        xml.writeEndElement();
        // The newline goes after the element closes, keeping white space out of "data" while
        // placing one item per line.
        xml.writeCharacters(QStringLiteral("\n"));
    }
}

void startCategory(QXmlStreamWriter& xml, const QString& name)
{
    xml.writeStartElement(QStringLiteral("Category"));
    xml.writeAttribute(QStringLiteral("name"), name);
    // The element stays open until endCategory; buildReport nests categories, so the calls must
    // pair up.
    xml.writeCharacters(QStringLiteral("\n"));
}

void endCategory(QXmlStreamWriter& xml)
{
    xml.writeEndElement();
    xml.writeCharacters(QStringLiteral("\n"));
}

QByteArray buildReport(bool network, bool usb)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // The report is built in memory as UTF-8 and written to the file only once complete.
    xml.setCodec("UTF-8");
    xml.writeStartDocument();
    xml.writeCharacters(QStringLiteral("\n"));
    xml.writeStartElement(QStringLiteral("MSInfo"));
    xml.writeCharacters(QStringLiteral("\n"));
    xml.writeStartElement(QStringLiteral("Metadata"));
    xml.writeTextElement(QStringLiteral("Version"), QStringLiteral("1.0"));
    xml.writeTextElement(QStringLiteral("Collector"), QStringLiteral("cvsysinfo"));
    xml.writeTextElement(QStringLiteral("CreationUTC"),
                         QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    xml.writeEndElement();
    xml.writeCharacters(QStringLiteral("\n"));

    startCategory(xml, QStringLiteral("System Summary"));
    writeItems(xml, systemSummary());
    endCategory(xml);

    // Components is written only when a subcategory was asked for; Network holds a further Adapter
    // category.
    if (network || usb) {
        startCategory(xml, QStringLiteral("Components"));
        if (network) {
            startCategory(xml, QStringLiteral("Network"));
            startCategory(xml, QStringLiteral("Adapter"));
            writeItems(xml, networkAdapters());
            endCategory(xml);
            endCategory(xml);
        }
        if (usb) {
            startCategory(xml, QStringLiteral("USB"));
            writeItems(xml, usbDevices());
            endCategory(xml);
        }
        endCategory(xml);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

const char* const UsageText =
    "usage: cvsysinfo /nfo <report file> [/categories <list>] [/root <dir>]\n"
    "  <list>: +ComponentsNetwork, +ComponentsUSB, +all, joined (default +all)\n"
    "  -h, --help: print this text\n";

// A command line that cannot be used: the reason and the usage on standard
// error, exit 2.
int usage(const char* message)
{
    std::fprintf(stderr, "cvsysinfo: %s\n%s", message, UsageText);
    return 2;
}

// Asked for with -h or --help: the usage on standard output, exit 0.
int help()
{
    std::fputs(UsageText, stdout);
    // A failed flush of standard output makes help exit 1 instead of 0.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    QString reportPath;
    QString categories = QStringLiteral("+all");
    for (int i = 0; i < args.size(); ++i) {
        // Option names compare without case, so "/NFO" works, while values keep their case.
        const QString option = args.at(i).toLower();
        // Where an option stands (a value may be named "-h").
        if (args.at(i) == QLatin1String("-h") || args.at(i) == QLatin1String("--help"))
            return help();
        // Every option takes one value; an option at the end with none is a usage error.
        if (i + 1 >= args.size())
            return usage("an option lacks its value");
        const QString value = args.at(++i);
        // A repeated option keeps its last value.
        if (option == QLatin1String("/nfo"))
            reportPath = value;
        else if (option == QLatin1String("/categories"))
            categories = value;
        else if (option == QLatin1String("/root"))
            g_root = QDir(value).absolutePath();
        else
            return usage("unknown option");
    }
    if (reportPath.isEmpty())
        return usage("no report file given (/nfo)");

    bool network = false;
    bool usb = false;
    // "+ComponentsNetwork+ComponentsUSB" selects both; names compare without case or surrounding
    // spaces, an unknown name is a usage error, and a list of only '+' selects nothing but the
    // System Summary.
    for (const QString& part : categories.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("all")) {
            network = usb = true;
        } else if (name == QLatin1String("componentsnetwork")) {
            network = true;
        } else if (name == QLatin1String("componentsusb")) {
            usb = true;
        } else {
            return usage("unknown category");
        }
    }

    QString failure;
    // The reason given by CSafeFile::writeFile is printed with the path when the report cannot be
    // written.
    if (!CSafeFile::writeFile(reportPath, buildReport(network, usb), &failure)) {
        std::fprintf(stderr, "cvsysinfo: cannot write %s: %s\n", qPrintable(reportPath),
                     qPrintable(failure));
        return 1;
    }
    return 0;
}
