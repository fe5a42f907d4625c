/*
 * Emulates registry keys on top of the QSettings stores returned by openRegistry. A root code and
 * a backslash or slash path are mapped to a hive and a list of groups, with paths outside SOFTWARE
 * placed below a ".root" group. CRegistryKey handles share one reference-counted
 * CRegistryKeyRecord that holds the opened store and the key's group. A key is a group that holds
 * a hidden marker value, so an empty key still persists; value listings filter the marker out.
 * Values are classified by QVariant type as string, DWORD (unsigned long), binary or multi-string,
 * and rawData gives the bytes a registry would hold for them. Name lookups try an exact match
 * before a case-insensitive one, and enumeration sorts names case-insensitively.
 */
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include "sources/qt/lib/kernel/settingsstore.h"

#include <QAtomicInt>
#include <QDebug>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

// Shared state behind CRegistryKey handles. refs starts at 1 for the handle that creates the
// record, and release deletes the record when the count reaches zero.
struct CRegistryKeyRecord
{
    QString path;
    int access = CRegistryKey::Read;
    std::unique_ptr<QSettings> key; // none when the key could not be opened
    QString group;                  // the key's group in the hive's file
    QAtomicInt refs{1};
};

namespace {

// Group for paths that do not start with SOFTWARE: under LocalMachine, "SYSTEM\\Foo" becomes
// [.root, SYSTEM, Foo], while "SOFTWARE\\Vendor" becomes [Vendor].
const QLatin1String kRootGroup(".root");

// A U+0001 character followed by "key", written into every group created as a key so that the
// group persists with no values. validValueName refuses this name and childKeysOf drops it.
QString marker()
{
    return QString(QChar(1)) + QLatin1String("key");
}

// Any access other than Write allows reading, so AllAccess both reads and writes.
bool canRead(int access)
{
    return access != CRegistryKey::Write;
}

bool canWrite(int access)
{
    return access != CRegistryKey::Read;
}

// Where a key path below a root code lives: the hive and the groups below the
// hive file's root (which is the hive's SOFTWARE key).
bool locate(int root, const QString& path, RegistryHive* hive, QStringList* groups)
{
    // CurrentConfig and ClassesRoot prepend fixed components. The Users and DynData roots have no
    // hive here and fail, and any unlisted root code goes to the CurrentUser hive.
    QStringList prefix;
    switch (root) {
    case CRegistryKey::LocalMachine:
    case CRegistryKey::LocalMachine2:
        *hive = RegistryHive::LocalMachine;
        break;
    case CRegistryKey::CurrentConfig:
        *hive = RegistryHive::LocalMachine;
        prefix << QStringLiteral("SYSTEM") << QStringLiteral("CurrentControlSet")
               << QStringLiteral("Hardware Profiles") << QStringLiteral("Current");
        break;
    case CRegistryKey::ClassesRoot:
        *hive = RegistryHive::LocalMachine;
        prefix << QStringLiteral("SOFTWARE") << QStringLiteral("Classes");
        break;
    case CRegistryKey::Users:
    case CRegistryKey::DynData:
    case CRegistryKey::DynData2:
        return false;
    default:
        *hive = RegistryHive::CurrentUser;
        break;
    }
    // Backslash and slash both separate components, and empty parts are dropped, so "A\\\\B/"
    // gives [A, B].
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QStringList parts = prefix + path.split(separators, Qt::SkipEmptyParts);
    // A leading SOFTWARE in any case is stripped because it is the file's root. For example,
    // ClassesRoot with "CLSID" gives [SOFTWARE, Classes, CLSID], which becomes [Classes, CLSID].
    if (!parts.isEmpty() && parts.first().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
        if (!parts.isEmpty() && parts.first().compare(kRootGroup, Qt::CaseInsensitive) == 0)
            return false; // would alias the keys outside SOFTWARE
    } else {
        parts.prepend(kRootGroup);
    }
    *groups = parts;
    return true;
}

// An empty group is the file's top level, so the name stands alone there.
QString join(const QString& group, const QString& name)
{
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

// beginGroup and endGroup are paired so the store's current group is back at top level, which
// every helper here assumes because it passes full paths.
QStringList childGroupsOf(QSettings& s, const QString& group)
{
    if (group.isEmpty())
        return s.childGroups();
    s.beginGroup(group);
    QStringList list = s.childGroups();
    s.endGroup();
    return list;
}

// The marker is removed here, so it never counts or lists as a value.
QStringList childKeysOf(QSettings& s, const QString& group)
{
    QStringList list;
    if (group.isEmpty()) {
        list = s.childKeys();
    } else {
        s.beginGroup(group);
        list = s.childKeys();
        s.endGroup();
    }
    list.removeAll(marker());
    return list;
}

// Exact match first, then a match without regard to case.
QString findName(const QStringList& names, const QString& name)
{
    if (names.contains(name))
        return name;
    for (const QString& n : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    }
    return QString();
}

// Case-insensitive order with case-sensitive tie-breaking, so names differing only in case get a
// fixed order: "b", "B", "a" sort as "a", "B", "b".
void sortNames(QStringList* names)
{
    std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
        int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

// The group of the key; missing components are created (with the marker) when
// create is true, otherwise a missing component fails.
bool resolve(QSettings& s, const QStringList& components, bool create, QString* group)
{
    QString g;
    bool creating = false;
    for (const QString& c : components) {
        // Once one component is missing, every later one is new too, so lookups stop and each
        // further level is created directly.
        QString found = creating ? QString() : findName(childGroupsOf(s, g), c);
        if (found.isEmpty()) {
            if (!create)
                return false;
            creating = true;
            g = join(g, c);
            // Writing the marker is what brings the new group into existence, because a QSettings
            // group with no entries is not stored. For example, with .root present and A missing,
            // [.root, A, B] writes markers into ".root/A" and ".root/A/B".
            s.setValue(join(g, marker()), 1);
        } else {
            // The stored spelling of an existing component is kept, so a different case in the
            // path reuses the existing group.
            g = join(g, found);
        }
    }
    *group = g;
    return true;
}

enum class ValueKind { Missing, String, DWORD, Binary, StringList, Other };

// Unsigned long means DWORD and QByteArray means binary. Plain strings, integers, bools and
// doubles all count as String, and any other type is Other.
ValueKind kindOf(const QVariant& v)
{
    if (!v.isValid())
        return ValueKind::Missing;
    switch (v.userType()) {
    case QMetaType::ULong:
        return ValueKind::DWORD;
    case QMetaType::QByteArray:
        return ValueKind::Binary;
    case QMetaType::QStringList:
        return ValueKind::StringList;
    // writeStringList stores a list as a one-element QVariantList wrapping the QStringList, so
    // that form counts as a string list as well.
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        return list.size() == 1 && list.first().userType() == QMetaType::QStringList ? ValueKind::StringList
                                                                                     : ValueKind::Other;
    }
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
        return ValueKind::String;
    default:
        return ValueKind::Other;
    }
}

// Unwraps either the direct or the wrapped form.
QStringList stringListOf(const QVariant& v)
{
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList();
    return v.toList().value(0).toStringList();
}

// Each string is written as Latin-1 followed by a NUL, and one final NUL ends the list. ["ab","c"]
// gives "ab\0c\0\0" (6 bytes), and an empty list gives a single NUL.
QByteArray multiString(const QStringList& list)
{
    QByteArray raw;
    for (const QString& s : list) {
        raw += s.toLatin1();
        raw += '\0';
    }
    raw += '\0';
    return raw;
}

// The value's data as the registry holds it.
QByteArray rawData(const QVariant& v)
{
    switch (kindOf(v)) {
    case ValueKind::String:
        return v.toString().toLatin1() + '\0';
    case ValueKind::DWORD: {
        QByteArray raw(4, '\0');
        qToLittleEndian<quint32>(quint32(v.value<unsigned long>()), raw.data());
        return raw;
    }
    case ValueKind::Binary:
        return v.toByteArray();
    case ValueKind::StringList:
        return multiString(stringListOf(v));
    default:
        return QByteArray();
    }
}

int typeNumber(ValueKind kind)
{
    switch (kind) {
    case ValueKind::String: return CRegistryKey::TypeString;
    case ValueKind::DWORD: return CRegistryKey::TypeDWORD;
    case ValueKind::Binary: return CRegistryKey::TypeBinary;
    case ValueKind::StringList: return CRegistryKey::TypeMultiString;
    default: return CRegistryKey::TypeNone;
    }
}

// Refuses the empty name, a name with '/' (which QSettings would read as a group separator) and
// the marker.
bool validValueName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != marker();
}

// Opens (or creates) the key of a record.
void openRecord(CRegistryKeyRecord* record, int root, const QString& path, int access, bool create)
{
    RegistryHive hive;
    QStringList components;
    if (!locate(root, path, &hive, &components))
        return;
    std::unique_ptr<QSettings> s = openRegistry(hive);
    QString group;
    // This first lookup never creates anything, so an existing key is opened untouched.
    const bool exists = resolve(*s, components, false, &group);
    if (!exists && !create)
        return;
    // A writable store is required only when the key must be created or write access is asked for.
    // An existing key opened for Read works on a read-only store.
    if ((!exists || canWrite(access)) && !s->isWritable())
        return;
    // Only after every check passes does the second pass create the missing components.
    if (!exists && !resolve(*s, components, true, &group))
        return;
    record->key = std::move(s);
    record->group = group;
}

} // namespace

