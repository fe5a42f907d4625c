/*
 * Tests CSettings, which stores typed entries below a path built from a domain and a product, in
 * the same hive store that CRegistryKey reads and writes. init clears and syncs both the
 * current-user and local-machine hives before each test function, so no entry from one test is
 * visible to the next. The tests write through CSettings, call flush, then check the hive's
 * backing file and reads through CRegistryKey, and also the other way round. This shows that both
 * access paths agree on key paths, value types and list layout.
 */
#include "sources/qt/lib/framework/csettings.h"
#include "sources/qt/lib/kernel/settingsstore.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Both hives are cleared because a per-user path writes to the current user and a global
        // one to the local machine.
        for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
            auto s = openRegistry(hive);
            s->clear();
            s->sync();
        }
    }

    void path_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("group");
        // Leading and trailing slashes of the domain are dropped when the group is built, but
        // domain() returns the domain as it was given.
        QTest::newRow("diagnostics") << "/Corvane/Diagnostics/" << "diagnostics" << "Corvane/Diagnostics/diagnostics";
        QTest::newRow("plain") << "Corvane" << "tool" << "Corvane/tool";
        // With an empty domain the group is the product alone, with no leading slash.
        QTest::newRow("empty domain") << "" << "tool" << "tool";
    }
    void path()
    {
        QFETCH(QString, domain);
        QFETCH(QString, product);
        QFETCH(QString, group);
        CSettings s;
        s.setPath(domain, product, false);
        QCOMPARE(s.group(), group);
        QCOMPARE(s.domain(), domain);
        QCOMPARE(s.product(), product);
        // The third argument of setPath was false, so these settings are per user.
        QVERIFY(!s.isGlobal());
    }

    void typedEntries()
    {
        CSettings s;
        s.setPath("/Corvane/Diagnostics/", "diagnostics", false);
        QVERIFY(s.writeEntry("text", QString("hello")));
        // A C string literal reads back as text, the same as a QString.
        QVERIFY(s.writeEntry("chars", "abc"));
        QVERIFY(s.writeEntry("list", QStringList{"a", "b"}));
        QVERIFY(s.writeEntry("number", 42));
        QVERIFY(s.writeEntry("real", 2.5));
        QVERIFY(s.writeEntry("flag", true));
        QVERIFY(s.writeString("text2", "x"));
        QVERIFY(s.writeNumber("number2", -3));
        // flush writes the entries out to the hive file that is checked further down.
        s.flush();

        bool ok = false;
        QCOMPARE(s.readEntry("text", "def", &ok), QString("hello"));
        QVERIFY(ok);
        QCOMPARE(s.readEntry("chars"), QString("abc"));
        // A missing key returns the given default and clears ok; without a default the result is a
        // null string.
        QCOMPARE(s.readEntry("missing", "def", &ok), QString("def"));
        QVERIFY(!ok);
        QVERIFY(s.readEntry("missing").isNull());
        QCOMPARE(s.readListEntry("list"), (QStringList{"a", "b"}));
        QCOMPARE(s.readNumEntry("number", 0, &ok), 42);
        QVERIFY(ok);
        QCOMPARE(s.readNumEntry("number2"), -3);
        // Text that is not a number gives the default 9 with ok false, rather than 0.
        QCOMPARE(s.readNumEntry("text", 9, &ok), 9);
        QVERIFY(!ok);
        QCOMPARE(s.readNumEntry("missing", 9, &ok), 9);
        QVERIFY(!ok);
        QCOMPARE(s.readDoubleEntry("real", 0.0, &ok), 2.5);
        QVERIFY(ok);
        QCOMPARE(s.readBoolEntry("flag", false, &ok), true);
        QVERIFY(ok);
        // A text value that is not a boolean likewise gives the default and clears ok.
        QCOMPARE(s.readBoolEntry("text", true, &ok), true);
        QVERIFY(!ok);

        // Flushed to the user's hive, below the path.
        QFile file(registryFilePath(RegistryHive::CurrentUser));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The domain's first component becomes the section header, and the remaining components
        // and the product are joined to the key with backslashes.
        QVERIFY(content.contains("[Corvane]"));
        QVERIFY(content.contains("Diagnostics\\diagnostics\\text=hello"));
    }

    void globalSettingsAreMachineWide()
    {
        CSettings s;
        s.setPath("Corvane", "tool", true);
        QVERIFY(s.isGlobal());
        QVERIFY(s.writeEntry("where", QString("machine")));
        s.flush();
        QFile file(registryFilePath(RegistryHive::LocalMachine));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("where=machine"));
        // The same value reads through CRegistryKey under SOFTWARE followed by the domain and
        // product, joined with backslashes.
        QCOMPARE(CRegistryKey::readStringValue(CRegistryKey::LocalMachine, "SOFTWARE\\Corvane\\tool", "where"),
                 QString("machine"));
    }

    // The application's recovery entries as the framework writes and lists them.
    void entriesAndSubkeys()
    {
        CSettings s;
        s.setPath("/Corvane/Diagnostics/", "diagnostics", false);
        QVERIFY(s.writeEntry("reboot", QString("1")));
        // A leading slash on the key is ignored: this entry lands in the "recovery" sub-key and
        // reads back below as "recovery/step".
        QVERIFY(s.writeEntry("/recovery/step", QString("2")));
        QVERIFY(s.writeEntry("/recovery/file", QString("a.xml")));
        QVERIFY(s.writeEntry("/recovery/deeper/x", QString("y")));
        s.flush();
        // entryList names only direct values, in sorted order, and subkeyList names only direct
        // child keys, so "deeper/x" appears as the sub-key "deeper" and not as an entry.
        QCOMPARE(s.entryList("recovery"), (QStringList{"file", "step"}));
        QCOMPARE(s.subkeyList("recovery"), QStringList{"deeper"});
        QCOMPARE(s.readEntry("recovery/step"), QString("2"));
        // An empty name lists the top level of the path.
        QVERIFY(s.entryList("").contains("reboot"));
        QVERIFY(s.subkeyList("").contains("recovery"));
        QVERIFY(s.removeEntry("recovery/step"));
        // Removing an entry that is already gone returns false.
        QVERIFY(!s.removeEntry("recovery/step"));
        QCOMPARE(s.entryList("recovery"), QStringList{"file"});
    }

    // "exists" looks at the entry itself, not at entries below it.
    void exists_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("exists");
        QTest::newRow("entry") << "reboot" << true;
        QTest::newRow("entry with slash") << "/reboot" << true;
        QTest::newRow("entry in a sub-key") << "recovery/step" << true;
        // A sub-key that holds entries does not count as an entry itself.
        QTest::newRow("sub-key") << "recovery" << false;
        // "twin" exists only as a sub-key holding an entry also named "twin", so it does not count
        // as an entry.
        QTest::newRow("child named like its parent") << "twin" << false;
        QTest::newRow("missing") << "nothing" << false;
        // An empty key is not treated as an entry.
        QTest::newRow("empty") << "" << false;
    }
    void exists()
    {
        QFETCH(QString, key);
        QFETCH(bool, exists);
        CSettings s;
        s.setPath("Corvane", "exists", false);
        QVERIFY(s.writeEntry("reboot", QString("1")));
        QVERIFY(s.writeEntry("recovery/step", QString("2")));
        QVERIFY(s.writeEntry("twin/twin", QString("3")));
        QCOMPARE(s.exists(key), exists);
    }

    // One store with the registry: values written by one are read by the other.
    void sharedWithTheRegistry()
    {
        CSettings s;
        s.setPath("/Corvane/Diagnostics/", "diagnostics", false);
        QVERIFY(s.writeEntry("reboot", QString("pending")));
        s.flush();
        QCOMPARE(CRegistryKey::readStringValue(CRegistryKey::CurrentUser,
                                               "SOFTWARE\\Corvane\\Diagnostics\\diagnostics", "reboot"),
                 QString("pending"));

        CRegistryKey key = CRegistryKey::create(CRegistryKey::CurrentUser, "SOFTWARE\\Corvane\\Diagnostics\\diagnostics\\sub",
                                                CRegistryKey::AllAccess);
        QVERIFY(key.writeDWORD("count", 7u));
        QVERIFY(key.writeStringList("names", QStringList{"p", "q"}));
        // A DWORD written through the registry reads as a number and also as its decimal text.
        QCOMPARE(s.readNumEntry("sub/count"), 7);
        QCOMPARE(s.readEntry("sub/count"), QString("7"));
        // A string list written by CRegistryKey reads back unchanged through readListEntry, so
        // both sides agree on the list layout.
        QCOMPARE(s.readListEntry("sub/names"), (QStringList{"p", "q"}));
        // The registry's marker of empty keys is no entry.
        QVERIFY(CRegistryKey::create(CRegistryKey::CurrentUser, "SOFTWARE\\Corvane\\Diagnostics\\diagnostics\\empty",
                                     CRegistryKey::AllAccess).isOpen());
        // Creating the key alone is enough for it to exist, yet entryList on it is empty.
        QCOMPARE(s.entryList("empty"), QStringList());
        // The listing is sorted and holds only values, not sub-key names.
        QCOMPARE(s.entryList("sub"), (QStringList{"count", "names"}));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since no GUI is needed here.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_csettings.moc"
