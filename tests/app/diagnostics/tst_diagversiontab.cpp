// The Version page: the tree from the configuration, the host OS name that
// decides which systems apply, file versions asked from the host service and
// read locally.

#include "app/diagnostics/cversionlistitem.h"
#include "app/diagnostics/cversiontab.h"
#include "sources/qt/lib/framework/cappconfig.h"
#include "sources/qt/lib/framework/cosversion.h"
#include "sources/qt/lib/io/cmoduleversion.h"
#include "tests/app/diagnostics/cfakepagehost.h"
#include "tests/app/diagnostics/diagtestutil.h"

#include <QApplication>
#include <QDomDocument>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace itemtest;

namespace {

// Drives a version tab through a fake page host and checks both the tree it builds and the
// requests it sends. Each Page writes a VersionTab fragment into a temporary configuration, opens
// it and builds the tab. Tests then feed host-OS replies (reqtype 13, reqid 1) and file-version
// replies (13, 2) through the fake host. The tab rebuilds only when init runs again in the
// connected state, and the OS name in the reply decides which system sections beyond common
// appear. The expected rows show winxp applying to WinXP and Win9 applying to Win95 and Win98SE,
// while the section typed "(" never appears in any expected tree.
const char* const kVersionConfig =
    "<system type=\"common\">"
    "  <group name=\"Common files\">"
    "    <file name=\"%APP%\\cv740srv.exe\"/>"
    "    <file name=\"/never/shown/under/common\" local=\"yes\"/>"
    "  </group>"
    "</system>"
    "<system type=\"winxp\">"
    "  <group name=\"Drivers\">"
    "    <file name=\"%WINDIR%\\system32\\drivers\\cv740.sys\" local=\"no\"/>"
    "  </group>"
    "</system>"
    "<system type=\"Win9\">"
    "  <group name=\"Drivers\">"
    "    <file name=\"%WINDIR%\\system\\cv740.vxd\"/>"
    "    <file name=\"ignored\" local=\"maybe\"/>"
    "  </group>"
    "</system>"
    "<system type=\"(\">"
    "  <group name=\"Broken\"/>"
    "</system>";

// Translates from a fixed table ("context|source" -> text) while it lives.
class CTableTranslator : public QTranslator
{
public:
    // Installing in the constructor and removing in the destructor limit the translation to this
    // object's lifetime, so a translator on a test's stack affects only that test.
    explicit CTableTranslator(const QHash<QString, QString>& table) : m_table(table)
    {
        QCoreApplication::installTranslator(this);
    }
    ~CTableTranslator() override { QCoreApplication::removeTranslator(this); }
    // The base QTranslator reports itself empty when no file is loaded; this one holds its
    // translations in the table instead.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        // The key joins context and source with a bar, for example "QApplication|Drivers". A
        // missing key yields a null string, which Qt treats as no translation, so the source text
        // is kept.
        return m_table.value(QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(source));
    }

private:
    QHash<QString, QString> m_table;
};

// Members are destroyed in reverse order, so the tab goes first, before the list, host and
// configuration it points to.
struct Page
{
    QTemporaryDir dir;
    CAppConfig config;
    CFakePageHost host;
    QTreeWidget list;
    std::unique_ptr<CVersionTab> tab;

