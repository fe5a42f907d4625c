#include "platform/versionrecord/versionrecord.h"

#include <QStringList>

#include <cstring>
#include <limits>

namespace versionrecord {

namespace {

const quint32 kFixedSignature = 0xFEEF04BDu;
const char kEmbeddedMagic[] = "CV-VERSION-RECORD 1";
const qint64 kMaxSectionTable = 4 * 1024 * 1024;
const qint64 kMaxSectionNames = 4 * 1024 * 1024;
const int kScanChunk = 1024 * 1024;

// An unsigned field of size bytes at pos; 0 when it does not lie inside b
// (callers check their bounds first: this never reads outside).
quint64 readUInt(const QByteArray& b, int pos, int size, bool bigEndian)
{
    if (pos < 0 || size < 0 || pos > b.size() - size)
        return 0;
    quint64 v = 0;
    for (int i = 0; i < size; ++i) {
        int idx = bigEndian ? pos + i : pos + size - 1 - i;
        v = (v << 8) | quint8(b.at(idx));
    }
    return v;
}

quint32 le32(const QByteArray& b, int pos)
{
    return quint32(readUInt(b, pos, 4, false));
}

quint16 le16(const QByteArray& b, int pos)
{
    return quint16(readUInt(b, pos, 2, false));
}

int align4(int v)
{
    return (v + 3) & ~3;
}

// The length bytes at offset, read only when all of them lie inside the file
// (and fit one array); false, with nothing read, otherwise. Offset and length
// come from the file: they are compared by subtraction, so nothing can wrap.
bool readRange(const VersionRecordSource& source, quint64 offset, quint64 length, QByteArray* out)
{
    const qint64 size = source.size();
    if (size <= 0 || length == 0 || length > quint64(std::numeric_limits<int>::max()))
        return false;
    const quint64 fileSize = quint64(size);
    if (offset > fileSize || length > fileSize - offset)
        return false;
    QByteArray bytes = source.readAt(qint64(offset), int(length));
    if (quint64(bytes.size()) != length)
        return false;
    *out = bytes;
    return true;
}

bool parseVersionNumbers(const QString& text, quint32* ms, quint32* ls)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        uint v = parts.at(i).toUInt(&ok, 10);
        if (!ok || v > 0xFFFF)
            return false;
        n[i] = v;
    }
    *ms = (n[0] << 16) | n[1];
    *ls = (n[2] << 16) | n[3];
    return true;
}

bool isHex8(const QString& text)
{
    if (text.size() != 8)
        return false;
    for (QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// One node of a VS_VERSIONINFO tree: length, value length, type, key, value and
// children, each part aligned to 32 bits from the start of the block.
struct VsNode
{
    int start = 0;
    int end = 0;
    int valueLength = 0;
    int type = 0;
    QString key;
    int valueStart = 0;
    int childrenStart = 0;
};

bool readVsNode(const QByteArray& b, int pos, int limit, VsNode* n)
{
    if (pos < 0 || pos + 6 > limit)
        return false;
    int length = le16(b, pos);
    if (length < 6 || pos + length > limit)
        return false;
    n->start = pos;
    n->end = pos + length;
    n->valueLength = le16(b, pos + 2);
    n->type = le16(b, pos + 4);
    n->key.clear();
    int p = pos + 6;
    bool terminated = false;
    while (p + 2 <= n->end) {
        ushort c = le16(b, p);
        p += 2;
        if (c == 0) {
            terminated = true;
            break;
        }
        n->key.append(QChar(c));
    }
    if (!terminated)
        return false;
    n->valueStart = align4(p);
    int valueBytes = n->type == 1 ? n->valueLength * 2 : n->valueLength;
    if (n->valueStart > n->end)
        n->valueStart = n->end;
    n->childrenStart = align4(n->valueStart + valueBytes);
    if (n->childrenStart > n->end)
        n->childrenStart = n->end;
    return true;
}

// Text of a String node: UTF-16 from the value start up to its NUL or the node's end.
QString vsText(const QByteArray& b, const VsNode& n)
{
    QString text;
    for (int p = n.valueStart; p + 2 <= n.end; p += 2) {
        ushort c = le16(b, p);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

void readStringFileInfo(const QByteArray& b, const VsNode& sfi, VersionRecord* record)
{
    VsNode table;
    for (int pos = sfi.childrenStart; readVsNode(b, pos, sfi.end, &table); pos = align4(table.end)) {
        QString lang = table.key.toLower();
        VsNode entry;
        for (int p = table.childrenStart; readVsNode(b, p, table.end, &entry); p = align4(entry.end)) {
            record->strings.insert(QStringLiteral("\\StringFileInfo\\") + lang + QLatin1Char('\\') + entry.key,
                                   vsText(b, entry));
            if (align4(entry.end) <= p)
                break;
        }
        if (align4(table.end) <= pos)
            break;
    }
}

} // namespace

bool parseEmbedded(const QByteArray& text, VersionRecord* record)
{
    if (text.size() > kMaxEmbeddedRecord)
        return false;
    VersionRecord r;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kEmbeddedMagic)
        return false;
    bool haveVersion = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        if (line == QLatin1String("end")) {
            if (!haveVersion)
                return false;
            if (r.productVersionMS == 0 && r.productVersionLS == 0) {
                r.productVersionMS = r.fileVersionMS;
                r.productVersionLS = r.fileVersionLS;
            }
            *record = r;
            return true;
        }
        int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("fileversion")) {
            if (!parseVersionNumbers(value, &r.fileVersionMS, &r.fileVersionLS))
                return false;
            haveVersion = true;
        } else if (key == QLatin1String("productversion")) {
            if (!parseVersionNumbers(value, &r.productVersionMS, &r.productVersionLS))
                return false;
        } else if (key == QLatin1String("fileflags")) {
            bool ok = false;
            uint flags = value.startsWith(QLatin1String("0x")) ? value.mid(2).toUInt(&ok, 16) : value.toUInt(&ok, 10);
            if (!ok)
                return false;
            r.fileFlags = flags;
        } else if (key.startsWith(QLatin1String("string "))) {
            // "string 040904b0 Name"
            const QStringList parts = key.split(QLatin1Char(' '));
            if (parts.size() != 3 || !isHex8(parts.at(1)) || parts.at(2).isEmpty())
                return false;
            r.strings.insert(QStringLiteral("\\StringFileInfo\\") + parts.at(1).toLower() + QLatin1Char('\\')
                             + parts.at(2), value);
        }
        // Other keys are left for later versions of the record.
    }
    return false; // no "end" line
}

