// The tree itself: children by exact name, ownership, forwarding to the root,
// and the declarative way of adding groups and commands.

#include "consolefixture.h"

#include "sources/qt/lib/kernel/programvariant.h"

#include <QPointer>
#include <QtTest>

namespace {

// A command written as a class, the way families with state of their own do.
class CountingCommand : public CConsoleCommand
{
public:
    // Declares "n" as mandatory. The base execute then rejects a run without it before the
    // counting code is reached.
    explicit CountingCommand(QObject* parent)
        : CConsoleCommand("Counts its runs.", parent)
    {
        addParameter("n", "n=<number>", "A number.", true);
    }
    int execute(const QString& args) override
    {
        // The base execute parses and checks the words. Only a zero result lets the run count, so
        // "g count" (result 4) and "g count n=2 .." (result 2) leave runs at 1 and last at "1".
        const int result = CConsoleCommand::execute(args);
        if (result != eConsoleOk)
            return result;
        ++runs;
        last = value("n");
        return eConsoleOk;
    }
    int runs = 0;
    QString last;
};

// A family kept as an object with member-function bodies.
class Family
{
public:
    // The console calls this member through the bound object pointer with the command that ran,
    // and its result becomes the command's result.
    int show(CConsoleCommand& c)
    {
        seen << c.value("what");
        return eConsoleOk;
    }
    QStringList seen;
};

} // namespace

class TestConsoleTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }
    void childrenByExactName();
    void replacedEntryStaysAliveAndIsDeletedOnce();
    void removeCommandDeletesSubtree();
    void deletingTheRootDeletesEveryNodeOnce();
    void nodesForwardToTheRoot();
    void nodeWithoutParent();
    void declaredGroupIsReused();
    void declaredCommand();
    void commandClassOnTheTree();
    void memberFunctionBody();
    void notifyChildrenReachesEveryNode();
};

void TestConsoleTree::childrenByExactName()
{
    CCVConsole console;
    CConsoleCommand* a = new CConsoleCommand("A.", &console);
    console.addCommand("Alpha", a);
    QCOMPARE(a->objectName(), QString("Alpha"));
    QCOMPARE(console.findCommand("Alpha"), a);
    // Lookup is exact and case-sensitive, with no prefix matching.
    QCOMPARE(console.findCommand("alpha"), nullptr);
    QCOMPARE(console.findCommand("Alph"), nullptr);
    console.addCommand("beta", new CConsoleCommand(&console));
    console.addCommand("Beta", new CConsoleCommand(&console));
    // Names come back in byte order, so upper-case "Beta" sorts before lower-case "beta".
    QCOMPARE(console.commandNames(), QStringList({"Alpha", "Beta", "beta"}));
    // Null and self are not stored.
    console.addCommand("none", nullptr);
    console.addCommand("self", &console);
    QCOMPARE(console.commandNames().size(), 3);
    // Removing a name that is not present changes nothing.
    console.removeCommand("missing");
    QCOMPARE(console.commandNames().size(), 3);
}

void TestConsoleTree::replacedEntryStaysAliveAndIsDeletedOnce()
{
    QPointer<CConsoleCommand> former;
    QPointer<CConsoleCommand> formerChild;
    QPointer<CConsoleCommand> current;
    {
        CCVConsole console;
        // The group and its child both get the console as their Qt parent. Replacing "g" in the
        // map therefore drops only the entry, not the objects.
        former = console.group("g", "first");
        formerChild = former->command("c", "child of the first", {}, nullptr);
        current = new CConsoleCommand("second", &console);
        current->setGroup(true);
        console.addCommand("g", current);
        QCOMPARE(console.findCommand("g"), current.data());
        // After the replacement, the old group is still alive and still holds its child.
        QVERIFY(former);
        QCOMPARE(former->findCommand("c"), formerChild.data());
    }
    // The console's Qt clean-up took the replaced group and its child; the
    // sanitizer sees any double deletion.
    QVERIFY(!former);
    QVERIFY(!formerChild);
    QVERIFY(!current);
}