QString CRegistryKey::hiddenValueName()
{
    return marker();
}

CRegistryKey::CRegistryKey() = default;

// A copy shares the record only when it holds an opened key. Copying a handle whose open failed
// gives an empty handle with no path.
CRegistryKey::CRegistryKey(const CRegistryKey& other)
{
    if (other.m_record && other.m_record->key && other.m_record->refs.loadAcquire() >= 0) {
        other.m_record->refs.ref();
        m_record = other.m_record;
    }
}

CRegistryKey& CRegistryKey::operator=(const CRegistryKey& other)
{
    // Copying before releasing keeps the record alive when both handles share it. Assigning a
    // handle that already uses the same record changes nothing.
    if (this != &other && m_record != other.m_record) {
        CRegistryKey copy(other);
        release();
        m_record = copy.m_record;
        copy.m_record = nullptr;
    }
    return *this;
}

CRegistryKey::~CRegistryKey()
{
    release();
}

void CRegistryKey::release()
{
    if (!m_record)
        return;
    // deref returns false when the count drops to zero, so the last handle deletes the record.
    if (!m_record->refs.deref())
        delete m_record;
    m_record = nullptr;
}

void CRegistryKey::reset(int root, const QString& path, int access)
{
    // A new record is allocated even when opening fails, so path() and access() still report the
    // request while isOpen() is false.
    release();
    m_record = new CRegistryKeyRecord;
    m_record->path = path;
    m_record->access = access;
    openRecord(m_record, root, path, access, false);
}

