/*
 * Tests CRegistryKey, a registry-style key handle stored in the settings store's hives. Keys are
 * created or opened under a numeric root with an access mode, and typed values are written and
 * read with defaults on failure. Copies of a handle share one reference-counted record. init
 * clears both hives before every slot, so keys from one slot never reach the next. Several slots
 * check that values written through keys show up through openRegistry and in the hive's file, and
 * the other way round.
 */
#include "sources/qt/lib/kernel/settingsstore.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {
const int HKLM = CRegistryKey::LocalMachine;
const int HKCU = CRegistryKey::CurrentUser;
}

class TestRegistryKey : public QObject
{
    Q_OBJECT

private:
    // Clears and syncs both hives, so each slot starts with no keys and the files match the store.
    void clearHives()
    {
        for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
            auto s = openRegistry(hive);
            s->clear();
            s->sync();
        }
    }

private slots:
    void init() { clearHives(); }

    // Every kind of value comes back with its type, kind and registry size.
    void typedValues_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("valueKind");
        QTest::addColumn<int>("size");
        // A string holds its characters plus a NUL, so hello takes 6 bytes. A double takes its 8
        // bytes, and the list a, bc is stored as a\0bc\0\0, also 6. Ints and bools share the
        // 4-byte DWORD kind.
        QTest::newRow("string") << "string" << 1 << 2 << 6;
        QTest::newRow("dword") << "dword" << 4 << 1 << 4;
        QTest::newRow("int") << "int" << 4 << 1 << 4;
        QTest::newRow("bool") << "bool" << 4 << 1 << 4;
        QTest::newRow("double") << "double" << 3 << 3 << 8;
        QTest::newRow("stringlist") << "stringlist" << 7 << 4 << 6;
    }
    void typedValues()
    {
        QFETCH(QString, kind);
        QFETCH(int, type);
        QFETCH(int, valueKind);
        QFETCH(int, size);
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Corvane\\Test", CRegistryKey::AllAccess);
        QVERIFY(key.isOpen());
        if (kind == "string")
            QVERIFY(key.writeString("v", "hello"));
        else if (kind == "dword")
            QVERIFY(key.writeDWORD("v", quint32(0xDEADBEEF)));
        else if (kind == "int")
            QVERIFY(key.writeDWORD("v", -2));
        else if (kind == "bool")
            QVERIFY(key.writeDWORD("v", true));
        else if (kind == "double")
            QVERIFY(key.writeDouble("v", 2.5));
        else
            QVERIFY(key.writeStringList("v", QStringList{"a", "bc"}));

        CRegistryKey again = CRegistryKey::open(HKCU, "SOFTWARE\\Corvane\\Test", CRegistryKey::Read);
        QCOMPARE(again.valueType("v"), type);
        QCOMPARE(again.valueKind("v"), valueKind);
        QCOMPARE(again.valueSize("v"), size);
        QVERIFY(again.valueExists("v"));
        // A read of the wrong kind returns the caller's default instead of converting: the string
        // read as a DWORD gives 7, and a DWORD or double read as a string gives def.
        if (kind == "string") {
            QCOMPARE(again.readString("v", "def"), QString("hello"));
            QCOMPARE(again.readDWORD("v", 7u), 7u);
        } else if (kind == "dword") {
            QCOMPARE(again.readDWORD("v"), 0xDEADBEEFu);
            QCOMPARE(again.readString("v", "def"), QString("def"));
        } else if (kind == "int") {
            QCOMPARE(again.readInt("v"), -2);
        } else if (kind == "bool") {
            QCOMPARE(again.readBool("v", false), true);
        } else if (kind == "double") {
            QCOMPARE(again.readDouble("v", 0.0), 2.5);
            QCOMPARE(again.readString("v", "def"), QString("def"));
        } else {
            QCOMPARE(again.readStringList("v"), (QStringList{"a", "bc"}));
            // readBinary hands back the raw list bytes: each string ends in a NUL, and one more
            // NUL closes the list.
            QByteArray raw(6, 'x');
            QVERIFY(again.readBinary("v", raw.data(), raw.size()));
            QCOMPARE(raw, QByteArray("a\0bc\0\0", 6));
        }
    }

    void stringLimits_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        // A string of 255 characters or more is still written, but readString returns the default
        // for it; 254 characters read back.
        QTest::newRow("254 characters") << 254 << true;
        QTest::newRow("255 characters") << 255 << false;
        QTest::newRow("300 characters") << 300 << false;
    }
    void stringLimits()
    {
        QFETCH(int, length);
        QFETCH(bool, fits);
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Corvane\\Test", CRegistryKey::AllAccess);
        const QString text(length, QLatin1Char('x'));
        QVERIFY(key.writeString("long", text));
        QCOMPARE(key.readString("long", "def"), fits ? text : QString("def"));
    }

    void stringListLimit()
    {
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Corvane\\Test", CRegistryKey::AllAccess);
        // 1023 bytes with terminators: 1 string of 1021 + NUL + final NUL fits; one more does not.
        QVERIFY(key.writeStringList("fits", QStringList{QString(1021, 'a')}));
        // 1000 + NUL + 30 + NUL + final NUL is 1033 bytes, over the limit, so the write fails and
        // leaves no value behind.
        QVERIFY(!key.writeStringList("big", QStringList{QString(1000, 'a'), QString(30, 'b')}));
        QVERIFY(!key.valueExists("big"));
        // The list ends at its first empty string.
        QVERIFY(key.writeStringList("gap", QStringList{"a", "", "b"}));
        QCOMPARE(key.readStringList("gap"), QStringList{"a"});
        // Defaults come in the registry's own form.
        QCOMPARE(key.readStringList("missing", "x\0yz\0\0"), (QStringList{"x", "yz"}));
        // A null default gives an empty list.
        QCOMPARE(key.readStringList("missing", nullptr), QStringList());
    }

    void missingKeyGivesDefaults()
    {
        // Opening a missing key gives a handle that is not empty but not open. Reads return the
        // defaults, writes and flush fail, sizes and counts are -1, and open never creates the
        // key.
        CRegistryKey key = CRegistryKey::open(HKCU, "SOFTWARE\\Corvane\\Nothing", CRegistryKey::AllAccess);
        QVERIFY(!key.isEmpty());
        QVERIFY(!key.isOpen());
        QCOMPARE(key.readString("a", "def"), QString("def"));
        QCOMPARE(key.readDWORD("a", 5u), 5u);
        QCOMPARE(key.readDouble("a", 1.5), 1.5);
        QVERIFY(!key.writeString("a", "x"));
        QVERIFY(!key.writeDWORD("a", 1u));
        QCOMPARE(key.valueSize("a"), -1);
        QCOMPARE(key.valueCount(), -1);
        QCOMPARE(key.subKeyCount(), -1);
        QVERIFY(!key.flush());
        QVERIFY(!CRegistryKey::keyExists(HKCU, "SOFTWARE\\Corvane\\Nothing"));
    }

    void leadingBackslashNamesTheSameKey()
    {
        // A leading backslash is dropped, so both spellings create, find and delete the same key.
        QVERIFY(CRegistryKey::create(HKLM, "\\SOFTWARE\\Corvane\\Lead", CRegistryKey::AllAccess).isOpen());
        QVERIFY(CRegistryKey::keyExists(HKLM, "SOFTWARE\\Corvane\\Lead"));
        QVERIFY(CRegistryKey::keyExists(HKLM, "\\SOFTWARE\\Corvane\\Lead"));
        QVERIFY(CRegistryKey::deleteKey(HKLM, "\\SOFTWARE\\Corvane\\Lead"));
        QVERIFY(!CRegistryKey::keyExists(HKLM, "SOFTWARE\\Corvane\\Lead"));
        // Deleting a key that does not exist succeeds.
        QVERIFY(CRegistryKey::deleteKey(HKLM, "SOFTWARE\\Corvane\\Lead"));
    }

    void emptyKeyStaysAndDeleteNeedsNoSubkeys()
    {
        QVERIFY(CRegistryKey::create(HKCU, "SOFTWARE\\A\\B", CRegistryKey::AllAccess).isOpen());
        QVERIFY(CRegistryKey::keyExists(HKCU, "SOFTWARE\\A\\B"));
        // deleteKey refuses a key that still has subkeys but deletes a leaf and leaves its parent
        // in place.
        QVERIFY(!CRegistryKey::deleteKey(HKCU, "SOFTWARE\\A"));
        QVERIFY(CRegistryKey::deleteKey(HKCU, "SOFTWARE\\A\\B"));
        QVERIFY(CRegistryKey::keyExists(HKCU, "SOFTWARE\\A"));
        // Removing a key's last value keeps the key.
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\A\\C", CRegistryKey::AllAccess);
        QVERIFY(key.writeString("v", "1"));
        QVERIFY(key.deleteValue("v"));
        QVERIFY(!key.deleteValue("v"));
        QVERIFY(CRegistryKey::keyExists(HKCU, "SOFTWARE\\A\\C"));
        QCOMPARE(key.valueCount(), 0);
    }

    void namesIgnoreCase()
    {
        // Key paths and value names are matched without regard to case.
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Corvane\\Diagnostics", CRegistryKey::AllAccess);
        QVERIFY(key.writeString("Reboot", "yes"));
        CRegistryKey other = CRegistryKey::open(HKCU, "software\\CORVANE\\diagnostics", CRegistryKey::AllAccess);
        QVERIFY(other.isOpen());
        QCOMPARE(other.readString("REBOOT"), QString("yes"));
        QVERIFY(other.writeString("reboot", "no")); // replaces, keeping the first spelling
        QCOMPARE(other.valueCount(), 1);
        QString name, text;
        // stringValueAt reports the stored name, which keeps the first spelling.
        QVERIFY(other.stringValueAt(0, name, text));
        QCOMPARE(name, QString("Reboot"));
        QCOMPARE(text, QString("no"));
    }

    // A Read handle cannot write or delete. A Write handle can write but reads back defaults and
    // counts -1. Both work on the same data, so the reader sees the writer's 3.
    void accessRights()
    {
        QVERIFY(CRegistryKey::create(HKCU, "SOFTWARE\\X", CRegistryKey::AllAccess).writeString("v", "1"));
        CRegistryKey reader = CRegistryKey::open(HKCU, "SOFTWARE\\X", CRegistryKey::Read);
        QCOMPARE(reader.readString("v"), QString("1"));
        QVERIFY(!reader.writeString("v", "2"));
        QVERIFY(!reader.deleteValue("v"));
        CRegistryKey writer = CRegistryKey::open(HKCU, "SOFTWARE\\X", CRegistryKey::Write);
        QVERIFY(writer.writeString("v", "3"));
        QCOMPARE(writer.readString("v", "def"), QString("def"));
        QCOMPARE(writer.valueCount(), -1);
        QCOMPARE(reader.readString("v"), QString("3"));
    }

    // The registry, the settings store and the trace settings are one store.
    void sharesTheSettingsStore()
    {
        // A DWORD of 1 reads through the store both as true and as 1. Key paths under SOFTWARE
        // appear in the store without that first part, and one flush is enough for both keys'
        // values to show.
        CRegistryKey debug = CRegistryKey::create(HKCU, "SOFTWARE\\Halvard\\qt\\debug", CRegistryKey::AllAccess);
        QVERIFY(debug.writeDWORD("includeTimeStamp", 1u));
        CRegistryKey filter = CRegistryKey::create(HKCU, "SOFTWARE\\Halvard\\qt\\debug\\filter", CRegistryKey::AllAccess);
        QVERIFY(filter.writeString("exclude", "^(main)$"));
        QVERIFY(debug.flush());

        auto s = openRegistry(RegistryHive::CurrentUser);
        QCOMPARE(s->value("Halvard/qt/debug/includeTimeStamp").toBool(), true);
        QCOMPARE(s->value("Halvard/qt/debug/includeTimeStamp").toInt(), 1);
        QCOMPARE(s->value("Halvard/qt/debug/filter/exclude").toString(), QString("^(main)$"));

        // Values written through the store are visible to keys the same way; a number written this
        // way has the string kind.
        s->setValue("Corvane/Diagnostics/diagnostics/reboot", "step2");
        s->setValue("Corvane/Diagnostics/diagnostics/count", 3);
        s->sync();
        CRegistryKey app = CRegistryKey::open(HKCU, "SOFTWARE\\Corvane\\Diagnostics\\diagnostics", CRegistryKey::Read);
        QCOMPARE(app.readString("reboot"), QString("step2"));
        QCOMPARE(app.valueKind("count"), int(CRegistryKey::KindString));

        // Written to the hive's file.
        QFile file(registryFilePath(RegistryHive::CurrentUser));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("exclude=^(main)$"));
    }

    // Roots 4, 7 and 8 cannot be opened. Roots 0, 2, 3 and 5 write to the machine hive, and 1, 6
    // and 99 to the user hive.
    void roots_data()
    {
        QTest::addColumn<int>("root");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("machine");
        QTest::newRow("HKLM 0") << 0 << true << true;
        QTest::newRow("HKCU 1") << 1 << true << false;
        QTest::newRow("HKCC 2") << 2 << true << true;
        QTest::newRow("HKCR 3") << 3 << true << true;
        QTest::newRow("HKU 4") << 4 << false << false;
        QTest::newRow("HKLM 5") << 5 << true << true;
        QTest::newRow("other 6") << 6 << true << false;
        QTest::newRow("HKDD 7") << 7 << false << false;
        QTest::newRow("HKDD 8") << 8 << false << false;
        QTest::newRow("other 99") << 99 << true << false;
    }
    void roots()
    {
        QFETCH(int, root);
        QFETCH(bool, available);
        QFETCH(bool, machine);
        CRegistryKey key = CRegistryKey::create(root, "Probe", CRegistryKey::AllAccess);
        QCOMPARE(key.isOpen(), available);
        if (!available)
            return;
        QVERIFY(key.writeString("v", "x"));
        QVERIFY(key.flush());
        QFile file(registryFilePath(machine ? RegistryHive::LocalMachine : RegistryHive::CurrentUser));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // After the flush, the written key name shows up in the chosen hive's file.
        QVERIFY(file.readAll().contains("Probe"));
    }

    void classesRootIsMachineSoftwareClasses()
    {
        // A key created under ClassesRoot is the same key as SOFTWARE\Classes under the machine
        // root.
        QVERIFY(CRegistryKey::create(CRegistryKey::ClassesRoot, ".cv740", CRegistryKey::AllAccess)
                        .writeString("type", "dump"));
        QCOMPARE(CRegistryKey::readStringValue(HKLM, "SOFTWARE\\Classes\\.cv740", "type"), QString("dump"));
    }

    void enumeration()
    {
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Enum", CRegistryKey::AllAccess);
        QVERIFY(CRegistryKey::create(HKCU, "SOFTWARE\\Enum\\beta", CRegistryKey::AllAccess).isOpen());
        QVERIFY(CRegistryKey::create(HKCU, "SOFTWARE\\Enum\\Alpha", CRegistryKey::AllAccess).isOpen());
        QVERIFY(key.writeString("b", "two"));
        QVERIFY(key.writeDWORD("A", 1u));
        // Index 0 is Alpha and 1 is beta, though beta was created first, so enumeration does not
        // follow creation order; values likewise list A before b.
        QCOMPARE(key.subKeyCount(), 2);
        QCOMPARE(key.valueCount(), 2); // the hidden marker is not counted
        QString name;
        QVERIFY(key.subKeyName(0, name));
        QCOMPARE(name, QString("Alpha"));
        QVERIFY(key.subKeyName(1, name));
        QCOMPARE(name, QString("beta"));
        QVERIFY(!key.subKeyName(2, name));
        // Indices outside the range, including -1, return false.
        QVERIFY(!key.subKeyName(-1, name));

        QString text;
        QVERIFY(key.stringValueAt(1, name, text));
        QCOMPARE(name, QString("b"));
        QCOMPARE(text, QString("two"));
        QVERIFY(!key.stringValueAt(2, name, text));
    }

    // The caller's array gives the room; size receives the full size.
    void valueAtCopiesWhatFits_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("copied");
        // hello takes 6 bytes with its NUL. With no room the call fails, a smaller array gets the
        // first bytes, and the rest of a larger array is zeroed.
        QTest::newRow("no room") << 0 << false << QByteArray();
        QTest::newRow("smaller") << 3 << true << QByteArray("hel", 3);
        QTest::newRow("exact") << 6 << true << QByteArray("hello\0", 6);
        QTest::newRow("larger") << 8 << true << QByteArray("hello\0\0\0", 8);
    }
    void valueAtCopiesWhatFits()
    {
        QFETCH(int, room);
        QFETCH(bool, result);
        QFETCH(QByteArray, copied);
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Raw", CRegistryKey::AllAccess);
        QVERIFY(key.writeString("s", "hello"));
        QByteArray data(room, 'x');
        QString name;
        // size starts at 99, so the check proves that valueAt wrote the full size of 6.
        unsigned size = 99;
        QCOMPARE(key.valueAt(0, name, data, size), result);
        QCOMPARE(data.size(), room);
        if (result) {
            QCOMPARE(name, QString("s"));
            QCOMPARE(size, 6u);
            QCOMPARE(data, copied);
        }
    }

    void readBinaryNeedsRoom()
    {
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Raw", CRegistryKey::AllAccess);
        QVERIFY(key.writeDouble("d", 1.0));
        char small[4];
        // The double needs 8 bytes: a 4-byte buffer fails with this debug message, and QTest fails
        // the slot if the message does not appear.
        QTest::ignoreMessage(QtDebugMsg, "Buffer to small to RegQueryValue!");
        QVERIFY(!key.readBinary("d", small, sizeof(small)));
        char room[8];
        QVERIFY(key.readBinary("d", room, sizeof(room)));
        QVERIFY(!key.readBinary("missing", room, sizeof(room)));
    }

    void conveniences()
    {
        // Writes need the key to exist: they open, they do not create.
        QVERIFY(!CRegistryKey::writeStringValue(HKLM, "SOFTWARE\\Conv", "s", "x"));
        QVERIFY(CRegistryKey::create(HKLM, "SOFTWARE\\Conv", CRegistryKey::AllAccess).isOpen());
        QVERIFY(CRegistryKey::writeStringValue(HKLM, "SOFTWARE\\Conv", "s", "x"));
        QVERIFY(CRegistryKey::writeNumberValue(HKLM, "SOFTWARE\\Conv", "n", 42));
        QVERIFY(CRegistryKey::writeStringListValue(HKLM, "SOFTWARE\\Conv", "l", {"p", "q"}));
        QCOMPARE(CRegistryKey::readStringValue(HKLM, "SOFTWARE\\Conv", "s", "d"), QString("x"));
        // readNumberValue returns an unsigned value, hence 42u.
        QCOMPARE(CRegistryKey::readNumberValue(HKLM, "SOFTWARE\\Conv", "n", 1), 42u);
        QCOMPARE(CRegistryKey::readStringListValue(HKLM, "SOFTWARE\\Conv", "l"), (QStringList{"p", "q"}));
        QCOMPARE(CRegistryKey::readStringValue(HKLM, "SOFTWARE\\Missing", "s", "d"), QString("d"));
    }

    // Reads open with read access only, so they work on a hive that cannot be written.
    void readsWorkOnReadOnlyHive()
    {
        if (geteuid() == 0)
            QSKIP("file permissions do not bind root");
        QVERIFY(CRegistryKey::create(HKLM, "SOFTWARE\\RO", CRegistryKey::AllAccess).writeString("s", "v"));
        QVERIFY(CRegistryKey::open(HKLM, "SOFTWARE\\RO", CRegistryKey::Read).isOpen());
        // The sync puts the value into the file before the file is made read-only for its owner.
        openRegistry(RegistryHive::LocalMachine)->sync();
        QFile file(registryFilePath(RegistryHive::LocalMachine));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        QCOMPARE(CRegistryKey::readStringValue(HKLM, "SOFTWARE\\RO", "s", "def"), QString("v"));
        // Opening with AllAccess and writing now fail, while the read above succeeded.
        QVERIFY(!CRegistryKey::open(HKLM, "SOFTWARE\\RO", CRegistryKey::AllAccess).isOpen());
        QVERIFY(!CRegistryKey::writeStringValue(HKLM, "SOFTWARE\\RO", "s", "w"));
        // Write permission comes back so that init can clear the hive for later slots.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    void handlesShareOneRecord()
    {
        CRegistryKey a = CRegistryKey::create(HKCU, "SOFTWARE\\Share", CRegistryKey::AllAccess);
        // Copy construction and assignment share a's record and raise its count. Leaving the scope
        // brings the count back to 1, and a write through a copy is seen through a.
        QCOMPARE(a.refCount(), 1);
        {
            CRegistryKey b(a);
            QCOMPARE(a.refCount(), 2);
            CRegistryKey c;
            c = b;
            QCOMPARE(a.refCount(), 3);
            QVERIFY(c.writeString("v", "1"));
        }
        QCOMPARE(a.refCount(), 1);
        QCOMPARE(a.readString("v"), QString("1"));

        // A handle without an open key is not shared: its copy is empty.
        CRegistryKey closed = CRegistryKey::open(HKCU, "SOFTWARE\\Nope", CRegistryKey::Read);
        CRegistryKey copy(closed);
        QVERIFY(!closed.isEmpty());
        QVERIFY(copy.isEmpty());

        // Copies made and dropped on several threads keep the count right.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Four threads each copy and release 2000 times. The count must end at 1, so no
            // increment or decrement may be lost between threads.
            threads.emplace_back([&a] {
                for (int i = 0; i < 2000; ++i) {
                    CRegistryKey local(a);
                    local.release();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(a.refCount(), 1);
        // Releasing the last holder leaves a empty.
        a.release();
        QVERIFY(a.isEmpty());
    }

    void badNamesAreRefused()
    {
        // Value writes refuse an empty name, a name with a slash and the hidden marker name; a key
        // path containing .root cannot be created.
        CRegistryKey key = CRegistryKey::create(HKCU, "SOFTWARE\\Bad", CRegistryKey::AllAccess);
        QVERIFY(!key.writeString("", "x"));
        QVERIFY(!key.writeString("a/b", "x"));
        QVERIFY(!key.writeString(CRegistryKey::hiddenValueName(), "x"));
        QVERIFY(!CRegistryKey::create(HKCU, "SOFTWARE\\.root\\x", CRegistryKey::AllAccess).isOpen());
    }
};

QTEST_GUILESS_MAIN(TestRegistryKey)
#include "tst_cregistrykey.moc"