void TestConsoleTree::removeCommandDeletesSubtree()
{
    CCVConsole console;
    CConsoleCommand* g = console.group("g", "group");
    QPointer<CConsoleCommand> sub = g->group("sub", "sub");
    QPointer<CConsoleCommand> leaf = sub->command("leaf", "leaf", {}, nullptr);
    QPointer<CConsoleCommand> group = g;
    // Removing the entry deletes the group together with every node under it. The final check
    // shows no object was left parented to the console.
    console.removeCommand("g");
    QVERIFY(!group);
    QVERIFY(!sub);
    QVERIFY(!leaf);
    QCOMPARE(console.findCommand("g"), nullptr);
    QVERIFY(console.QObject::children().isEmpty());
}

void TestConsoleTree::deletingTheRootDeletesEveryNodeOnce()
{
    ConsoleFixture* f = new ConsoleFixture;
    QList<QPointer<QObject>> nodes;
    for (QObject* child : f->console->QObject::children())
        nodes << child;
    // Each node is a direct Qt child of the root, so watching the root's children covers the whole
    // tree.
    QVERIFY(nodes.size() >= 15);
    // Every node has the root as its Qt parent, not its group.
    QCOMPARE(f->console->findCommand("atm")->findCommand("phonebook")->parent(), f->console);
    // Every watched pointer must be null after deleting the fixture, so each node was destroyed.
    delete f;
    for (const QPointer<QObject>& node : nodes)
        QVERIFY(!node);
}

void TestConsoleTree::nodesForwardToTheRoot()
{
    ConsoleFixture f;
    CConsoleObject* add = f.console->findCommand("atm")->findCommand("phonebook")->findCommand("add");
    QVERIFY(add);
    QCOMPARE(add->consoleRoot(), f.console);
    add->output("through the root\n");
    QCOMPARE(f.take(), QByteArray("through the root\n"));
    add->setEnvVariable("v", "1");
    // Environment variables are stored as dynamic properties of the root, whichever node sets
    // them.
    QCOMPARE(f.console->property("v").toString(), QString("1"));
    QCOMPARE(add->envVariable("v"), QString("1"));
    // Each enterGroup adds one level to the root's path. leaveGroup removes the last level, and an
    // empty path returns to the root.
    add->enterGroup("atm");
    add->enterGroup("phonebook");
    QCOMPARE(f.console->groupPath(), QString("atm phonebook "));
    QCOMPARE(add->groupPath(), QString("atm phonebook "));
    add->leaveGroup();
    QCOMPARE(f.console->groupPath(), QString("atm "));
    add->setGroupPath(QString());
    QCOMPARE(f.console->groupPath(), QString());
}

void TestConsoleTree::nodeWithoutParent()
{
    // A node with no parent is its own root. Variables, group changes and output all have nowhere
    // to go, so they have no effect.
    CConsoleCommand alone("Alone.");
    alone.setEnvVariable("v", "1");
    QCOMPARE(alone.envVariable("v"), QString());
    QVERIFY(!alone.hasProperty("v"));
    alone.enterGroup("x");
    QCOMPARE(alone.groupPath(), QString());
    alone.output("nowhere"); // dropped
    QCOMPARE(alone.consoleRoot(), &alone);
}

void TestConsoleTree::declaredGroupIsReused()
{
    CCVConsole console;
    CConsoleCommand* system = console.group("system", "System group.");
    QVERIFY(system->isGroup());
    QCOMPARE(system->description(), QString("System group."));
    // Asking for an existing group returns the same object and keeps its first description.
    QCOMPARE(console.group("system", "other"), system);
    QCOMPARE(system->description(), QString("System group."));
    QCOMPARE(system->parent(), &console);
    // A command of that name is not reused as a group.
    CConsoleCommand* command = console.command("cmd", "A command.", {}, nullptr);
    CConsoleCommand* group = console.group("cmd", "Now a group.");
    QVERIFY(group != command);
    QCOMPARE(console.findCommand("cmd"), group);
}