    explicit Page(const QString& xml, int state = CDiagPageHost::STATE_NOT_CONNECTED)
    {
        // Column 0 holds the name and column 1 the version; the tests read versions from text(1).
        list.setColumnCount(2);
        const QString file = dir.filePath(QStringLiteral("diagnostics.xml"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            // Test data is only the inner fragment, so it is wrapped here in the configuration and
            // VersionTab elements the tab reads.
            out.write(("<configuration><VersionTab>" + xml + "</VersionTab></configuration>").toUtf8());
            out.close();
        }
        config.open(file, QString());
        host.config = &config;
        host.state = state;
        // The tab is built in the state given to the constructor, which by default is not
        // connected, so init sends nothing yet.
        tab.reset(new CVersionTab(&host, &list));
        tab->init();
    }

    // The connection is made: the main window calls init again.
    void connect(const QString& osName)
    {
        // Setting the state before init is what makes init send the OS request. The reply body is
        // a zero-padded 25-byte field: "WinXP" fills 5 bytes and leaves 20 zeros.
        host.state = CDiagPageHost::STATE_CONNECTED;
        tab->init();
        QByteArray body(25, '\0');
        body.replace(0, osName.size(), osName.toLatin1());
        // The reply carries the same reqtype and reqid as the request and the page's sender id
        // 128.
        host.deliver(13, 1, 128, body);
    }

    // Collects the paths of file requests (reqid 2) in the order they were sent, each read as text
    // up to its first zero byte.
    QStringList askedPaths() const
    {
        QStringList out;
        for (const CFakePageHost::Sent& s : host.sent) {
            if (s.reqtype == 13 && s.reqid == 2)
                out << QString::fromLatin1(s.body.constData());   // up to the zero
        }
        return out;
    }

    void version(const QString& path, const QString& version, quint8 senderid = 128)
    {
        // The reply is 178 bytes: the path sits in a 128-byte field at 0 and the version in the
        // remaining 50 bytes from offset 128.
        QByteArray body(178, '\0');
        body.replace(0, path.size(), path.toLatin1());
        body.replace(128, version.size(), version.toLatin1());
        host.deliver(13, 2, senderid, body);
    }
};

} // namespace

class TestVersionTab : public QObject
{
    Q_OBJECT

private slots:
    // Right after construction, only groups of the common section can appear.
    void startUpShowsCommonGroupsOnly()
    {
        Page page(QString::fromLatin1(kVersionConfig));
        CVersionListItem* root = page.tab->rootItem();
        QCOMPARE(root->text(0), QStringLiteral("Corvane 740"));
        QCOMPARE(root->itemKey(), QStringLiteral("root"));
        // Not connected: no remote file is asked, and a group met under
        // "common" never shows local files.
        QCOMPARE(subtree(root), QStringList{ "0:Common files=" });
        QCOMPARE(static_cast<CVersionListItem*>(root->child(0))->itemKey(), QStringLiteral("common"));
        QVERIFY(page.host.sent.isEmpty());
    }

    // Connecting sends exactly one request, with an empty body, and leaves the tree as it was.
    void connectingAsksTheHostOs()
    {
        Page page(QString::fromLatin1(kVersionConfig));
        page.host.state = CDiagPageHost::STATE_CONNECTED;
        page.tab->init();
        QCOMPARE(page.host.sent.size(), 1);
        const CFakePageHost::Sent& sent = page.host.sent.first();
        QCOMPARE(int(sent.control), 0x50);
        QCOMPARE(int(sent.reqtype), 13);
        QCOMPARE(int(sent.reqid), 1);
        QCOMPARE(int(sent.senderid), 128);
        QVERIFY(sent.body.isEmpty());
        // Connecting does not rebuild by itself.
        QCOMPARE(page.tab->rootItem()->childCount(), 1);
    }

    // Each row gives the OS name, the expected tree as depth:text=version lines, and the paths
    // that should be asked, in order.
    void hostOsChoosesSystems_data()
    {
        QTest::addColumn<QString>("osName");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("asked");
        const QString app = QStringLiteral("%APP%\\cv740srv.exe");
        const QString sys = QStringLiteral("%WINDIR%\\system32\\drivers\\cv740.sys");
        const QString vxd = QStringLiteral("%WINDIR%\\system\\cv740.vxd");
        QTest::newRow("WinXP") << "WinXP"
                               << QStringList{ "0:Common files=", "1:" + app + "=", "0:Drivers=", "1:" + sys + "=" }
                               << QStringList{ app, sys };
        QTest::newRow("Win98SE") << "Win98SE"
                                 << QStringList{ "0:Common files=", "1:" + app + "=", "0:Drivers=", "1:" + vxd + "=" }
                                 << QStringList{ app, vxd };
        QTest::newRow("Win95") << "Win95"
                               << QStringList{ "0:Common files=", "1:" + app + "=", "0:Drivers=", "1:" + vxd + "=" }
                               << QStringList{ app, vxd };
        QTest::newRow("Win2000") << "Win2000" << QStringList{ "0:Common files=", "1:" + app + "=" }
                                 << QStringList{ app };
        // Both systems apply: one Drivers row, keyed by the first.
        QTest::newRow("both") << "WinXP Win98"
                              << QStringList{ "0:Common files=", "1:" + app + "=", "0:Drivers=", "1:" + sys + "=",
                                              "1:" + vxd + "=" }
                              << QStringList{ app, sys, vxd };
    }