CRegistryKey CRegistryKey::open(int root, const QString& path, int access)
{
    CRegistryKey key;
    key.reset(root, path, access);
    return key;
}

CRegistryKey CRegistryKey::create(int root, const QString& path, int access)
{
    // Unlike open, a failed create returns an empty handle whose path() is empty.
    auto* record = new CRegistryKeyRecord;
    record->path = path;
    record->access = access;
    openRecord(record, root, path, access, true);
    if (!record->key) {
        delete record;
        return CRegistryKey();
    }
    return CRegistryKey(record);
}

bool CRegistryKey::isOpen() const
{
    return m_record && m_record->key;
}

QString CRegistryKey::path() const
{
    return m_record ? m_record->path : QString();
}

int CRegistryKey::access() const
{
    // A handle without a record reports Read.
    return m_record ? m_record->access : Read;
}

int CRegistryKey::refCount() const
{
    return m_record ? m_record->refs.loadAcquire() : 0;
}

bool CRegistryKey::keyExists(int root, const QString& path)
{
    // Opens the key read-only, so an existing key on a read-only store still counts as existing.
    return open(root, path, Read).isOpen();
}

bool CRegistryKey::deleteKey(int root, const QString& path)
{
    RegistryHive hive;
    QStringList components;
    if (!locate(root, path, &hive, &components))
        return false;
    std::unique_ptr<QSettings> s = openRegistry(hive);
    QString group;
    // A key that does not exist counts as deleted.
    if (!resolve(*s, components, false, &group))
        return true;
    // The group for the SOFTWARE root itself and the .root group are never deleted.
    if (group.isEmpty() || group == kRootGroup || !s->isWritable())
        return false;
    if (!childGroupsOf(*s, group).isEmpty())
        return false; // a key with sub-keys cannot be deleted
    s->remove(group);
    // Syncs at once so the status reports whether the removal reached the file.
    s->sync();
    return s->status() == QSettings::NoError;
}

