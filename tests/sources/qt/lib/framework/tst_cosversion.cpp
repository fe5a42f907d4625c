/*
 * Tests COSVersion and COSVersionInfo by feeding a version record through CV_OS_OVERRIDE, a
 * ';'-separated list of key=value pairs, and reading what the objects derive from it: name,
 * service pack, short name, product type, version numbers and which type keywords match. Table
 * rows run under both program variants, since setProgramVariant changes short names and keywords.
 * cleanup removes the override and restores the diagnostics variant after each test. The override,
 * os-release text and kernel release parsers are called directly. Without an override the objects
 * describe the running system, which runningLinux and badOverrideIsIgnored expect to be Linux.
 */
#include "platform/osversion/osversionrecord.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/framework/cosversioninfo.h"
#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/winkernel/cregistrykey.h"

#include <QtTest>

namespace {

// versionTables tries every keyword on every row. A keyword missing from a row's lists must not
// match, so this list also supplies the negative cases.
const QStringList kKeywords{"win",      "linux",    "win9x",  "win95",     "win98x",  "win98",   "win98se",
                            "winme",    "win2000",  "win2000+", "winxp",   "winxp+",  "winnt",   "winxpsp2+",
                            "win2003",  "winxp64",  "wow64",  "winvista",  "winvista+"};

} // namespace