    void hostOsChoosesSystems()
    {
        QFETCH(QString, osName);
        QFETCH(QStringList, tree);
        QFETCH(QStringList, asked);
        Page page(QString::fromLatin1(kVersionConfig));
        page.connect(osName);
        QCOMPARE(page.tab->hostOsName(), osName);
        QCOMPARE(subtree(page.tab->rootItem()), tree);
        QCOMPARE(page.askedPaths(), asked);

        // Every request carries sender id 128. A file request's body is a 128-byte field: for the
        // 18-character app path, the zero is at 18 and the other 110 bytes are zeros too.
        for (const CFakePageHost::Sent& s : qAsConst(page.host.sent)) {
            QCOMPARE(int(s.senderid), 128);
            if (s.reqid != 2)
                continue;
            QVERIFY(s.packet);
            QCOMPARE(s.body.size(), 128);
            const int path = s.body.indexOf('\0');
            QVERIFY(path > 0);
            QCOMPARE(s.body.mid(path), QByteArray(128 - path, '\0'));
        }
        // When two sections share a group name, the single row keeps the key of the first section
        // that added it.
        if (QByteArray(QTest::currentDataTag()) == "both") {
            auto* drivers = static_cast<CVersionListItem*>(page.tab->rootItem()->child(1));
            QCOMPARE(drivers->itemKey(), QStringLiteral("winxp"));
        }
        // The file rows are keyed by the file name without directory.
        auto* file = static_cast<CVersionListItem*>(page.tab->rootItem()->child(0)->child(0));
        QCOMPARE(file->itemKey(), QStringLiteral("cv740srv.exe"));
    }

    // The host OS name is a 25-byte text field: a reply without a NUL in it
    // gives the first 25 bytes, whatever follows.
    void hostOsNameStopsAtItsField()
    {
        Page page(QString::fromLatin1(kVersionConfig));
        page.host.state = CDiagPageHost::STATE_CONNECTED;
        page.tab->init();
        // The 25 'A' bytes fill the whole field, so the "WinXP" after it is never read; no Drivers
        // group appears, and only the common file is asked.
        const QByteArray name(25, 'A');
        page.host.deliver(13, 1, 128, name + "WinXP" + QByteArray(10, '\0'));
        QCOMPARE(page.tab->hostOsName(), QString::fromLatin1(name));
        QVERIFY(!page.tab->findItem(page.tab->rootItem(), QStringLiteral("Drivers")));
        QCOMPARE(page.askedPaths(), QStringList{ QStringLiteral("%APP%\\cv740srv.exe") });
    }

    // Group rows show their translated names; rebuilding on every connection
    // reuses them instead of adding a second row.
    void translatedGroupsAreReused()
    {
        // Group names are looked up under the QApplication context; a test without this translator
        // sees the untranslated names.
        CTableTranslator translator({ { QStringLiteral("QApplication|Common files"), QStringLiteral("Gemeinsam") },
                                      { QStringLiteral("QApplication|Drivers"), QStringLiteral("Treiber") } });
        Page page(QString::fromLatin1(kVersionConfig));
        const QString app = QStringLiteral("%APP%\\cv740srv.exe");
        const QString sys = QStringLiteral("%WINDIR%\\system32\\drivers\\cv740.sys");
        const QStringList tree{ "0:Gemeinsam=", "1:" + app + "=", "0:Treiber=", "1:" + sys + "=" };
        page.connect(QStringLiteral("WinXP"));
        QCOMPARE(subtree(page.tab->rootItem()), tree);
        // Repeating the connection must give the same tree, not a second Gemeinsam or Treiber row.
        page.connect(QStringLiteral("WinXP"));
        QCOMPARE(subtree(page.tab->rootItem()), tree);
        QCOMPARE(static_cast<CVersionListItem*>(page.tab->rootItem()->child(0))->itemKey(), QStringLiteral("common"));
    }

