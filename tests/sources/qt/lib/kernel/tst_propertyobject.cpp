/*
 * Exercises the three kinds of names a CPropertyObject holds. Meta properties come from the Qt
 * meta object, with objectName presented as name. Data fields are kept by the object itself, not
 * as Qt dynamic properties, and named children are owned and deleted by it. The tests cover how
 * setting one kind under a name affects the others, and how setConfig and config read and write
 * space-separated name=value tags. They also show clone, assignment and copy construction copying
 * fields and children, with the name copied only in the host variant. Recorder shows that generic
 * entry points go through the virtual setProperty.
 */
#include "sources/qt/lib/kernel/cpropertyobject.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QPointer>
#include <QtTest>

namespace {

// A subclass with meta properties of its own: one writable int, one read-only.
class Device : public CPropertyObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount)
    Q_PROPERTY(QString kind READ kind)
public:
    using CPropertyObject::CPropertyObject;
    int count() const { return m_count; }
    void setCount(int c) { m_count = c; }
    QString kind() const { return QStringLiteral("modem"); }
    // Creates a Device so the clone keeps the subclass type, then assigns this object into it;
    // cloneIsIndependent checks both the type and a count of 3.
    CPropertyObject* clone() const override
    {
        auto* copy = new Device;
        *copy = *this;
        copy->m_count = m_count;
        return copy;
    }
private:
    int m_count = 0;
};

// Counts writes, to show that the generic slots go through the virtual API.
class Recorder : public CPropertyObject
{
    Q_OBJECT
public:
    using CPropertyObject::CPropertyObject;
    // Records each name before forwarding to the base, so a test can see which writes reached the
    // virtual method and in what order.
    bool setProperty(const char* name, const QVariant& value) override
    {
        written.append(QString::fromLatin1(name));
        return CPropertyObject::setProperty(name, value);
    }
    QStringList written;
};

// Builds a parentless object whose object name is name; the caller owns it until setChild,
// addChildren or a constructor takes it.
CPropertyObject* named(const char* name)
{
    return new CPropertyObject(nullptr, name);
}

// Clones are unnamed in the diagnostics build: mark objects with a field.
CPropertyObject* marked(const char* name)
{
    auto* object = named(name);
    object->setProperty("mark", QString::fromLatin1(name));
    return object;
}

QString markOf(const CPropertyObject* object)
{
    // Gives <null> for a missing object, so a failed comparison shows a readable value instead of
    // dereferencing a null pointer.
    return object ? object->property("mark").toString() : QStringLiteral("<null>");
}

} // namespace

class TestPropertyObject : public QObject
{
    Q_OBJECT
private slots:
    // assignment switches the variant, so each test starts again from Diagnostics.
    void init() { setProgramVariant(ProgramVariant::Diagnostics); }
    void cleanupTestCase() { setProgramVariant(ProgramVariant::Diagnostics); }

    void nameKinds_data();
    void nameKinds();
    void objectNameIsPresentedAsName();
    void dataFieldReplacesChild();
    void nullChildClearsChild();
    void childReplacesDataField();
    void childOrderIsStable();
    void setConfigReadsTags();
    void setConfigKeepsChildBesideField();
    void setConfigReportsFailedMetaWrite();
    void configTexts();
    void propertyNamesOrder();
    void cloneIsIndependent();
    void assignment_data();
    void assignment();
    void assignmentFromOwnChild();
    void addChildrenKeepsFirst();
    void constructFromList();
    void childDeletedElsewhereLeaves();
    void settingSameChildAgainKeepsIt();
    void slotsUseVirtualApi();
};

