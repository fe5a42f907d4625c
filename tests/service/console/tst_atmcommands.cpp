// The atm and atm phonebook groups over the system core's two tables, as a
// telnet client sees them: listings with their column widths, the rule that a
// phonebook entry serves one ATM interface at a time, every refusal message,
// and the tables built by the user profile's replay.

#include "servicerig.h"

#include "service/console/ccv740telnetconsole.h"
#include "service/console/csockettelnetserver.h"

#include <QtTest>

using consoletest::ServiceRig;

namespace {

// The reply whenever a command names an interface missing from the table. ifconfig adds its
// closing blank line after it.
const QByteArray NotFound = "ATM interface not found.\n";

// Returns -1 when there is no entry, so a missing entry fails a comparison with 0 or 1 instead of
// being dereferenced.
int useOf(CPropertyObject* entry)
{
    return entry ? entry->property("use").toInt() : -1;
}

} // namespace

// init() builds a new ServiceRig before each test and cleanup() destroys it, so each test works on
// a rig of its own.
class TestAtmCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void phonebookAddress_data();
    void phonebookAddress();
    void phonebookListing();
    void phonebookRefusals();
    void entryServesOneInterface();
    void changingDestinationReleasesFormerEntry();
    void ifconfig_data();
    void ifconfig();
    void ifconfigUnknownInterface();
    void interfaceListing();
    void attachAndDetach();
    void flushInterfaces();
    void userProfileBuildsTables();
    void withoutServiceNothingHappens_data();
    void withoutServiceNothingHappens();

private:
    // out() gives the reply without the prompt and with plain newlines. run() gives it as sent,
    // with CR LF and the trailing prompt, as the paired expectations below show.
    QByteArray out(const QByteArray& line) { return m_rig->output(line); }

    std::unique_ptr<ServiceRig> m_rig;
};

void TestAtmCommands::init()
{
    m_rig.reset(new ServiceRig);
    // A rig that is not ready fails the test here, before any command is sent.
    QVERIFY(m_rig->isReady());
}

void TestAtmCommands::cleanup()
{
    m_rig.reset();
}

void TestAtmCommands::phonebookAddress_data()
{
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<int>("vpi");
    QTest::addColumn<int>("vci");
    QTest::addColumn<QByteArray>("listed");

    // The address splits on '.', empty pieces are dropped, and the first two that remain are vpi
    // and vci. A non-number reads as 0: ".35" gives vpi 35, "x.35" gives 0.35, and no range is
    // checked.
    QTest::newRow("vpi.vci") << QByteArray("8.35") << 8 << 35 << QByteArray("8.35");
    QTest::newRow("vpi only") << QByteArray("8") << 8 << 0 << QByteArray("8.0");
    QTest::newRow("empty piece dropped") << QByteArray(".35") << 35 << 0 << QByteArray("35.0");
    QTest::newRow("empty middle piece") << QByteArray("8..35") << 8 << 35 << QByteArray("8.35");
    QTest::newRow("pieces after the second ignored")
        << QByteArray("0.38.7") << 0 << 38 << QByteArray("0.38");
    QTest::newRow("not a number") << QByteArray("x.35") << 0 << 35 << QByteArray("0.35");
    QTest::newRow("no range check") << QByteArray("4096.70000") << 4096 << 70000
                                    << QByteArray("4096.70000");
}

void TestAtmCommands::phonebookAddress()
{
    QFETCH(QByteArray, addr);
    QFETCH(int, vpi);
    QFETCH(int, vci);
    QFETCH(QByteArray, listed);

    // A successful add prints nothing, so only the prompt comes back.
    QCOMPARE(m_rig->run("atm phonebook add desc=isp addr=" + addr), QByteArray("=>"));
    CPropertyObject* entry = m_rig->service().phonebookFind("isp");
    QVERIFY(entry);
    QCOMPARE(entry->property("vpi").toInt(), vpi);
    QCOMPARE(entry->property("vci").toInt(), vci);
    // The name column is padded to 15, Use to 5 and the address to 10.
    QCOMPARE(out("atm phonebook list"), "name           Use  Address   \n"
                                        "isp            0    "
                                            + listed.leftJustified(10, ' ') + "\n\n");
}