    void versionReplies()
    {
        Page page(QString::fromLatin1(kVersionConfig));
        page.connect(QStringLiteral("WinXP"));
        const QString app = QStringLiteral("%APP%\\cv740srv.exe");
        const QString sys = QStringLiteral("%WINDIR%\\system32\\drivers\\cv740.sys");

        // The first reply sets the app row. "not available" removes the sys row, so Drivers is
        // left empty. The unknown path matches no row, and sender 5 is ignored, so the app row
        // keeps 1.0.0.1.
        page.version(app, QStringLiteral("1.0.0.1"));
        page.version(sys, QStringLiteral("not available"));
        page.version(QStringLiteral("unknown.dll"), QStringLiteral("9.9.9.9"));
        page.version(app, QStringLiteral("7.7.7.7"), 5);   // not the page's sender id
        QCOMPARE(subtree(page.tab->rootItem()),
                 QStringList({ "0:Common files=", "1:" + app + "=1.0.0.1", "0:Drivers=" }));

        // A hostile reply cannot remove the root row.
        page.version(QStringLiteral("root"), QStringLiteral("not available"));
        page.version(QStringLiteral("Corvane 740"), QStringLiteral("not available"));
        // Replies naming the root by key or by text leave the one top-level row and both groups in
        // place.
        QCOMPARE(page.list.topLevelItemCount(), 1);
        QCOMPARE(page.tab->rootItem()->childCount(), 2);

        // A second connection asks again, reuses the rows and overwrites the version.
        page.host.sent.clear();
        // A new connection asks for both paths again, brings back the removed sys row and lets new
        // versions overwrite the old ones.
        page.connect(QStringLiteral("WinXP"));
        QCOMPARE(page.askedPaths(), QStringList({ app, sys }));
        page.version(app, QStringLiteral("1.0.0.2"));
        page.version(sys, QStringLiteral("5.1.0.0"));
        QCOMPARE(subtree(page.tab->rootItem()),
                 QStringList({ "0:Common files=", "1:" + app + "=1.0.0.2", "0:Drivers=", "1:" + sys + "=5.1.0.0" }));
    }

    void longPathsAreNotAsked()
    {
        // Three characters plus 124 make 127, which fits the 128-byte field with its terminating
        // zero. One more character leaves no room, so that path is shown but never asked.
        const QString fits = QStringLiteral("C:\\") + QString(124, QLatin1Char('a'));   // 127 characters
        const QString tooLong = fits + QLatin1Char('b');                               // 128 characters
        Page page(QStringLiteral("<system type=\"common\"><group name=\"G\"><file name=\"%1\"/><file name=\"%2\"/>"
                                 "</group></system>")
                      .arg(fits, tooLong));
        page.connect(QStringLiteral("WinXP"));
        QCOMPARE(page.askedPaths(), QStringList{ fits });
        QCOMPARE(page.tab->rootItem()->child(0)->childCount(), 2);
    }

    void localFilesUnderTheLocalSystem()
    {
        // Using the running system's own short name as the section type makes the section apply
        // both locally and to the host.
        const QString localName = COSVersion().shortName();
        if (localName.isEmpty())
            QSKIP("the running system has no short name");
        const QString path = QCoreApplication::applicationFilePath();
        Page page(QStringLiteral("<system type=\"%1\"><group name=\"Local\"><file name=\"%2\" local=\"yes\"/>"
                                 "</group></system>")
                      .arg(localName, path));
        // Before any connection the host OS name is empty, so even this section is left out, and
        // the configuration has no common section.
        QCOMPARE(page.tab->rootItem()->childCount(), 0);   // the host OS name is still empty

        page.connect(localName);
        CVersionListItem* group = page.tab->findItem(page.tab->rootItem(), QStringLiteral("Local"));
        QVERIFY(group);
        // A group's key is the type of the section that added it.
        QCOMPARE(group->itemKey(), localName);
        // Local rows take their version from the file on this machine, read through
        // CModuleVersion, and produce no request to the host.
        QCOMPARE(rows(group), QStringList{ path + QLatin1Char('=') + CModuleVersion().versionText(path) });
        QVERIFY(page.askedPaths().isEmpty());

        // Rebuilding leaves an existing local row as it is.
        group->child(0)->setText(1, QStringLiteral("kept"));
        page.connect(localName);
        QCOMPARE(rows(group), QStringList{ path + QStringLiteral("=kept") });
    }