// A meta property name is never a data field or a child; names are exact.
void TestPropertyObject::nameKinds_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("meta");
    QTest::newRow("object name") << QByteArray("name") << true;
    QTest::newRow("own int property") << QByteArray("count") << true;
    QTest::newRow("read-only property") << QByteArray("kind") << true;
    QTest::newRow("case differs") << QByteArray("Name") << false;
    QTest::newRow("plain") << QByteArray("x") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestPropertyObject::nameKinds()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, meta);
    Device object(nullptr, "dev");
    const char* n = name.constData();

    // For meta names, including the object name presented as name, hasDataField is true as well;
    // case matters, so Name is not meta, and the empty name counts as an ordinary name.
    QCOMPARE(object.isMetaProperty(n), meta);
    QCOMPARE(object.hasDataField(n), meta);
    QVERIFY(!object.hasChild(n));

    QPointer<CPropertyObject> child = new CPropertyObject;
    // setChild refuses a meta name and leaves the child with the caller, which is why it is
    // deleted by hand below; for any other name the object takes ownership.
    QCOMPARE(object.setChild(n, child), !meta);
    QCOMPARE(object.hasChild(n), !meta);
    if (meta) {
        QVERIFY(!child.isNull());   // not taken
        delete child;
    }
    // removeProperty refuses meta names; otherwise it removes and deletes the child, so the
    // QPointer ends up null on both paths.
    QCOMPARE(object.removeProperty(n), !meta);
    QVERIFY(!object.hasChild(n));
    QVERIFY(child.isNull());
    QCOMPARE(object.hasDataField(n), meta);
}

void TestPropertyObject::objectNameIsPresentedAsName()
{
    CPropertyObject object(nullptr, "first");
    // Writing name renames the object; a plain object lists name as its only entry, and objectName
    // itself never appears.
    QVERIFY(object.setProperty("name", QStringLiteral("renamed")));
    QCOMPARE(object.objectName(), QStringLiteral("renamed"));
    QCOMPARE(object.property("name").toString(), QStringLiteral("renamed"));
    QCOMPARE(object.propertyNames(), QStringList{QStringLiteral("name")});
    QCOMPARE(object.config(), QStringList{QStringLiteral("name=renamed")});
    QVERIFY(!object.propertyNames().contains(QStringLiteral("objectName")));
    QVERIFY(!object.config().join(' ').contains(QStringLiteral("objectName")));
    // No Qt dynamic property is created behind the API.
    object.setProperty("x", 1);
    QVERIFY(object.dynamicPropertyNames().isEmpty());
    QCOMPARE(object.property("nothing"), QVariant());
}

void TestPropertyObject::dataFieldReplacesChild()
{
    CPropertyObject object;
    QPointer<CPropertyObject> child = new CPropertyObject;
    QVERIFY(object.setChild("x", child));
    // Writing a data field under a child's name deletes that child.
    QVERIFY(object.setProperty("x", 5));
    QVERIFY(child.isNull());
    QCOMPARE(object.child("x"), nullptr);
    QVERIFY(!object.hasChild("x"));
    QCOMPARE(object.property("x"), QVariant(5));
}

void TestPropertyObject::nullChildClearsChild()
{
    CPropertyObject object;
    QPointer<CPropertyObject> child = new CPropertyObject;
    QVERIFY(object.setChild("x", child));
    // Setting a null child deletes the old one and leaves a data field of the same name holding
    // int 0.
    QVERIFY(object.setChild("x", nullptr));
    QVERIFY(child.isNull());
    QVERIFY(!object.hasChild("x"));
    QVERIFY(object.hasProperty("x"));
    QCOMPARE(object.property("x"), QVariant(int(0)));
    QCOMPARE(object.property("x").userType(), int(QMetaType::Int));
}

void TestPropertyObject::childReplacesDataField()
{
    CPropertyObject object;
    object.setProperty("x", QStringLiteral("text"));
    // Setting a child drops the data field of the same name: property no longer reports it, and
    // propertyNames lists x once.
    QVERIFY(object.setChild("x", named("c")));
    QVERIFY(!object.dataFields().contains(QStringLiteral("x")));
    QVERIFY(!object.property("x").isValid());   // children are not properties
    QCOMPARE(object.child("x")->objectName(), QStringLiteral("c"));
    QCOMPARE(object.propertyNames().count(QStringLiteral("x")), 1);
}