bool parseVsVersionInfo(const QByteArray& block, VersionRecord* record)
{
    VsNode root;
    if (!readVsNode(block, 0, block.size(), &root))
        return false;
    if (root.key != QLatin1String("VS_VERSION_INFO") || root.valueLength < 52
        || root.valueStart + 52 > root.end)
        return false;
    const int f = root.valueStart;
    if (le32(block, f) != kFixedSignature)
        return false;
    VersionRecord r;
    r.fileVersionMS = le32(block, f + 8);
    r.fileVersionLS = le32(block, f + 12);
    r.productVersionMS = le32(block, f + 16);
    r.productVersionLS = le32(block, f + 20);
    const quint32 mask = le32(block, f + 24);
    r.fileFlags = le32(block, f + 28) & (mask ? mask : 0xFFFFFFFFu);
    VsNode child;
    for (int pos = root.childrenStart; readVsNode(block, pos, root.end, &child); pos = align4(child.end)) {
        if (child.key == QLatin1String("StringFileInfo"))
            readStringFileInfo(block, child, &r);
        if (align4(child.end) <= pos)
            break;
    }
    *record = r;
    return true;
}

bool scanWindowsRecord(const VersionRecordSource& source, VersionRecord* record)
{
    static const QByteArray key = [] {
        QByteArray k;
        for (char c : QByteArray("VS_VERSION_INFO")) {
            k.append(c);
            k.append('\0');
        }
        return k;
    }();
    // A root node that can hold the fixed record: its header, the key and
    // its NUL, aligned, then the 52 bytes of the fixed record.
    const int fixedAt = align4(6 + key.size() + 2);
    const int minRoot = fixedAt + 52;
    const qint64 limit = qMin(source.size(), kMaxScannedPrefix);
    qint64 offset = 0;
    while (offset < limit) {
        const int want = int(qMin<qint64>(kScanChunk, limit - offset));
        const QByteArray chunk = source.readAt(offset, want);
        if (chunk.isEmpty())
            return false;
        for (int i = chunk.indexOf(key); i >= 0; i = chunk.indexOf(key, i + 2)) {
            const qint64 header = offset + i - 6;
            if (header < 0)
                continue;
            // The node's head up to the fixed record's signature, from the
            // chunk when it holds it. Only a head that can be a version root
            // (key ended by its NUL, room for the fixed record, the
            // signature) has its block read, so a file full of keys costs a
            // few comparisons per key, not a block read each.
            QByteArray head;
            if (i >= 6 && i - 6 + fixedAt + 4 <= chunk.size())
                head = QByteArray::fromRawData(chunk.constData() + i - 6, fixedAt + 4);
            else if (!readRange(source, quint64(header), quint64(fixedAt + 4), &head))
                continue;
            const int length = le16(head, 0);
            if (length < minRoot || le16(head, 2) < 52 || le16(head, 6 + key.size()) != 0
                || le32(head, fixedAt) != kFixedSignature)
                continue;
            // The whole block must lie inside the file.
            QByteArray block;
            if (!readRange(source, quint64(header), quint64(length), &block))
                continue;
            if (parseVsVersionInfo(block, record))
                return true;
        }
        if (chunk.size() < want || offset + chunk.size() >= limit)
            break;
        offset += chunk.size() - (key.size() - 1);
    }
    return false;
}