// ---- values ---------------------------------------------------------------

namespace {

QSettings* readable(const CRegistryKeyRecord* r)
{
    // Returns the store only for an opened record whose access allows reading; writable below
    // applies the same rule for writing.
    return r && r->key && canRead(r->access) ? r->key.get() : nullptr;
}

QSettings* writable(const CRegistryKeyRecord* r)
{
    return r && r->key && canWrite(r->access) ? r->key.get() : nullptr;
}

// A refused name, missing access or an absent value all give an invalid QVariant, which kindOf
// reports as Missing.
QVariant readValue(const CRegistryKeyRecord* r, const QString& name)
{
    QSettings* s = readable(r);
    if (!s || !validValueName(name))
        return QVariant();
    const QString found = findName(childKeysOf(*s, r->group), name);
    if (found.isEmpty())
        return QVariant();
    return s->value(join(r->group, found));
}

bool writeValue(CRegistryKeyRecord* r, const QString& name, const QVariant& value)
{
    QSettings* s = writable(r);
    if (!s || !validValueName(name))
        return false;
    // A name matching an existing value in another case overwrites that value under its stored
    // spelling, so writing "Port" and then "PORT" leaves one value named "Port".
    QString found = findName(childKeysOf(*s, r->group), name);
    s->setValue(join(r->group, found.isEmpty() ? name : found), value);
    return true;
}

} // namespace

bool CRegistryKey::writeString(const QString& name, const QString& text)
{
    return writeValue(m_record, name, text);
}

bool CRegistryKey::writeStringList(const QString& name, const QStringList& list)
{
    // The limit applies to the registry form including every NUL, so ["ab","c"] counts as 6 bytes.
    if (multiString(list).size() > MaxStringList)
        return false;
    return writeValue(m_record, name, QVariant(QVariantList{QVariant(list)}));
}

bool CRegistryKey::writeDouble(const QString& name, double value)
{
    quint64 bits;
    // The double is stored as its 8-byte little-endian bit pattern, so it reads back as Binary;
    // readDouble reverses this exactly.
    static_assert(sizeof(bits) == sizeof(value), "double is 8 bytes");
    std::memcpy(&bits, &value, sizeof(bits));
    QByteArray raw(8, '\0');
    qToLittleEndian<quint64>(bits, raw.data());
    return writeValue(m_record, name, raw);
}

bool CRegistryKey::writeDWORD(const QString& name, quint32 value)
{
    return writeValue(m_record, name, QVariant::fromValue<unsigned long>(value));
}

bool CRegistryKey::writeDWORD(const QString& name, int value)
{
    // A negative int is stored as its two's complement, so -1 becomes 0xFFFFFFFF and readInt
    // returns -1.
    return writeDWORD(name, static_cast<quint32>(value));
}

bool CRegistryKey::writeDWORD(const QString& name, bool value)
{
    return writeDWORD(name, quint32(value ? 1 : 0));
}

QString CRegistryKey::readString(const QString& name, const QString& def) const
{
    const QVariant v = readValue(m_record, name);
    // Only String kind is read, and a value stored as an int comes back as its text. A text whose
    // length plus terminator exceeds MaxStringValue gives def.
    if (kindOf(v) != ValueKind::String)
        return def;
    const QString text = v.toString();
    if (text.size() + 1 > MaxStringValue)
        return def;
    return text;
}

quint32 CRegistryKey::readDWORD(const QString& name, quint32 def) const
{
    const QVariant v = readValue(m_record, name);
    // No conversion is done: a string "5" is not a DWORD, so def is returned.
    return kindOf(v) == ValueKind::DWORD ? quint32(v.value<unsigned long>()) : def;
}

int CRegistryKey::readInt(const QString& name, int def) const
{
    const QVariant v = readValue(m_record, name);
    return kindOf(v) == ValueKind::DWORD ? static_cast<int>(quint32(v.value<unsigned long>())) : def;
}