void TestPropertyObject::childOrderIsStable()
{
    CPropertyObject object;
    object.setChild("zeta", named("1"));
    object.setChild("alpha", named("2"));
    object.setChild("mid", named("3"));
    QPointer<CPropertyObject> old = object.child("alpha");
    // Replacing a child deletes the old one but keeps its place in childNames, which otherwise
    // follow insertion order.
    object.setChild("alpha", named("4"));   // replaced in place
    QVERIFY(old.isNull());
    QCOMPARE(object.childNames(),
             (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("mid")}));
    QCOMPARE(object.child("alpha")->objectName(), QStringLiteral("4"));
    // clear removes the children, while name stays listed.
    object.clear();
    QVERIFY(object.childNames().isEmpty());
    QCOMPARE(object.propertyNames(), QStringList{QStringLiteral("name")});
}

void TestPropertyObject::setConfigReadsTags()
{
    CPropertyObject object(nullptr, "old");
    // Tags are separated by spaces, double quotes allow spaces in a value, name renames the
    // object, values are stored as QString, and tr(3,Hello) is stored as its text Hello.
    QVERIFY(object.setConfig(QStringLiteral("a=1 b=\"x y\" name=n t=\"tr(3,Hello)\"")));
    QCOMPARE(object.objectName(), QStringLiteral("n"));
    QCOMPARE(object.property("a"), QVariant(QStringLiteral("1")));
    QCOMPARE(object.property("a").userType(), int(QMetaType::QString));
    QCOMPARE(object.property("b"), QVariant(QStringLiteral("x y")));
    QCOMPARE(object.property("t"), QVariant(QStringLiteral("Hello")));   // plain value
    // config lists name first, then the data fields alphabetically: a, b, t.
    QCOMPARE(object.config(),
             (QStringList{QStringLiteral("name=n"), QStringLiteral("a=1"),
                          QStringLiteral("b=x y"), QStringLiteral("t=Hello")}));
}

void TestPropertyObject::setConfigKeepsChildBesideField()
{
    CPropertyObject object;
    QPointer<CPropertyObject> child = new CPropertyObject;
    object.setChild("c", child);
    // Unlike setProperty, which deletes a child of the same name, setConfig adds data field c
    // beside child c, so propertyNames lists c twice.
    QVERIFY(object.setConfig(QStringLiteral("c=2")));
    QVERIFY(!child.isNull());
    QCOMPARE(object.child("c"), child.data());
    QCOMPARE(object.property("c"), QVariant(QStringLiteral("2")));
    QCOMPARE(object.propertyNames(),
             (QStringList{QStringLiteral("name"), QStringLiteral("c"), QStringLiteral("c")}));
}

void TestPropertyObject::setConfigReportsFailedMetaWrite()
{
    Device object;
    // kind is read-only: the result is false, the later tags still apply;
    // count converts from the tag's text.
    QVERIFY(!object.setConfig(QStringLiteral("kind=other count=7 z=9")));
    QCOMPARE(object.count(), 7);
    QCOMPARE(object.property("kind").toString(), QStringLiteral("modem"));
    QCOMPARE(object.property("z"), QVariant(QStringLiteral("9")));
    QVERIFY(!object.hasChild("kind"));
    QVERIFY(!object.dataFields().contains(QStringLiteral("kind")));
}

void TestPropertyObject::configTexts()
{
    CPropertyObject object(nullptr, "obj");
    object.setProperty("i", -42);
    object.setProperty("b", true);
    object.setProperty("s", QStringLiteral("caf\u00e9"));
    object.setProperty("u", QString(QChar(0x20AC)));   // not Latin-1
    object.setProperty("v", QVariant());
    object.setChild("kid", named("k"));
    // Fields follow name alphabetically: bool prints as true, the euro sign as ?, an invalid value
    // as empty, and the child kid is left out.
    QCOMPARE(object.config(),
             (QStringList{QStringLiteral("name=obj"), QStringLiteral("b=true"),
                          QStringLiteral("i=-42"), QStringLiteral("s=caf\u00e9"),
                          QStringLiteral("u=?"), QStringLiteral("v=")}));
}