class TestOSVersion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        qunsetenv("CV_OS_OVERRIDE");
        setProgramVariant(ProgramVariant::Diagnostics);
    }

    // Names and keywords of each version record, in both programs.
    void versionTables_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("osName");
        QTest::addColumn<QString>("servicePack");
        // In the rows, host service columns follow the diagnostics ones.
        QTest::addColumn<QString>("shortName");      // diagnostics program
        QTest::addColumn<QString>("hostShortName");  // host service
        QTest::addColumn<QStringList>("matches");    // diagnostics program
        QTest::addColumn<QStringList>("hostMatches"); // host service, in addition

        // The service pack text is kept exactly as given, including its leading blank.
        QTest::newRow("Win95") << QByteArray("platform=1;major=4;minor=0;build=950;sp= A")
                               << "Microsoft Windows 95" << " A" << "Win95" << "Win95"
                               << QStringList{"win", "win9x", "win95"} << QStringList{};
        // The same 4.0 record, with this build and sp " C", is reported as OSR2 with short name
        // Win95OSR2. It no longer matches "win95".
        QTest::newRow("Win95 OSR2") << QByteArray("platform=1;major=4;minor=0;build=0x04000457;sp= C")
                                    << "Microsoft Windows 95" << "OSR2" << "Win95OSR2" << "Win95OSR2"
                                    << QStringList{"win", "win9x"} << QStringList{};
        QTest::newRow("Win98") << QByteArray("platform=1;major=4;minor=10;build=1998;sp= ")
                               << "Microsoft Windows 98" << " " << "Win98" << "Win98"
                               << QStringList{"win", "win9x", "win98x", "win98"} << QStringList{};
        // With this build and sp " A ", the 4.10 record becomes "SE", matching win98se instead of
        // win98.
        QTest::newRow("Win98 SE") << QByteArray("platform=1;major=4;minor=10;build=0x040A08AE;sp= A ")
                                  << "Microsoft Windows 98" << "SE" << "Win98SE" << "Win98SE"
                                  << QStringList{"win", "win9x", "win98x", "win98se"} << QStringList{};
        QTest::newRow("WinME") << QByteArray("platform=1;major=4;minor=90;build=3000")
                               << "Microsoft Windows ME" << "" << "WinME" << "WinME"
                               << QStringList{"win", "win9x", "winme"} << QStringList{};
        // An unlisted 9x minor gets a generic "R4.3" name, no short name, and matches only "win".
        QTest::newRow("9x other") << QByteArray("platform=1;major=4;minor=3")
                                  << "Microsoft Windows R4.3" << "" << "" << "" << QStringList{"win"}
                                  << QStringList{};
        QTest::newRow("Win32s") << QByteArray("platform=0;major=3;minor=1") << "Windows 32s" << "" << "" << ""
                                << QStringList{"win"} << QStringList{};
        // An NT record keeps its service pack text, but 4.0 has no short name.
        QTest::newRow("NT4") << QByteArray("platform=2;major=4;minor=0;sp=Service Pack 6;spmajor=6")
                             << "Microsoft Windows NT R4.0" << "Service Pack 6" << "" << ""
                             << QStringList{"win", "winnt"} << QStringList{};
        QTest::newRow("Win2000") << QByteArray("platform=2;major=5;minor=0;build=2195;sp=Service Pack 4;spmajor=4")
                                 << "Microsoft Windows 2000" << "Service Pack 4" << "Win2000" << "Win2000"
                                 << QStringList{"win", "winnt", "win2000", "win2000+"} << QStringList{};
        QTest::newRow("WinXP SP1") << QByteArray("platform=2;major=5;minor=1;build=2600;sp=Service Pack 1;spmajor=1")
                                   << "Microsoft Windows XP" << "Service Pack 1" << "WinXP" << "WinXP"
                                   << QStringList{"win", "winnt", "win2000+", "winxp", "winxp+"} << QStringList{};
        QTest::newRow("WinXP SP2") << QByteArray("platform=2;major=5;minor=1;build=2600;sp=Service Pack 2;spmajor=2")
                                   << "Microsoft Windows XP" << "Service Pack 2" << "WinXP" << "WinXP"
                                   << QStringList{"win", "winnt", "win2000+", "winxp", "winxp+", "winxpsp2+"}
                                   << QStringList{};
        // 5.2 keeps the generic NT name, yet its short name is Win2003 and it matches winxp+ but
        // not winxp.
        QTest::newRow("Win2003") << QByteArray("platform=2;major=5;minor=2;build=3790")
                                 << "Microsoft Windows NT R5.2" << "" << "Win2003" << "Win2003"
                                 << QStringList{"win", "winnt", "win2000+", "winxp+", "win2003"} << QStringList{};
        // A service pack on 5.2 adds winxpsp2+, and wow64=1 in the next row adds winxp64 and
        // wow64.
        QTest::newRow("Win2003 SP1") << QByteArray("platform=2;major=5;minor=2;sp=Service Pack 1;spmajor=1")
                                     << "Microsoft Windows NT R5.2" << "Service Pack 1" << "Win2003" << "Win2003"
                                     << QStringList{"win", "winnt", "win2000+", "winxp+", "winxpsp2+", "win2003"}
                                     << QStringList{};
        QTest::newRow("XP x64 under WOW64") << QByteArray("platform=2;major=5;minor=2;spmajor=1;wow64=1")
                                            << "Microsoft Windows NT R5.2" << "" << "Win2003" << "Win2003"
                                            << QStringList{"win", "winnt", "win2000+", "winxp+", "winxpsp2+",
                                                           "win2003", "winxp64", "wow64"}
                                            << QStringList{};
        // Vista gets a short name and the vista keywords only in the host service variant. 6.1
        // gets only winvista+ there.
        QTest::newRow("Vista") << QByteArray("platform=2;major=6;minor=0;build=6000")
                               << "Microsoft Windows NT R6.0" << "" << "" << "WinVista"
                               << QStringList{"win", "winnt", "win2000+", "winxp+", "winxpsp2+"}
                               << QStringList{"winvista", "winvista+"};
        QTest::newRow("6.1") << QByteArray("platform=2;major=6;minor=1;build=7600")
                             << "Microsoft Windows NT R6.1" << "" << "" << ""
                             << QStringList{"win", "winnt", "win2000+", "winxp+", "winxpsp2+"}
                             << QStringList{"winvista+"};
        // A platform 1 record numbered 5.3 matches winxpsp2+, but it matches neither winnt nor
        // win9x.
        QTest::newRow("5.3 not tested for platform") << QByteArray("platform=1;major=5;minor=3")
                                                     << "Microsoft Windows R5.3" << "" << "" << ""
                                                     << QStringList{"win", "winxpsp2+"} << QStringList{};
        // With query=none the XP numbers are not used: the name is the same as for a platform 0
        // record.
        QTest::newRow("both queries fail") << QByteArray("platform=2;major=5;minor=1;query=none")
                                           << "Windows 32s" << "" << "" << "" << QStringList{"win"}
                                           << QStringList{};
        QTest::newRow("unknown platform") << QByteArray("platform=7;major=1") << "Unrecognizable" << "" << ""
                                          << "" << QStringList{"win"} << QStringList{};
        // Texts of a Linux record never make a Windows name, and its kernel
        // version is no Windows version.
        QTest::newRow("Linux") << QByteArray("platform=linux;major=6;minor=1;name=Tumbleweed SE OSR2;sp=OSR2 SE")
                               << "Tumbleweed SE OSR2" << "OSR2 SE" << "Linux" << "Linux"
                               << QStringList{"win", "linux"} << QStringList{};
    }
    // Each row is checked twice. The host service expects its own short name and the diagnostics
    // keywords plus hostMatches. Each keyword mismatch fails with the keyword, the variant and the
    // expected outcome.
    void versionTables()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, osName);
        QFETCH(QString, servicePack);
        QFETCH(QString, shortName);
        QFETCH(QString, hostShortName);
        QFETCH(QStringList, matches);
        QFETCH(QStringList, hostMatches);
        qputenv("CV_OS_OVERRIDE", record);
        for (ProgramVariant variant : {ProgramVariant::Diagnostics, ProgramVariant::HostService}) {
            setProgramVariant(variant);
            const bool host = variant == ProgramVariant::HostService;
            COSVersion os;
            QCOMPARE(os.osName(), osName);
            QCOMPARE(os.servicePack(), servicePack);
            QCOMPARE(os.shortName(), host ? hostShortName : shortName);
            for (const QString& keyword : kKeywords) {
                const bool expected = matches.contains(keyword) || (host && hostMatches.contains(keyword));
                if (os.matchesType(keyword) != expected)
                    QFAIL(qPrintable(QString("keyword %1 (%2): expected %3").arg(keyword,
                                                                                 host ? "host" : "diagnostics",
                                                                                 expected ? "match" : "no match")));
            }
        }
    }

    // Keywords match in any case but must be spelled exactly. A blank before '+', the name of an
    // unlisted variant, the empty string and "common" never match. The record is XP with spmajor
    // 2.
    void keywordSpelling_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("match");
        QTest::newRow("capitals") << "WinXP+" << true;
        QTest::newRow("all capitals") << "WINNT" << true;
        QTest::newRow("blank before plus") << "winxp +" << false;
        QTest::newRow("no OSR2 keyword") << "win95osr2" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("common is no keyword") << "common" << false;
    }
    void keywordSpelling()
    {
        QFETCH(QString, keyword);
        QFETCH(bool, match);
        qputenv("CV_OS_OVERRIDE", "platform=2;major=5;minor=1;spmajor=2");
        COSVersion os;
        QCOMPARE(os.matchesType(keyword), match);
    }

    // Under platform 1 the build field is expected as 2222, while under platform 2 the same field
    // comes back whole. versionText is "major.minor" and versionString adds the build. The static
    // isWin9xSystem reads the same override.
    void numbers()
    {
        qputenv("CV_OS_OVERRIDE", "platform=1;major=4;minor=10;build=0x040A08AE");
        COSVersionInfo win98;
        QCOMPARE(win98.buildNumber(), 2222u);
        QCOMPARE(win98.versionText(), QString("4.10"));
        QCOMPARE(win98.versionString(), QString("4.10.2222"));
        QVERIFY(win98.is98());
        QVERIFY(win98.isWin9xPlatform());
        QVERIFY(COSVersionInfo::isWin9xSystem());
        qputenv("CV_OS_OVERRIDE", "platform=2;major=5;minor=1;build=0x040A08AE");
        COSVersionInfo nt;
        QCOMPARE(nt.buildNumber(), 0x040A08AEu);
        QVERIFY(!COSVersionInfo::isWin9xSystem());
        qputenv("CV_OS_OVERRIDE", "platform=2;major=3;minor=51");
        QVERIFY(COSVersionInfo().isNT3());
        qputenv("CV_OS_OVERRIDE", "platform=2;major=4");
        QVERIFY(COSVersionInfo().isNT4());
    }

    // With the extended query working, the product text comes from product and suite, and
    // product=2 gives none. With only the basic query it stays empty even if the registry holds
    // WINNT. With no record, the registry's ProductType picks " Workstation " or " Server ",
    // blanks included. Any other stored value, or none, gives an empty text.
    void productType_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("registry"); // ProductType below ...\ProductOptions, or empty
        QTest::addColumn<QString>("product");
        QTest::newRow("professional") << QByteArray("product=1") << "" << "Professional";
        QTest::newRow("home") << QByteArray("product=1;suite=0x0200") << "" << "Home";
        QTest::newRow("datacenter") << QByteArray("product=3;suite=0x0082") << "" << "DataCenter Server";
        QTest::newRow("advanced") << QByteArray("product=3;suite=0x0002") << "" << "Advanced Server";
        QTest::newRow("server") << QByteArray("product=3") << "" << "Server";
        QTest::newRow("domain controller") << QByteArray("product=2") << "" << "";
        QTest::newRow("basic record only") << QByteArray("product=1;query=basic") << "WINNT" << "";
        QTest::newRow("no record, WINNT") << QByteArray("query=none") << "WINNT" << " Workstation ";
        QTest::newRow("no record, SERVERNT") << QByteArray("query=none") << "SERVERNT" << " Server ";
        QTest::newRow("no record, other") << QByteArray("query=none") << "LANMANNT" << "";
        QTest::newRow("no record, nothing stored") << QByteArray("query=none") << "" << "";
    }
    void productType()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, registry);
        QFETCH(QString, product);
        // The key is deleted first so that a value written for an earlier row cannot reach this
        // one. It is written only when the row names a value.
        const char* key = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
        CRegistryKey::deleteKey(CRegistryKey::LocalMachine, key);
        if (!registry.isEmpty())
            QVERIFY(CRegistryKey::create(CRegistryKey::LocalMachine, key, CRegistryKey::AllAccess)
                            .writeString("ProductType", registry));
        // The row's fields are appended to a fixed 5.1 NT record, so rows state only product,
        // suite and query.
        qputenv("CV_OS_OVERRIDE", "platform=2;major=5;minor=1;" + record);
        COSVersion os;
        QCOMPARE(os.productType(), product);
    }

    // With no override the running system is used and reported as Linux, with the Linux platform
    // id. Only "linux" among the keywords checked here matches, and the service pack is empty.
    void runningLinux()
    {
        qunsetenv("CV_OS_OVERRIDE");
        COSVersion os;
        QVERIFY(os.isLinux());
        QCOMPARE(os.shortName(), QString("Linux"));
        QVERIFY(!os.osName().isEmpty());
        QVERIFY(os.matchesType("linux"));
        QVERIFY(!os.matchesType("winxpsp2+"));
        QVERIFY(!os.matchesType("winnt"));
        QVERIFY(!os.isWinXPSP2OrLater());
        QCOMPARE(os.servicePack(), QString());
        QCOMPARE(os.info().platformId(), unsigned(COSVersionInfo::Linux));
    }

    void badOverrideIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("unknown key") << QByteArray("platform=2;colour=blue");
        QTest::newRow("bad number") << QByteArray("platform=2;major=five");
        QTest::newRow("no equals") << QByteArray("platform=2;major");
        QTest::newRow("bad query") << QByteArray("query=maybe");
        QTest::newRow("out of range") << QByteArray("spmajor=70000");
    }
    // Each record must fail parseOsOverride with an error text. COSVersion then drops the whole
    // override, valid pairs included, and describes the running system.
    void badOverrideIsIgnored()
    {
        QFETCH(QByteArray, record);
        OsVersionRecord r;
        int failing = 0;
        QString error;
        QVERIFY(!parseOsOverride(QString::fromUtf8(record), &r, &failing, &error));
        QVERIFY(!error.isEmpty());
        qputenv("CV_OS_OVERRIDE", record);
        COSVersion os; // the running system's record instead
        QVERIFY(os.isLinux());
    }

    // PRETTY_NAME wins, with double or single quotes removed and backslash escapes resolved.
    // Without it, NAME and VERSION are joined by a blank, or NAME is used alone. Comment lines are
    // skipped, and text with no usable entry gives an empty name.
    void osReleaseNames_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::newRow("pretty name") << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
                                     << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='Arch Linux'\n") << "Arch Linux";
        QTest::newRow("escapes") << QByteArray("PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"\n") << "A \"quoted\" $name";
        QTest::newRow("name and version") << QByteArray("# c\nNAME=Fedora\nVERSION=\"39 (Workstation)\"\n")
                                          << "Fedora 39 (Workstation)";
        QTest::newRow("name only") << QByteArray("NAME=Alpine") << "Alpine";
        QTest::newRow("nothing") << QByteArray("garbage\n=\n") << "";
    }
    void osReleaseNames()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QCOMPARE(osReleaseName(content), name);
    }

    // The first three dot-separated numbers are taken. A missing part is 0, a fourth part is
    // ignored and a non-digit suffix ends a part ("6.9-rc1" gives 6, 9, 0). Junk or empty text
    // gives zeros.
    void kernelRelease_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<uint>("patch");
        QTest::newRow("debian") << QByteArray("6.1.0-18-amd64") << 6u << 1u << 0u;
        QTest::newRow("two parts") << QByteArray("5.15") << 5u << 15u << 0u;
        QTest::newRow("four parts") << QByteArray("4.19.128.7") << 4u << 19u << 128u;
        QTest::newRow("rc") << QByteArray("6.9-rc1") << 6u << 9u << 0u;
        QTest::newRow("junk") << QByteArray("abc") << 0u << 0u << 0u;
        QTest::newRow("empty") << QByteArray() << 0u << 0u << 0u;
    }
    void kernelRelease()
    {
        QFETCH(QByteArray, release);
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(uint, patch);
        // The outputs start at 9, so each row proves that all three are written, even for junk or
        // empty input.
        quint32 a = 9, b = 9, c = 9;
        parseKernelRelease(release, &a, &b, &c);
        QCOMPARE(a, major);
        QCOMPARE(b, minor);
        QCOMPARE(c, patch);
    }
};

QTEST_GUILESS_MAIN(TestOSVersion)
#include "tst_cosversion.moc"