bool CRegistryKey::readBool(const QString& name, bool def) const
{
    const QVariant v = readValue(m_record, name);
    return kindOf(v) == ValueKind::DWORD ? v.value<unsigned long>() != 0 : def;
}

double CRegistryKey::readDouble(const QString& name, double def) const
{
    const QVariant v = readValue(m_record, name);
    if (kindOf(v) != ValueKind::Binary)
        return def;
    const QByteArray raw = v.toByteArray();
    if (raw.size() != 8)
        return def;
    const quint64 bits = qFromLittleEndian<quint64>(raw.constData());
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// size is the buffer's capacity. Any kind is copied in its registry form (a DWORD needs 4 bytes),
// and bytes past that form are left untouched.
bool CRegistryKey::readBinary(const QString& name, void* buffer, int size) const
{
    const QVariant v = readValue(m_record, name);
    if (kindOf(v) == ValueKind::Missing || !buffer || size < 0)
        return false;
    const QByteArray raw = rawData(v);
    if (raw.size() > size) {
        qDebug("Buffer to small to RegQueryValue!");
        return false;
    }
    std::memcpy(buffer, raw.constData(), size_t(raw.size()));
    return true;
}

QStringList CRegistryKey::readStringList(const QString& name, const char* def) const
{
    const QVariant v = readValue(m_record, name);
    QStringList result;
    // A stored list ends at its first empty string, as a registry multi-string does, so
    // ["a","","b"] reads as ["a"]. A stored list over MaxStringList falls through to def.
    if (kindOf(v) == ValueKind::StringList && multiString(stringListOf(v)).size() <= MaxStringList) {
        for (const QString& s : stringListOf(v)) {
            if (s.isEmpty())
                break;
            result << s;
        }
        return result;
    }
    if (!def)
        return result;
    // Strings each ended by a NUL, the list ended by an empty string; at most
    // the size of a registry string list is looked at.
    const char* p = def;
    // def "ab\0c\0\0" gives ["ab","c"]. The strnlen bound keeps the scan within MaxStringList
    // bytes of def.
    while (*p && p - def < MaxStringList) {
        const size_t length = strnlen(p, size_t(MaxStringList - (p - def)));
        result << QString::fromLatin1(p, int(length));
        p += length + 1;
    }
    return result;
}

int CRegistryKey::valueType(const QString& name) const
{
    // valueType and valueKind are two numberings of the same classification by kindOf.
    return typeNumber(kindOf(readValue(m_record, name)));
}

int CRegistryKey::valueKind(const QString& name) const
{
    switch (kindOf(readValue(m_record, name))) {
    case ValueKind::DWORD: return KindDWORD;
    case ValueKind::String: return KindString;
    case ValueKind::Binary: return KindBinary;
    case ValueKind::StringList: return KindStringList;
    default: return KindOther;
    }
}

bool CRegistryKey::valueExists(const QString& name) const
{
    return kindOf(readValue(m_record, name)) != ValueKind::Missing;
}

int CRegistryKey::valueSize(const QString& name) const
{
    const QVariant v = readValue(m_record, name);
    // -1 for a missing value, otherwise the registry byte size: "abc" gives 4, a DWORD gives 4 and
    // an Other value gives 0.
    return kindOf(v) == ValueKind::Missing ? -1 : rawData(v).size();
}

bool CRegistryKey::deleteValue(const QString& name)
{
    QSettings* s = writable(m_record);
    if (!s || !validValueName(name))
        return false;
    const QString found = findName(childKeysOf(*s, m_record->group), name);
    if (found.isEmpty())
        return false;
    // Removing the key's last value with no sub-keys left would drop the group, so the marker is
    // written first. The top-level group needs no marker.
    const bool lastEntry = childKeysOf(*s, m_record->group).size() == 1
                           && childGroupsOf(*s, m_record->group).isEmpty();
    if (lastEntry && !m_record->group.isEmpty())
        s->setValue(join(m_record->group, marker()), 1); // the key itself stays
    s->remove(join(m_record->group, found));
    return true;
}

bool CRegistryKey::flush()
{
    if (!isOpen())
        return false;
    // sync writes pending changes to the file, and status then reports any failure.
    m_record->key->sync();
    return m_record->key->status() == QSettings::NoError;
}

// ---- enumeration ----------------------------------------------------------

namespace {

QStringList sortedGroups(const CRegistryKeyRecord* r)
{
    // Callers check readable first, because the store is dereferenced here.
    QStringList names = childGroupsOf(*r->key, r->group);
    sortNames(&names);
    return names;
}

QStringList sortedValues(const CRegistryKeyRecord* r)
{
    QStringList names = childKeysOf(*r->key, r->group);
    sortNames(&names);
    return names;
}

} // namespace

// The sorted list is read again on every call, so indices shift when keys are added or removed
// between calls. A name longer than MaxKeyName fails.
bool CRegistryKey::subKeyName(int index, QString& out) const
{
    if (!readable(m_record))
        return false;
    const QStringList names = sortedGroups(m_record);
    if (index < 0 || index >= names.size() || names.at(index).size() > MaxKeyName)
        return false;
    out = names.at(index);
    return true;
}

bool CRegistryKey::stringValueAt(int index, QString& name, QString& text) const
{
    if (!readable(m_record))
        return false;
    const QStringList names = sortedValues(m_record);
    if (index < 0 || index >= names.size())
        return false;
    const QString n = names.at(index);
    // Every kind is turned into its raw bytes, and the text ends at the first NUL. A binary value
    // therefore shows only its bytes before the first zero byte.
    const QByteArray raw = rawData(m_record->key->value(join(m_record->group, n)));
    if (n.toLatin1().size() + 1 > MaxEnumText || raw.size() > MaxEnumText)
        return false;
    name = n;
    const int nul = raw.indexOf('\0');
    text = QString::fromLatin1(nul < 0 ? raw : raw.left(nul));
    return true;
}

bool CRegistryKey::valueAt(int index, QString& name, QByteArray& data, unsigned& size) const
{
    // data's current size is the caller's capacity, so an empty array fails. data is zero-filled
    // and receives at most that many bytes, while size reports the full raw length; size >
    // data.size() means the data was cut.
    if (data.isEmpty() || !readable(m_record))
        return false;
    const QStringList names = sortedValues(m_record);
    if (index < 0 || index >= names.size())
        return false;
    const QVariant v = m_record->key->value(join(m_record->group, names.at(index)));
    if (!v.isValid()) {
        size = 0;
        return false;
    }
    const QByteArray raw = rawData(v);
    size = unsigned(raw.size());
    name = names.at(index);
    data.fill('\0');
    std::memcpy(data.data(), raw.constData(), size_t(qMin(data.size(), raw.size())));
    return true;
}

int CRegistryKey::subKeyCount() const
{
    // -1 when the key is not open for reading; valueCount follows the same rule.
    return readable(m_record) ? sortedGroups(m_record).size() : -1;
}

int CRegistryKey::valueCount() const
{
    return readable(m_record) ? sortedValues(m_record).size() : -1;
}

// ---- conveniences ---------------------------------------------------------

bool CRegistryKey::writeStringValue(int root, const QString& path, const QString& name, const QString& value)
{
    // Opens without creating, so a missing key makes the write fail. Pending changes reach the
    // file when the last handle releases the store, since QSettings writes them on destruction.
    CRegistryKey key = open(root, path, AllAccess);
    return key.writeString(name, value);
}

bool CRegistryKey::writeStringListValue(int root, const QString& path, const QString& name,
                                        const QStringList& value)
{
    CRegistryKey key = open(root, path, AllAccess);
    return key.writeStringList(name, value);
}

bool CRegistryKey::writeNumberValue(int root, const QString& path, const QString& name, quint32 value)
{
    CRegistryKey key = open(root, path, AllAccess);
    return key.writeDWORD(name, value);
}

QString CRegistryKey::readStringValue(int root, const QString& path, const QString& name, const QString& def)
{
    // An unopened handle reads nothing, so def comes back when the key cannot be opened.
    return open(root, path, Read).readString(name, def);
}

QStringList CRegistryKey::readStringListValue(int root, const QString& path, const QString& name, const char* def)
{
    return open(root, path, Read).readStringList(name, def);
}

quint32 CRegistryKey::readNumberValue(int root, const QString& path, const QString& name, quint32 def)
{
    return open(root, path, Read).readDWORD(name, def);
}