void TestPropertyObject::propertyNamesOrder()
{
    Device object;
    object.setProperty("zz", 1);
    object.setProperty("aa", 2);
    object.setChild("second", named("s"));
    object.setChild("first", named("f"));
    // propertyNames gives name, then Device's meta properties in declaration order, data fields
    // alphabetically, and children in insertion order.
    QCOMPARE(object.propertyNames(),
             (QStringList{QStringLiteral("name"), QStringLiteral("count"), QStringLiteral("kind"),
                          QStringLiteral("aa"), QStringLiteral("zz"), QStringLiteral("second"),
                          QStringLiteral("first")}));
    QCOMPARE(object.config().first(), QStringLiteral("name="));
    // Five entries: name, count, kind, aa and zz; the object has no name, so the first entry is
    // name=.
    QCOMPARE(object.config().size(), 5);   // children are not listed
}

void TestPropertyObject::cloneIsIndependent()
{
    CPropertyObject object(nullptr, "orig");
    object.setProperty("f", 1);
    object.setChild("kid", named("kid"));
    object.child("kid")->setChild("grand", named("grand"));
    QPointer<CPropertyObject> kid = object.child("kid");

    // The clone copies fields and the whole child tree; changing and deleting it leaves the
    // original's field and its child kid with grand untouched.
    CPropertyObject* copy = object.clone();
    QVERIFY(copy->objectName().isEmpty());   // diagnostics build leaves the name
    QCOMPARE(copy->property("f"), QVariant(1));
    QVERIFY(copy->child("kid") != kid.data());
    QVERIFY(copy->child("kid")->hasChild("grand"));
    copy->setProperty("f", 2);
    delete copy;
    QVERIFY(!kid.isNull());
    QVERIFY(kid->hasChild("grand"));
    QCOMPARE(object.property("f"), QVariant(1));

    // A subclass's clone creates its own type.
    Device dev(nullptr, "d");
    dev.setCount(3);
    std::unique_ptr<CPropertyObject> devCopy(dev.clone());
    QVERIFY(qobject_cast<Device*>(devCopy.get()));
    QCOMPARE(devCopy->property("count"), QVariant(3));
}

void TestPropertyObject::assignment_data()
{
    QTest::addColumn<bool>("host");
    QTest::addColumn<QString>("expectedName");
    QTest::newRow("diagnostics leaves the name") << false << QStringLiteral("target");
    QTest::newRow("host copies the name") << true << QStringLiteral("source");
}

void TestPropertyObject::assignment()
{
    QFETCH(bool, host);
    QFETCH(QString, expectedName);
    setProgramVariant(host ? ProgramVariant::HostService : ProgramVariant::Diagnostics);

    CPropertyObject source(nullptr, "source");
    source.setProperty("a", 1);
    source.setChild("shared", marked("fromSource"));
    source.setChild("extra", marked("extra"));

    CPropertyObject target(nullptr, "target");
    target.setProperty("old", 1);
    target.setChild("own", named("own"));
    QPointer<CPropertyObject> replaced = named("replaced");
    target.setChild("shared", replaced);

    // Assignment replaces all data fields but merges children by name: target's own stays, shared
    // is replaced by a copy of the source's child, deleting the old one, and extra is appended.
    // Child copies carry the object name only in the host variant, hence the mark field.
    target = source;
    QCOMPARE(target.objectName(), expectedName);
    QVERIFY(!target.hasDataField("old"));   // data fields are replaced
    QCOMPARE(target.property("a"), QVariant(1));
    QVERIFY(replaced.isNull());
    QCOMPARE(markOf(target.child("shared")), QStringLiteral("fromSource"));
    QCOMPARE(target.child("shared")->objectName(), host ? QStringLiteral("fromSource") : QString());
    QVERIFY(target.child("shared") != source.child("shared"));
    QCOMPARE(target.childNames(),
             (QStringList{QStringLiteral("own"), QStringLiteral("shared"), QStringLiteral("extra")}));

    // Copy construction: a parentless object, then assignment.
    CPropertyObject copy(source);
    // As with assignment, the name is copied only in the host variant.
    QCOMPARE(copy.objectName(), host ? QStringLiteral("source") : QString());
    QCOMPARE(copy.childNames(), source.childNames());
}

