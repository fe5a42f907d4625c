#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct CRegistryKeyRecord;

// A handle on a key of the registry stand-in (platform/registry/README.md).
// Handles share one key record with an atomic reference count: copying a
// handle of an open key shares it, the last release closes the key.
//
// Every value operation on a handle without an open key writes nothing and
// returns false, or its default.
class CRegistryKey
{
public:
    // Root codes.
    enum Root {
        LocalMachine = 0,
        CurrentUser = 1,
        CurrentConfig = 2,
        ClassesRoot = 3,
        Users = 4,
        LocalMachine2 = 5,
        DynData = 7,
        DynData2 = 8,
    };
    // Access codes; any other value is full access.
    enum Access { Read = 0, Write = 1, AllAccess = 2 };
    // Value kinds of valueKind().
    enum Kind { KindOther = 0, KindDWORD = 1, KindString = 2, KindBinary = 3, KindStringList = 4 };
    // Registry type numbers of valueType().
    enum Type { TypeNone = 0, TypeString = 1, TypeBinary = 3, TypeDWORD = 4, TypeMultiString = 7 };

    enum { MaxStringValue = 255, MaxStringList = 1024, MaxKeyName = 255, MaxEnumText = 256 };

    CRegistryKey();
    CRegistryKey(const CRegistryKey& other);
    CRegistryKey& operator=(const CRegistryKey& other);
    ~CRegistryKey();

    // Opens the existing key; the handle's key is none when it cannot be opened.
    static CRegistryKey open(int root, const QString& path, int access);
    // Creates or opens the key; an empty handle when that fails.
    static CRegistryKey create(int root, const QString& path, int access);

    // Drops this handle's share of the key.
    void release();
    // A new record (count 1) on the key path below root, opened with access.
    void reset(int root, const QString& path, int access);

    bool isOpen() const;
    bool isEmpty() const { return m_record == nullptr; }
    QString path() const;
    int access() const;
    int refCount() const;

    // Whether the key can be opened for reading; deletes a key (true when it
    // does not exist; false when it has sub-keys). One leading '\' is skipped.
    static bool keyExists(int root, const QString& path);
    static bool deleteKey(int root, const QString& path);

    // Values.
    bool writeString(const QString& name, const QString& text);
    bool writeStringList(const QString& name, const QStringList& list);
    bool writeDouble(const QString& name, double value);
    bool writeDWORD(const QString& name, quint32 value);
    bool writeDWORD(const QString& name, int value);
    bool writeDWORD(const QString& name, bool value);

    QString readString(const QString& name, const QString& def = QString()) const;
    quint32 readDWORD(const QString& name, quint32 def = 0) const;
    int readInt(const QString& name, int def = 0) const;
    bool readBool(const QString& name, bool def = false) const;
    double readDouble(const QString& name, double def = 0.0) const;
    bool readBinary(const QString& name, void* buffer, int size) const;
    // def in the registry's form: strings each ended by a NUL, then an empty string.
    QStringList readStringList(const QString& name, const char* def = nullptr) const;

    int valueType(const QString& name) const;
    int valueKind(const QString& name) const;
    bool valueExists(const QString& name) const;
    int valueSize(const QString& name) const;
    bool deleteValue(const QString& name);
    bool flush();

    // Enumeration, in name order (case ignored).
    bool subKeyName(int index, QString& out) const;
    bool stringValueAt(int index, QString& name, QString& text) const;
    bool valueAt(int index, QString& name, QByteArray& data, unsigned& size) const;
    int subKeyCount() const;
    int valueCount() const;

    // Conveniences: open the key (writes with full access, reads with read
    // access only) and write one value, or read it with a default.
    static bool writeStringValue(int root, const QString& path, const QString& name, const QString& value);
    static bool writeStringListValue(int root, const QString& path, const QString& name, const QStringList& value);
    static bool writeNumberValue(int root, const QString& path, const QString& name, quint32 value);
    static QString readStringValue(int root, const QString& path, const QString& name, const QString& def = QString());
    static QStringList readStringListValue(int root, const QString& path, const QString& name, const char* def = nullptr);
    static quint32 readNumberValue(int root, const QString& path, const QString& name, quint32 def = 0);

    // The hidden value that keeps an empty key alive in the store; listings of
    // the settings store leave it out too.
    static QString hiddenValueName();

private:
    explicit CRegistryKey(CRegistryKeyRecord* record) : m_record(record) {}

    CRegistryKeyRecord* m_record = nullptr;
};