void TestAtmCommands::phonebookListing()
{
    // An empty table prints its own line, with no header.
    QCOMPARE(m_rig->run("atm phonebook list"),
             QByteArray("No phonebook entries found\r\n\r\n=>"));

    // Listed by name; a name longer than its column is not cut.
    QCOMPARE(out("atm phonebook add desc=zeta addr=0.38"), QByteArray());
    QCOMPARE(out("atm phonebook add desc=a-very-long-entry-name addr=1.32"), QByteArray());
    QCOMPARE(out("atm phonebook add desc=alpha addr=8.35"), QByteArray());
    // Rows are sorted by name, not by the order they were added. A name of 15 or more characters
    // runs straight into the Use column.
    QCOMPARE(m_rig->run("atm phonebook list"),
             consoletest::crlf("name           Use  Address   \n"
                               "a-very-long-entry-name0    1.32      \n"
                               "alpha          0    8.35      \n"
                               "zeta           0    0.38      \n"
                               "\n=>"));

    // Relative lines inside the group reach the same commands.
    QCOMPARE(m_rig->run("atm phonebook"), QByteArray("[atm phonebook]=>"));
    QCOMPARE(m_rig->run("delete desc=zeta"), QByteArray("[atm phonebook]=>"));
    QVERIFY(!m_rig->service().phonebookFind("zeta"));
}