void TestPropertyObject::assignmentFromOwnChild()
{
    CPropertyObject object;
    object.setChild("x", marked("outer"));
    object.child("x")->setChild("x", marked("inner"));
    object.child("x")->setProperty("v", 7);
    object = *object.child("x");   // replaces the child it copies from
    // The result holds a copy of inner and the value v, so the source's contents survive its own
    // replacement.
    QCOMPARE(markOf(object.child("x")), QStringLiteral("inner"));
    QCOMPARE(object.property("v"), QVariant(7));
}

void TestPropertyObject::addChildrenKeepsFirst()
{
    CPropertyObject object;
    CPropertyObject* first = named("dup");
    std::unique_ptr<CPropertyObject> second(named("dup"));
    // Children are keyed by object name: the first dup is kept, the second is not taken, the null
    // entry adds nothing, and the call still succeeds.
    QVERIFY(object.addChildren({first, second.get(), named("other"), nullptr}));
    QCOMPARE(object.child("dup"), first);
    QCOMPARE(object.childNames(), (QStringList{QStringLiteral("dup"), QStringLiteral("other")}));
    // second stays the caller's: deleting it here must not touch the object.
}

void TestPropertyObject::constructFromList()
{
    // Each listed object becomes a child under its own object name, and the new object itself
    // stays unnamed.
    CPropertyObject object(QList<CPropertyObject*>{named("a"), named("b")});
    QVERIFY(object.objectName().isEmpty());
    QCOMPARE(object.childNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

void TestPropertyObject::childDeletedElsewhereLeaves()
{
    CPropertyObject object;
    CPropertyObject* child = named("c");
    object.setChild("c", child);
    delete child;   // e.g. through its Qt parent
    // A child deleted elsewhere is no longer reported by hasChild or returned by child.
    QVERIFY(!object.hasChild("c"));
    QCOMPARE(object.child("c"), nullptr);
}

void TestPropertyObject::settingSameChildAgainKeepsIt()
{
    CPropertyObject object;
    QPointer<CPropertyObject> child = named("c");
    QVERIFY(object.setChild("c", child));
    // Setting the child already stored under the name succeeds and does not delete it.
    QVERIFY(object.setChild("c", child));
    QVERIFY(!child.isNull());
    QCOMPARE(object.child("c"), child.data());
}

void TestPropertyObject::slotsUseVirtualApi()
{
    Recorder object;
    // setDataField and setConfig both reach the virtual setProperty, so Recorder records f and
    // then name.
    QVERIFY(object.setDataField(QStringLiteral("f"), 3));
    QCOMPARE(object.dataField(QStringLiteral("f")), QVariant(3));
    QVERIFY(object.setConfig(QStringLiteral("name=n")));
    QCOMPARE(object.written, (QStringList{QStringLiteral("f"), QStringLiteral("name")}));
    // The slots are reachable through the meta object, as generic code calls them.
    QVariant result;
    // dataField is invoked by name through the meta object and returns the stored value 3.
    QVERIFY(QMetaObject::invokeMethod(&object, "dataField", Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QString, QStringLiteral("f"))));
    QCOMPARE(result, QVariant(3));
}

QTEST_MAIN(TestPropertyObject)
#include "tst_propertyobject.moc"