bool findElfSection(const VersionRecordSource& source, const QByteArray& name, QByteArray* data)
{
    // Every offset and size below comes from the file: they are kept in 64
    // bits and checked against the file's size before anything is read, so
    // a header that claims more than the file holds gives no section.
    const qint64 fileSize = source.size();
    QByteArray ident;
    if (fileSize < 52 || !readRange(source, 0, quint64(qMin<qint64>(fileSize, 64)), &ident)
        || !ident.startsWith("\x7f" "ELF"))
        return false;
    const bool is64 = ident.at(4) == 2;
    if (!is64 && ident.at(4) != 1)
        return false;
    const bool be = ident.at(5) == 2;
    if (!be && ident.at(5) != 1)
        return false;
    if (is64 && ident.size() < 64)
        return false;

    const quint64 shoff = is64 ? readUInt(ident, 0x28, 8, be) : readUInt(ident, 0x20, 4, be);
    const quint64 shentsize = readUInt(ident, is64 ? 0x3A : 0x2E, 2, be);
    quint64 shnum = readUInt(ident, is64 ? 0x3C : 0x30, 2, be);
    quint64 shstrndx = readUInt(ident, is64 ? 0x3E : 0x32, 2, be);
    const quint64 minEntry = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < minEntry)
        return false;

    // A field of the section header at base in the table (its 64-bit or
    // 32-bit layout); base + the field always lies inside the table.
    auto field = [&](const QByteArray& table, int base, int off64, int off32, int size32) {
        return is64 ? readUInt(table, base + off64, 8, be) : readUInt(table, base + off32, size32, be);
    };

    if (shnum == 0 || shstrndx == 0xFFFF) {
        // Extended numbering: the real values sit in section header 0.
        QByteArray first;
        if (!readRange(source, shoff, shentsize, &first))
            return false;
        if (shnum == 0)
            shnum = field(first, 0, 32, 20, 4);
        if (shstrndx == 0xFFFF)
            shstrndx = readUInt(first, is64 ? 40 : 24, 4, be);
    }
    // The table's size is bounded by division, so shnum * shentsize cannot
    // wrap; reading it then checks it against the file.
    if (shnum == 0 || shstrndx >= shnum || shnum > quint64(kMaxSectionTable) / shentsize)
        return false;
    QByteArray table;
    if (!readRange(source, shoff, shnum * shentsize, &table))
        return false;

    const int strBase = int(shstrndx * shentsize);
    const quint64 strOffset = field(table, strBase, 24, 16, 4);
    const quint64 strSize = field(table, strBase, 32, 20, 4);
    QByteArray names;
    if (strSize > quint64(kMaxSectionNames) || !readRange(source, strOffset, strSize, &names))
        return false;

    // Sections: at most what the table read above holds.
    for (quint64 i = 0; i < shnum; ++i) {
        const int base = int(i * shentsize);
        const quint64 nameOffset = readUInt(table, base, 4, be);
        if (nameOffset >= quint64(names.size()))
            return false; // a name outside the string table: not a sound file
        // Only the name looked for is compared, with its NUL inside the
        // table: no scan along the table per section.
        const quint64 room = quint64(names.size()) - nameOffset;
        if (room <= quint64(name.size())
            || std::memcmp(names.constData() + nameOffset, name.constData(), size_t(name.size())) != 0
            || names.at(int(nameOffset) + name.size()) != '\0')
            continue;
        const quint32 type = quint32(readUInt(table, base + 4, 4, be));
        const quint64 offset = field(table, base, 24, 16, 4);
        const quint64 size = field(table, base, 32, 20, 4);
        if (type == 8 /* SHT_NOBITS */ || size == 0 || size > quint64(kMaxEmbeddedRecord))
            return false;
        // A section that runs past the end of the file gives nothing.
        return readRange(source, offset, size, data);
    }
    return false;
}

bool find(const VersionRecordSource& source, VersionRecord* record)
{
    const QByteArray head = source.readAt(0, 4);
    if (head == QByteArray("\x7f" "ELF")) {
        QByteArray section;
        if (!findElfSection(source, QByteArrayLiteral(".cv_version"), &section))
            return false;
        const int nul = section.indexOf('\0');
        if (nul >= 0)
            section.truncate(nul);
        return parseEmbedded(section, record);
    }
    return scanWindowsRecord(source, record);
}

} // namespace versionrecord