void TestAtmCommands::phonebookRefusals()
{
    QCOMPARE(out("atm phonebook add desc=isp addr=8.35"), QByteArray());
    // A second add of the name is refused and changes nothing.
    QCOMPARE(out("atm phonebook add desc=isp addr=0.100"), QByteArray("Failed to add entry\n"));
    QCOMPARE(m_rig->service().phonebookFind("isp")->property("vci").toInt(), 35);

    // An unknown name gets the same message as an entry that is still in use.
    QCOMPARE(out("atm phonebook delete desc=other"), QByteArray("Failed to delete entry\n"));

    // An entry in use stops the flush: nothing is removed.
    QCOMPARE(out("atm phonebook add desc=spare addr=0.38"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    // A successful ifconfig still prints a blank line.
    QCOMPARE(out("atm ifconfig intf=atm0 dest=isp"), QByteArray("\n"));
    QCOMPARE(out("atm phonebook flush"),
             QByteArray("Some phonebook entries are still in use. Entries that are in use "
                        "cannot be deleted.\n"));
    QVERIFY(m_rig->service().phonebookFind("spare"));

    // Removing the interface frees isp, so the next flush empties the table.
    QCOMPARE(out("atm ifdelete intf=atm0"), QByteArray());
    QCOMPARE(out("atm phonebook flush"), QByteArray());
    QVERIFY(m_rig->service().phonebookBegin() == m_rig->service().phonebookEnd());

    // The parameter parsing runs first.
    QCOMPARE(m_rig->run("atm phonebook add desc=x"),
             QByteArray("atm phonebook add desc=x ==>Missing parameter.\r\n=>"));
    // vpi is not a parameter of add, so the whole line is refused even though addr is given. The
    // refusal echoes the line before "==>".
    QCOMPARE(m_rig->run("atm phonebook add desc=x addr=1.2 vpi=1"),
             QByteArray("atm phonebook add desc=x addr=1.2 vpi=1 ==>Invalid parameter.\r\n=>"));
}

void TestAtmCommands::entryServesOneInterface()
{
    CCv740Service& s = m_rig->service();
    QCOMPARE(out("atm phonebook add desc=X addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=a"), QByteArray());
    QCOMPARE(out("atm ifadd intf=b"), QByteArray());

    // The entry's use goes from 0 to 1 once an interface takes it.
    QCOMPARE(out("atm ifconfig intf=a dest=X"), QByteArray("\n"));
    QCOMPARE(useOf(s.phonebookFind("X")), 1);
    // A second interface is refused with a warning and keeps "(none)".
    QCOMPARE(out("atm ifconfig intf=b dest=X"), QByteArray("Warning : Phonebook is in use.\n\n"));
    QCOMPARE(s.atmIfFind("b")->property("destination").toString(), QString("(none)"));
    // Given again to its own interface, the entry is in use all the same.
    QCOMPARE(out("atm ifconfig intf=a dest=X"), QByteArray("Warning : Phonebook is in use.\n\n"));
    QCOMPARE(s.atmIfFind("a")->property("destination").toString(), QString("X"));

    // Delete is refused while the entry's use is 1.
    QCOMPARE(out("atm phonebook delete desc=X"), QByteArray("Failed to delete entry\n"));
    // Deleting the interface brings the entry's use back to 0, which frees it for b.
    QCOMPARE(out("atm ifdelete intf=a"), QByteArray());
    QVERIFY(!s.atmIfFind("a"));
    QCOMPARE(useOf(s.phonebookFind("X")), 0);
    QCOMPARE(out("atm ifconfig intf=b dest=X"), QByteArray("\n"));
    QCOMPARE(out("atm ifdelete intf=b"), QByteArray());
    QCOMPARE(out("atm phonebook delete desc=X"), QByteArray());
    QVERIFY(!s.phonebookFind("X"));

    QCOMPARE(out("atm ifdelete intf=nothere"), NotFound);
}

void TestAtmCommands::changingDestinationReleasesFormerEntry()
{
    CCv740Service& s = m_rig->service();
    QCOMPARE(out("atm phonebook add desc=X addr=8.35"), QByteArray());
    QCOMPARE(out("atm phonebook add desc=Y addr=0.38"), QByteArray());
    QCOMPARE(out("atm ifadd intf=a"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=a dest=X"), QByteArray("\n"));
    // Switching a to Y drops X's use to 0 and raises Y's to 1.
    QCOMPARE(out("atm ifconfig intf=a dest=Y"), QByteArray("\n"));

    QCOMPARE(useOf(s.phonebookFind("X")), 0);
    QCOMPARE(useOf(s.phonebookFind("Y")), 1);
    // The former entry can go, or serve another interface.
    QCOMPARE(out("atm ifadd intf=b"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=b dest=X"), QByteArray("\n"));
    QCOMPARE(out("atm ifdelete intf=b"), QByteArray());
    QCOMPARE(out("atm phonebook delete desc=X"), QByteArray());
    // Y is still held by a.
    QCOMPARE(out("atm phonebook delete desc=Y"), QByteArray("Failed to delete entry\n"));
}

void TestAtmCommands::ifconfig_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("info");

    // A new interface has no destination, llc encapsulation and fcs disabled.
    const QByteArray fresh = "name           : atm0\n"
                             "destination    : (none)\n"
                             "encapsulation  : llc\n"
                             "fcs            : disabled\n";
    // An empty option list still succeeds and prints the blank line.
    QTest::newRow("nothing to change") << QByteArray("") << QByteArray("\n") << fresh;
    QTest::newRow("all three")
        << QByteArray("dest=pb1 encaps=vcmux fcs=enabled") << QByteArray("\n")
        << QByteArray("name           : atm0\n"
                      "destination    : pb1\n"
                      "encapsulation  : vcmux\n"
                      "fcs            : enabled\n");
    // Each option is checked on its own. A bad one prints its message and is skipped, while the
    // valid ones take effect, and the blank line follows all the messages.
    QTest::newRow("encapsulation is case-sensitive; fcs still applied")
        << QByteArray("encaps=LLC fcs=auto") << QByteArray("Encapsulation type invalid.\n\n")
        << QByteArray("name           : atm0\n"
                      "destination    : (none)\n"
                      "encapsulation  : llc\n"
                      "fcs            : auto\n");
    QTest::newRow("bad fcs; encapsulation still applied")
        << QByteArray("encaps=none fcs=on") << QByteArray("Fcs type invalid.\n\n")
        << QByteArray("name           : atm0\n"
                      "destination    : (none)\n"
                      "encapsulation  : none\n"
                      "fcs            : disabled\n");
    // Messages come out with dest first and fcs after.
    QTest::newRow("unknown phonebook entry; the rest applied")
        << QByteArray("dest=nothere encaps=vcmux fcs=sometimes")
        << QByteArray("Phonebook entry not found.\nFcs type invalid.\n\n")
        << QByteArray("name           : atm0\n"
                      "destination    : (none)\n"
                      "encapsulation  : vcmux\n"
                      "fcs            : disabled\n");
}

void TestAtmCommands::ifconfig()
{
    QFETCH(QByteArray, words);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, info);

    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    // A second ifadd of the same name is refused and the first interface stays.
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray("Failed to add entry\n"));
    QCOMPARE(out("atm ifconfig intf=atm0 " + words), expected);
    QCOMPARE(out("atm ifinfo intf=atm0"), info);
}

void TestAtmCommands::ifconfigUnknownInterface()
{
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    // For an unknown interface only the not-found line and the closing blank line appear. The
    // invalid encaps gets no message, and pb1's use stays 0.
    QCOMPARE(out("atm ifconfig intf=nothere dest=pb1 encaps=bogus"), NotFound + "\n");
    QCOMPARE(useOf(m_rig->service().phonebookFind("pb1")), 0);
    QCOMPARE(out("atm ifinfo intf=nothere"), NotFound);
    // intf is required, so dest alone is refused by the parameter parsing.
    QCOMPARE(m_rig->run("atm ifconfig dest=pb1"),
             QByteArray("atm ifconfig dest=pb1 ==>Missing parameter.\r\n=>"));
}

void TestAtmCommands::interfaceListing()
{
    QCOMPARE(m_rig->run("atm iflist"), QByteArray("No ATM interfaces found\r\n\r\n=>"));

    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm1"), QByteArray());
    // atm1 is added before atm0 but listed after it, because rows are sorted by name.
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=atm0 dest=pb1"), QByteArray("\n"));
    // After attach, the row still shows Use 0 and State "-".
    QCOMPARE(out("atm ifattach intf=atm0"), QByteArray());
    QCOMPARE(m_rig->run("atm iflist"),
             consoletest::crlf("name           Destination    Use  State          \n"
                               "atm0           pb1            0    -              \n"
                               "atm1           (none)         0    -              \n"
                               "\n=>"));
}

void TestAtmCommands::attachAndDetach()
{
    CCv740Service& s = m_rig->service();
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());

    // Attach needs a destination. Without one it is refused and attached stays 0.
    QCOMPARE(out("atm ifattach intf=atm0"), QByteArray("ATM interface has invalid destination.\n"));
    QCOMPARE(s.atmIfFind("atm0")->property("attached").toInt(), 0);
    QCOMPARE(out("atm ifattach intf=nothere"), NotFound);
    QCOMPARE(out("atm ifdetach intf=nothere"), NotFound);

    QCOMPARE(out("atm ifconfig intf=atm0 dest=pb1"), QByteArray("\n"));
    QCOMPARE(out("atm ifattach intf=atm0"), QByteArray());
    QCOMPARE(s.atmIfFind("atm0")->property("attached").toInt(), 1);
    QCOMPARE(out("atm ifdetach intf=atm0"), QByteArray());
    QCOMPARE(s.atmIfFind("atm0")->property("attached").toInt(), 0);
    // Detaching keeps the destination.
    QCOMPARE(s.atmIfFind("atm0")->property("destination").toString(), QString("pb1"));
}

void TestAtmCommands::flushInterfaces()
{
    CCv740Service& s = m_rig->service();
    QCOMPARE(out("atm phonebook add desc=pb1 addr=8.35"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm0"), QByteArray());
    QCOMPARE(out("atm ifadd intf=atm1"), QByteArray());
    QCOMPARE(out("atm ifconfig intf=atm0 dest=pb1"), QByteArray("\n"));

    // An interface in use stops the flush: nothing is removed.
    s.atmIfFind("atm1")->setProperty("use", 1);
    QCOMPARE(out("atm flush"), QByteArray("Some ATM interfaces are still in use. Interfaces that "
                                          "are in use cannot be deleted.\n"));
    QVERIFY(s.atmIfFind("atm0"));
    // atm0 keeps pb1, so the refused flush released nothing.
    QCOMPARE(useOf(s.phonebookFind("pb1")), 1);

    s.atmIfFind("atm1")->setProperty("use", 0);
    // The flush removes both interfaces and frees pb1, which can then be deleted.
    QCOMPARE(out("atm flush"), QByteArray());
    QVERIFY(s.atmIfBegin() == s.atmIfEnd());
    QCOMPARE(useOf(s.phonebookFind("pb1")), 0);
    QCOMPARE(out("atm phonebook delete desc=pb1"), QByteArray());
}

void TestAtmCommands::userProfileBuildsTables()
{
    // Lines under each section run in that group. env.ini sets ATMNAME, which ifadd expands as
    // $ATMNAME. The second add of pb1 fails and keeps 8.35. atm1's ifconfig asks for pb1, which
    // atm0 already holds, so it gets the warning.
    QVERIFY(m_rig->writeUserProfile("[ env.ini ]\n"
                                    "set var=ATMNAME value=\"atm0\"\n"
                                    "\n"
                                    "[ phone.ini ]\n"
                                    "add desc=pb1 addr=8.35\n"
                                    "add desc=pb2 addr=0.38\n"
                                    "add desc=pb1 addr=1.1\n"
                                    "\n"
                                    "[ atm.ini ]\n"
                                    "ifadd intf=$ATMNAME\n"
                                    "ifconfig intf=atm0 dest=pb1 encaps=vcmux\n"
                                    "ifattach intf=atm0\n"
                                    "ifadd intf=atm1\n"
                                    "ifconfig intf=atm1 dest=pb1\n"));

    // Returns true even though two of the replayed lines were refused.
    QVERIFY(m_rig->service().console().loadUserProfile());
    // The replayed lines report as typed ones do.
    const QByteArray replay = "Failed to add entry\r\n\r\nWarning : Phonebook is in use.\r\n\r\n";
    // readUntil returns everything that arrived up to this text. Comparing it whole shows that
    // nothing else came first.
    QCOMPARE(m_rig->readUntil(replay), replay);
    // pb1 keeps 8.35 from its first add and shows use 1 because atm0 holds it.
    QCOMPARE(out("atm phonebook list"), QByteArray("name           Use  Address   \n"
                                                   "pb1            1    8.35      \n"
                                                   "pb2            0    0.38      \n"
                                                   "\n"));
    // atm1's ifconfig was refused, so its destination stays "(none)".
    QCOMPARE(out("atm iflist"), QByteArray("name           Destination    Use  State          \n"
                                           "atm0           pb1            0    -              \n"
                                           "atm1           (none)         0    -              \n"
                                           "\n"));
    QCOMPARE(m_rig->service().atmIfFind("atm0")->property("attached").toInt(), 1);
    QCOMPARE(m_rig->service().atmIfFind("atm0")->property("encapsulation").toString(),
             QString("vcmux"));
}

void TestAtmCommands::withoutServiceNothingHappens_data()
{
    QTest::addColumn<QByteArray>("line");
    // Every atm command, including ones with bad values, runs as its own row.
    for (const char* line :
         {"atm phonebook add desc=a addr=8.35", "atm phonebook delete desc=a",
          "atm phonebook flush", "atm phonebook list", "atm ifadd intf=a",
          "atm ifdelete intf=a", "atm ifconfig intf=a dest=b encaps=bad", "atm iflist",
          "atm flush", "atm ifinfo intf=a", "atm ifattach intf=a", "atm ifdetach intf=a"})
        QTest::newRow(line) << QByteArray(line);
}

void TestAtmCommands::withoutServiceNothingHappens()
{
    QFETCH(QByteArray, line);
    // A console with no service behind it.
    CCv740TelnetConsole console;
    QPointer<CSocketTelnetServer> server = new CSocketTelnetServer(&console, 0);
    TelnetClient client;
    QVERIFY(client.connectTo(server->serverPort()));
    QVERIFY(client.readBanner().endsWith("=>"));
    // The reply to each line is the prompt and nothing else.
    QCOMPARE(client.command(line, "=>"), QByteArray("=>"));
    // Deleted by hand before the stack objects go out of scope, so the server never outlives the
    // console it was given.
    delete server.data();
}

QTEST_MAIN(TestAtmCommands)
#include "tst_atmcommands.moc"