    // Every local file of the shipped configuration is a program of ours
    // beside this one (the build tree and an installation alike keep them in
    // one folder) and shows its version on the page.
    void shippedLocalFilesHaveVersions()
    {
        // DIAG_SAMPLE_CONFIG names the configuration file the build ships.
        QFile shipped(QStringLiteral(DIAG_SAMPLE_CONFIG));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QDomDocument document;
        QVERIFY(document.setContent(&shipped));
        const QDomElement versionTab = document.documentElement().firstChildElement(QStringLiteral("VersionTab"));
        QVERIFY(!versionTab.isNull());
        QStringList locals;
        // elementsByTagName searches the whole VersionTab subtree, so files in every system and
        // group are gathered.
        const QDomNodeList files = versionTab.elementsByTagName(QStringLiteral("file"));
        for (int i = 0; i < files.size(); ++i) {
            const QDomElement file = files.at(i).toElement();
            if (file.attribute(QStringLiteral("local")) == QLatin1String("yes"))
                locals << file.attribute(QStringLiteral("name"));
        }
        QVERIFY(!locals.isEmpty());

        QString inner;
        QTextStream stream(&inner);
        // The element is saved with its own tags, and the expression then strips the opening tag
        // and the closing tag with trailing whitespace, so Page can wrap the rest again.
        versionTab.save(stream, 0);
        inner.remove(QRegularExpression(QStringLiteral("^<VersionTab>|</VersionTab>\\s*$")));
        Page page(inner);
        // Connecting with the local short name makes the local sections apply.
        page.connect(COSVersion().shortName());
        for (const QString& name : locals) {
            // Every placeholder must be expanded, and the result must name an existing file that
            // CModuleVersion can load.
            const QString path = CVersionTab::localFilePath(name);
            QVERIFY2(!path.contains(QLatin1Char('%')), qPrintable(name + " -> " + path));
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(name + " -> " + path));
            QVERIFY2(CModuleVersion(path).isLoaded(), qPrintable(path));
            const CVersionListItem* row = page.tab->findItem(page.tab->rootItem(), name);
            QVERIFY2(row, qPrintable(name));
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                         .match(row->text(1))
                         .hasMatch(),
                     qPrintable(name + " = " + row->text(1)));
        }
        // %APP% of a local file is this program's folder, not a text left as it is.
        QCOMPARE(CVersionTab::localFilePath(QStringLiteral("%APP%/x")),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/x"));
    }

    // findItem matches either a row's key or its column-0 text, case-sensitively, searching from
    // the given row through the rows after it.
    void findItemByKeyOrText()
    {
        Page page(QString::fromLatin1(kVersionConfig));
        page.connect(QStringLiteral("WinXP"));
        CVersionListItem* root = page.tab->rootItem();
        QCOMPARE(page.tab->findItem(root, QStringLiteral("root")), root);
        QCOMPARE(page.tab->findItem(root, QStringLiteral("cv740.sys"))->text(0),
                 QStringLiteral("%WINDIR%\\system32\\drivers\\cv740.sys"));
        QCOMPARE(page.tab->findItem(root, QStringLiteral("Drivers"))->itemKey(), QStringLiteral("winxp"));
        QVERIFY(!page.tab->findItem(root, QStringLiteral("drivers")));
        // Searching from a later row does not look back.
        QVERIFY(!page.tab->findItem(root->child(1), QStringLiteral("Common files")));
    }
};

QTEST_MAIN(TestVersionTab)
#include "tst_diagversiontab.moc"