void TestConsoleTree::declaredCommand()
{
    CCVConsole console;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Error texts go to this buffer, not to standard output.
    console.setOutputDevice(&out);
    CConsoleCommand* atm = console.group("atm", "atm.");
    QStringList seen;
    CConsoleCommand* ifconfig = atm->command(
        "ifconfig", "Modify an ATM interface.",
        {{"intf", "name=<string>", "The name of the ATM interface to configure.", CCommandParameter::Mandatory},
         {"dest", "dest=<string>", "The WAN destination.", CCommandParameter::Optional}},
        [&seen](CConsoleCommand& c) {
            seen << c.value("intf") + "/" + (c.hasProperty("dest") ? c.value("dest") : "-");
            return int(eConsoleOk);
        });
    QCOMPARE(ifconfig->parent(), &console);
    QCOMPARE(ifconfig->objectName(), QString("ifconfig"));
    QVERIFY(!ifconfig->isGroup());
    QVERIFY(ifconfig->hasParameter("intf"));
    QVERIFY(ifconfig->isMandatory("intf"));
    QVERIFY(!ifconfig->isMandatory("dest"));
    QVERIFY(!ifconfig->isMandatory("none"));
    QCOMPARE(ifconfig->mandatoryCount(), 1);
    QCOMPARE(ifconfig->parameters().value("intf").syntax(), QString("name=<string>"));

    QCOMPARE(console.execute("atm ifconfig intf=a0"), 0);
    QCOMPARE(console.execute("atm ifconfig intf=a1 dest=pb"), 0);
    // Result 4 means the mandatory "intf" is missing.
    QCOMPARE(console.execute("atm ifconfig dest=pb"), 4);
    // Result 3 is returned because "name" is not a declared key, even though intf's syntax text
    // reads "name=<string>". That undeclared word decides the result over the missing intf.
    QCOMPARE(console.execute("atm ifconfig name=a2"), 3);
    QCOMPARE(seen, QStringList({"a0/-", "a1/pb"}));

    // Re-declaring a parameter replaces it.
    ifconfig->addParameter("dest", "dest=<x>", "Now mandatory.", true);
    QCOMPARE(ifconfig->mandatoryCount(), 2);
    QCOMPARE(console.execute("atm ifconfig intf=a3"), 4);
}

void TestConsoleTree::commandClassOnTheTree()
{
    CCVConsole console;
    // The Qt parent is the console, while the tree place is under group "g", as with declared
    // nodes.
    CountingCommand* counting = new CountingCommand(&console);
    console.group("g", "A group.")->addCommand("count", counting);
    QCOMPARE(console.execute("g count n=1"), 0);
    QCOMPARE(console.execute("g count"), 4);
    QCOMPARE(console.execute("g count n=2 .."), 2);
    QCOMPARE(counting->runs, 1);
    QCOMPARE(counting->last, QString("1"));
}

void TestConsoleTree::memberFunctionBody()
{
    // The console is destroyed before family, since locals go in reverse order. The bound member
    // pointer therefore never outlives its object.
    Family family;
    CCVConsole console;
    console.command("show", "Shows.",
                    {{"what", "what=<text>", "What to show.", CCommandParameter::Mandatory}},
                    &family, &Family::show);
    QCOMPARE(console.execute("show what=x"), 0);
    QCOMPARE(family.seen, QStringList({"x"}));
}

void TestConsoleTree::notifyChildrenReachesEveryNode()
{
    class Notified : public CConsoleCommand
    {
    public:
        Notified(QObject* parent, int* count) : CConsoleCommand(parent), m_count(count) {}
        // Counts one call per node, then lets the base pass the call on to its own children.
        int notifyChildren() override
        {
            ++*m_count;
            return CConsoleCommand::notifyChildren();
        }
        int* m_count;
    };
    int count = 0;
    CCVConsole console;
    Notified* group = new Notified(&console, &count);
    group->setGroup(true);
    console.addCommand("g", group);
    group->addCommand("a", new Notified(&console, &count));
    group->addCommand("b", new Notified(&console, &count));
    QCOMPARE(console.notifyChildren(), 0);
    // The group and both of its commands were each reached once, so the root passes the call down
    // through groups.
    QCOMPARE(count, 3);
}

QTEST_GUILESS_MAIN(TestConsoleTree)
#include "tst_consoletree.moc"
