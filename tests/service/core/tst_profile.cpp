// Reading profile files: the bounded line reader, sections and headers, the
// required-variable check, the mirrored variables, and malformed input.

#include "service/core/cenvtopic.h"
#include "service/core/chostwizardtopic.h"
#include "service/core/clanguagetopic.h"
#include "service/core/cprofile.h"
#include "service/core/creader.h"
#include "service/core/ctopic.h"
#include "service/core/cwizardtopic.h"

#include "sources/qt/lib/kernel/programvariant.h"
#include "sources/qt/lib/kernel/trace.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Tests profile loading from bytes or from fixture files in the CV_PROFILE_DATA directory. Each
// input is put into an opened QBuffer and read through CReader's bounded line reader, then through
// CProfile::load. The tests then check the topic list, the variables, the data fields, the
// collected errors and the trace output. Each load builds a fresh Loaded record, so no test shares
// profile state with another. Tests that capture the trace install a sink, and cleanup removes it
// after every test function.
QString dataPath(const QString& name)
{
    // CV_PROFILE_DATA has to be a string-literal macro so it joins with "/" at compile time,
    // giving the fixture directory followed by the name.
    return QStringLiteral(CV_PROFILE_DATA "/") + name;
}

QByteArray readData(const QString& name)
{
    QFile file(dataPath(name));
    // A missing fixture only warns: readAll on the unopened file returns an empty array, so the
    // test goes on with empty input and fails on its own checks.
    if (!file.open(QIODevice::ReadOnly))
        qWarning("fixture %s missing", qPrintable(name));
    return file.readAll();
}

// Result of one load. The profile is on the heap so a test can destroy it early, as
// copyIsIndependent does. The error starts at -1, and loads that pass expect it to stay -1.
struct Loaded
{
    std::unique_ptr<CProfile> profile{ new CProfile };
    bool ok = false;
    int error = -1;
};

// The buffer exists only for this call, so load must finish reading before it returns; load gets
// the error slot so failing inputs can set a code.
Loaded load(const QByteArray& text)
{
    Loaded result;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    result.ok = result.profile->load(&buffer, &result.error);
    return result;
}

// Names come in profile order and duplicates are kept, so tests can check both the order and
// repeated headers.
QStringList topicNames(const CProfile& profile)
{
    QStringList names;
    for (const CTopic* topic : profile.topics())
        names.append(topic->name());
    return names;
}

// All lines a reader hands out, until its end.
QStringList readAll(CReader& reader)
{
    QStringList lines;
    // The tests show that atEnd also stays false while a line pushed back with unreadLine is
    // pending. A final read can still return an empty string, which readerBoundsAndJunk removes.
    while (!reader.atEnd())
        lines.append(reader.readLine());
    return lines;
}

// These four variables must be set in the first env.ini section. requiredVariables_data makes its
// failing rows by editing copies of this text.
const QByteArray kRequired = "set var=CONF_REGION value=Europe\nset var=CONF_PROVIDER value=KPN\n"
                             "set var=CONF_SERVICE value=ADSL\nset var=CONF_TPVERSION value=1\n";

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    // Set once before any test runs; profile behaviour here is that of the host service variant.
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }
    // cleanup runs after every test function, failed ones too, so a sink that captured a local
    // list never outlives that list.
    void cleanup() { setTraceSink(TraceSink()); }

    void readerLinesAndPushBack();
    void readerBoundsAndJunk_data();
    void readerBoundsAndJunk();
    void readerStopsAtTotalBound_data();
    void readerStopsAtTotalBound();

    void loadsUserProfile();
    void requiredVariables_data();
    void requiredVariables();
    void deviceNotOpen();
    void headers();
    void malformedFixtures_data();
    void malformedFixtures();
    void oversizedFileIsNotUsed();
    void duplicateNamesUseFirst();
    void reloadDropsOldVariables();
    void setPropertyWritesEnv();
    void setPropertyWithoutEnvStoresNothing();
    void copyIsIndependent();
    void replayLines();
};

void TestProfile::readerLinesAndPushBack()
{
    QBuffer buffer;
    // The input covers CR LF, a bare LF, an empty line, blanks around "c" and a last line with a
    // high Latin-1 byte and no line end.
    buffer.setData(QByteArray("a\r\nb\n\n  c  \nd\xe9"));
    buffer.open(QIODevice::ReadOnly);
    CReader reader(&buffer);

    QCOMPARE(reader.readLine(), QStringLiteral("a"));
    QCOMPARE(reader.readLine(), QStringLiteral("b"));
    // The line is pushed back after two reads; count() reports one pending line, and that line is
    // returned before the device is read again.
    reader.unreadLine(QStringLiteral("pushed"));
    QCOMPARE(reader.count(), 1);
    QCOMPARE(reader.readLine(), QStringLiteral("pushed"));
    // The empty line between b and c is returned as an empty string, not skipped.
    QCOMPARE(reader.readLine(), QString());
    // Leading and trailing blanks are kept; the reader does no trimming.
    QCOMPARE(reader.readLine(), QStringLiteral("  c  "));
    QCOMPARE(reader.readLine(), QString::fromLatin1("d\xe9"));   // Latin-1, no line end
    // Only device lines are counted: a, b, the empty line, c and d make 5, and the pushed line
    // adds none.
    QCOMPARE(reader.lineNumber(), 5);
    QVERIFY(reader.atEnd());

    // A pushed-back line is still to be read at the end of the device.
    reader.unreadLine(QStringLiteral("[ last ]"));
    QVERIFY(!reader.atEnd());
    QCOMPARE(reader.readLine(), QStringLiteral("[ last ]"));
    QVERIFY(reader.atEnd());
    // Reading past the end returns an empty string and records no error.
    QCOMPARE(reader.readLine(), QString());
    QVERIFY(reader.errors().isEmpty());
}

void TestProfile::readerBoundsAndJunk_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    // The rows are built around the reader's own limit. A line of exactly MaxLineLength characters
    // is accepted; one character more is refused with an error naming the line, and the next line
    // is still read.
    const int max = CReader::MaxLineLength;
    const QByteArray longest(max, 'x');
    QTest::newRow("longest line") << QByteArray(longest + "\nnext\n")
                                  << QStringList({ QString(longest), "next" }) << QString();
    QTest::newRow("longest line CR LF") << QByteArray(longest + "\r\nnext\r\n")
                                        << QStringList({ QString(longest), "next" }) << QString();
    QTest::newRow("one too long") << QByteArray("first\n" + longest + "y\nnext\n")
                                  << QStringList({ "first", "next" }) << "line 2 longer";
    // With CR LF the CR is not counted in the length (the row above passes), but one extra "y" is
    // still too long.
    QTest::newRow("one too long CR LF") << QByteArray(longest + "y\r\nnext\r\n")
                                        << QStringList({ "next" }) << "line 1 longer";
    // A line more than three times the limit gives a single error, not one per chunk read.
    QTest::newRow("many chunks") << QByteArray(QByteArray(3 * (max + 2), 'z') + "\nnext\n")
                                 << QStringList({ "next" }) << "line 1 longer";
    // A line that is too long and has no final line end is still refused and reported.
    QTest::newRow("too long at end") << QByteArray("first\n" + longest + "yy")
                                     << QStringList({ "first" }) << "line 2 longer";
    // The explicit length 8 keeps the embedded NUL and what follows it; the line that holds it is
    // dropped with one error.
    QTest::newRow("NUL") << QByteArray("a\nb\0c\nd\n", 8) << QStringList({ "a", "d" })
                         << "line 2 holds control";
    QTest::newRow("escape") << QByteArray("\x1b[0m\nd\n") << QStringList({ "d" })
                            << "line 1 holds control";
    QTest::newRow("DEL") << QByteArray("\x7f" "ELF\nd\n") << QStringList({ "d" })
                         << "line 1 holds control";
    // A CR not followed by LF is treated as a control character inside the line, not as a line
    // end.
    QTest::newRow("bare CR inside") << QByteArray("a\rb\nd\n") << QStringList({ "d" })
                                    << "line 1 holds control";
    // Tab and bytes above 0x7f are kept as they are, unlike the NUL, escape and DEL rows.
    QTest::newRow("tab and Latin-1 kept") << QByteArray("a\tb\xe9\xff\x80\n")
                                          << QStringList({ QString::fromLatin1("a\tb\xe9\xff\x80") })
                                          << QString();
}

void TestProfile::readerBoundsAndJunk()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    QStringList traced;
    // Every trace line is collected so the test can check that the reader's error also reached the
    // trace.
    setTraceSink([&traced](const QByteArray& text) { traced.append(QString::fromLatin1(text)); });

    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
    CReader reader(&buffer);
    QStringList lines = readAll(reader);
    lines.removeAll(QString());   // the read past the last line
    QTEST(lines, "lines");
    if (error.isEmpty()) {
        QVERIFY(reader.errors().isEmpty());
    } else {
        // Exactly one error per row, even for the line of many chunks.
        QCOMPARE(reader.errors().size(), 1);
        QVERIFY2(reader.errors().first().contains(error), qPrintable(reader.errors().first()));
        QVERIFY(!traced.filter(error).isEmpty());
    }
    // Problems with single lines never set the overflow flag; only the total bound checked below
    // does.
    QVERIFY(!reader.overflowed());
}

void TestProfile::readerStopsAtTotalBound_data()
{
    QTest::addColumn<QByteArray>("input");
    // Each line is 100 bytes with its LF, so the repeat count passes MaxTotalLength by about 50
    // lines.
    const QByteArray line = QByteArray(99, 'a') + '\n';
    QTest::newRow("many lines") << line.repeated(int(CReader::MaxTotalLength / 100) + 50);
    // One line twice the total bound, with no line end at all.
    QTest::newRow("one endless line") << QByteArray(int(CReader::MaxTotalLength) * 2, 'b');
}

void TestProfile::readerStopsAtTotalBound()
{
    QFETCH(QByteArray, input);
    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
    CReader reader(&buffer);
    const QStringList lines = readAll(reader);
    // Reading stops at the total bound: overflowed is set and atEnd turns true while the buffer
    // still holds data.
    QVERIFY(reader.overflowed());
    QVERIFY(reader.atEnd());
    // At most the lines that fit within the bound plus one are returned; the 50 extra lines never
    // are.
    QVERIFY(lines.size() <= int(CReader::MaxTotalLength / 100) + 1);
    QVERIFY(!reader.errors().filter(QStringLiteral("larger than")).isEmpty());
}

void TestProfile::loadsUserProfile()
{
    Loaded l = load(readData(QStringLiteral("user.ini")));
    // On failure, the message shows every error the profile collected.
    QVERIFY2(l.ok, qPrintable(l.profile->errors().join('\n')));
    QCOMPARE(l.error, -1);
    QVERIFY(l.profile->errors().isEmpty());   // the stray lines on top are no error
    CProfile& p = *l.profile;

    // The topic order follows the order of the sections in the file.
    QCOMPARE(topicNames(p), QStringList({ "language.ini", "env.ini", "phone.ini", "atm.ini",
                                          "eth.ini", "wizard.ini", "hostwizard.ini" }));
    QVERIFY(p.languageTopic() && p.envTopic() && p.wizardTopic() && p.hostwizardTopic());
    // The typed env topic is the same object that the lookup by name returns, not a second copy.
    QCOMPARE(static_cast<CTopic*>(p.envTopic()), p.topic(QStringLiteral("env.ini")));
    QVERIFY(!p.topic(QStringLiteral("nothing")));

    QCOMPARE(p.value(QStringLiteral("CONF_REGION")), QStringLiteral("Europe"));
    QCOMPARE(p.value(QStringLiteral("GREETING")), QString::fromLatin1("caf\xe9 au lait"));
    // An unknown variable gives a null string, which tests can tell apart from an empty value.
    QVERIFY(p.value(QStringLiteral("MISSING")).isNull());
    // The variables are the profile's data fields too.
    QCOMPARE(p.property("CONF_SERVICE").toString(), QStringLiteral("ADSL"));
    QCOMPARE(p.property("GREETING").toString(), QString::fromLatin1("caf\xe9 au lait"));
    // The five set lines of env.ini (see replayLines) become five data fields.
    QCOMPARE(p.dataFields().size(), 5);

    QCOMPARE(p.wizardAddedPages(), QStringList(QStringLiteral("provider")));
    QCOMPARE(p.hostwizardIncludefileList(), QStringList(QStringLiteral("drivers.ini")));
    QCOMPARE(p.languageTopic()->messages().value(13).text(QStringLiteral("nl")),
             QStringLiteral("Dag wereld"));
    // The separator reported is the one the file uses, CR LF here, and the write-back reuses it.
    QCOMPARE(p.separator(), QStringLiteral("\r\n"));
    // Each topic points back to the profile that owns it.
    QCOMPARE(p.topic(QStringLiteral("atm.ini"))->profile(), &p);
}

void TestProfile::requiredVariables_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("topics");

    const QByteArray lang = "[ language.ini ]\n";
    // A load passes only when there is a language.ini section and the first env.ini sets every
    // required variable to a value that is not empty.
    QTest::newRow("complete") << lang + "[ env.ini ]\n" + kRequired << true
                              << QStringList({ "language.ini", "env.ini" });
    QTest::newRow("no language.ini") << "[ env.ini ]\n" + kRequired + "[ phone.ini ]\nadd\n" << false
                                     << QStringList({ "env.ini", "phone.ini" });
    QTest::newRow("no env.ini") << lang + "[ phone.ini ]\n" << false
                                << QStringList({ "language.ini", "phone.ini" });
    QByteArray empty = kRequired;
    // A value that is an empty pair of quotes counts as unset.
    empty.replace("value=ADSL", "value=\"\"");
    QTest::newRow("empty variable") << lang + "[ env.ini ]\n" + empty << false
                                    << QStringList({ "language.ini", "env.ini" });
    QByteArray missing = kRequired;
    missing.replace("CONF_TPVERSION", "CONF_VERSION");
    QTest::newRow("missing variable") << lang + "[ env.ini ]\n" + missing << false
                                      << QStringList({ "language.ini", "env.ini" });
    QByteArray quoted = kRequired;
    // A line starting with an apostrophe, like one starting with a semicolon below, is a comment,
    // so the variable is absent.
    quoted.replace("set var=CONF_REGION", "'set var=CONF_REGION");
    QTest::newRow("commented with apostrophe") << lang + "[ env.ini ]\n" + quoted << false
                                               << QStringList({ "language.ini", "env.ini" });
    QByteArray semicolon = kRequired;
    semicolon.replace("set var=CONF_REGION", ";set var=CONF_REGION");
    QTest::newRow("commented with semicolon") << lang + "[ env.ini ]\n" + semicolon << false
                                              << QStringList({ "language.ini", "env.ini" });
    // Only the first env.ini is checked; a complete set in a second env.ini does not count.
    QTest::newRow("only in a later env.ini")
        << lang + "[ env.ini ]\nset var=X value=1\n[ env.ini ]\n" + kRequired << false
        << QStringList({ "language.ini", "env.ini", "env.ini" });
    QTest::newRow("empty file") << QByteArray() << false << QStringList();
    // Lines before any section header go to no topic, so the topic list stays empty.
    QTest::newRow("no header") << kRequired << false << QStringList();
}

void TestProfile::requiredVariables()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    Loaded l = load(text);
    QCOMPARE(l.ok, ok);
    // Every failing row gives ErrorNotValid, not the code 2 that the read-failure tests expect.
    QCOMPARE(l.error, ok ? -1 : int(CProfile::ErrorNotValid));
    QTEST(topicNames(*l.profile), "topics");
    // A failed check adds no error text; only problems found while reading do.
    QVERIFY(l.profile->errors().isEmpty());
}

void TestProfile::deviceNotOpen()
{
    CProfile profile;
    QBuffer buffer;
    // The buffer is never opened.
    buffer.setData(QByteArray("[ language.ini ]\n[ env.ini ]\n") + kRequired);
    int error = 0;
    QVERIFY(!profile.load(&buffer, &error));
    // A device that is not open gives error code 2 and leaves the profile without topics, but with
    // an error message.
    QCOMPARE(error, 2);
    QVERIFY(profile.topics().isEmpty());
    QVERIFY(!profile.errors().isEmpty());
    // A null device fails too, and the error pointer may be left out.
    QVERIFY(!profile.load(nullptr));
}

void TestProfile::headers()
{
    Loaded l = load(readData(QStringLiteral("headers.ini")));
    CProfile& p = *l.profile;
    // Section names are case-sensitive: ENV.INI becomes a separate topic.
    QCOMPARE(topicNames(p), QStringList({ "env.ini", "ENV.INI", "language.ini", "last" }));
    QVERIFY(dynamic_cast<CEnvTopic*>(p.topics().at(0)));
    // Comparing typeid names fails for any subclass, which a dynamic_cast test could not show.
    QCOMPARE(typeid(*p.topics().at(1)).name(), typeid(CTopic).name());
    QVERIFY(dynamic_cast<CLanguageTopic*>(p.topics().at(2)));
    QVERIFY(p.topics().at(3)->lines().isEmpty());
    // The value comes from the lowercase env.ini, not from the Asia line in ENV.INI.
    QCOMPARE(p.value(QStringLiteral("CONF_REGION")), QStringLiteral("Europe"));
    QCOMPARE(p.topics().at(1)->content(QStringLiteral("\n")),
             QStringLiteral("set var=CONF_REGION value=Asia\n"));
    QVERIFY(p.errors().isEmpty());
    QVERIFY(!l.ok);   // CONF_PROVIDER and the others are missing
}

void TestProfile::malformedFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("topics");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("region");

    QTest::newRow("header without ]")
        << "unterminated.ini" << QStringList({ "language.ini", "phone.ini" })
        << QStringList({ "line 2: section header without ']'" }) << QString();
    QTest::newRow("over-long line")
        << "longline.ini" << QStringList({ "language.ini", "env.ini" })
        << QStringList({ "line 4 longer than 4096" }) << "Europe";
    QTest::newRow("binary junk")
        << "junk.ini" << QStringList({ "language.ini", "env.ini" })
        << QStringList({ "line 4 holds control", "line 5 holds control" }) << "Europe";
}

// Bad input is refused with a message naming the line, the rest of the file
// is read, and the load reports failure.
void TestProfile::malformedFixtures()
{
    QFETCH(QString, file);
    QFETCH(QStringList, errors);
    QFETCH(QString, region);
    QStringList traced;
    setTraceSink([&traced](const QByteArray& text) { traced.append(QString::fromLatin1(text)); });

    Loaded l = load(readData(file));
    QVERIFY(!l.ok);
    QCOMPARE(l.error, 2);
    QTEST(topicNames(*l.profile), "topics");
    // There is one profile error per refused line, in file order, and each one also reaches the
    // trace.
    QCOMPARE(l.profile->errors().size(), errors.size());
    for (int i = 0; i < errors.size(); ++i) {
        QVERIFY2(l.profile->errors().at(i).contains(errors.at(i)),
                 qPrintable(l.profile->errors().at(i)));
        QVERIFY(!traced.filter(errors.at(i)).isEmpty());
    }
    QCOMPARE(l.profile->value(QStringLiteral("CONF_REGION")), region);
    // When an env.ini was read, all four set lines after the refused lines are there.
    if (!region.isEmpty()) {
        // The lines after the refused ones are all there.
        QCOMPARE(l.profile->envTopic()->names(),
                 QStringList({ "CONF_REGION", "CONF_PROVIDER", "CONF_SERVICE", "CONF_TPVERSION" }));
    }
    if (file == QLatin1String("unterminated.ini")) {
        // The refused header's lines add no data field, and phone.ini still gets its one line.
        QVERIFY(!l.profile->hasDataField("CONF_REGION"));
        QCOMPARE(l.profile->topic(QStringLiteral("phone.ini"))->lines().size(), 1);
    }
}

void TestProfile::oversizedFileIsNotUsed()
{
    QByteArray text = "[ language.ini ]\n[ env.ini ]\n" + kRequired + "[ phone.ini ]\n";
    const QByteArray line = "add desc=entry addr=1.32\n";
    // After the valid sections, enough "add" lines are added to run about ten lines past the total
    // bound.
    text += line.repeated(int(CReader::MaxTotalLength / line.size()) + 10);
    Loaded l = load(text);
    QVERIFY(!l.ok);
    QCOMPARE(l.error, 2);
    // Once the total bound is passed, even the sections read before it are discarded: there are no
    // topics, no env topic and no data fields.
    QVERIFY(l.profile->topics().isEmpty());
    QVERIFY(!l.profile->envTopic());
    QVERIFY(l.profile->dataFields().isEmpty());
    QVERIFY(!l.profile->errors().filter(QStringLiteral("larger than")).isEmpty());
}

// The first section of a name is the one for everything: lookup, check,
// variables and replay.
void TestProfile::duplicateNamesUseFirst()
{
    Loaded l = load(readData(QStringLiteral("duplicates.ini")));
    CProfile& p = *l.profile;
    QVERIFY2(l.ok, qPrintable(p.errors().join('\n')));
    QCOMPARE(static_cast<CTopic*>(p.envTopic()), p.topic(QStringLiteral("env.ini")));
    QCOMPARE(p.value(QStringLiteral("CONF_REGION")), QStringLiteral("First"));
    QCOMPARE(p.property("CONF_REGION").toString(), QStringLiteral("First"));
    QCOMPARE(p.property("CONF_PROVIDER").toString(), QStringLiteral("KPN"));
    // Replay of phone.ini holds only the line of the first phone.ini section.
    QCOMPARE(p.topic(QStringLiteral("phone.ini"))->commandLines(),
             QStringList(QStringLiteral("add desc=first addr=1.1")));
    // Replayed set lines have their value in quotes.
    QVERIFY(p.topic(QStringLiteral("env.ini"))->commandLines().contains(
        QStringLiteral("set var=CONF_PROVIDER value=\"KPN\"")));
}

void TestProfile::reloadDropsOldVariables()
{
    CProfile profile;
    QBuffer first;
    first.setData(readData(QStringLiteral("user.ini")));
    first.open(QIODevice::ReadOnly);
    QVERIFY(profile.load(&first));
    QVERIFY(profile.hasDataField("GREETING"));

    QBuffer second;
    second.setData("[ env.ini ]\nset var=OTHER value=1\n");
    second.open(QIODevice::ReadOnly);
    // The second load fails the check (no language.ini, no required variables) but still replaces
    // everything: the old variables and wizard pages are gone and the new variable is set.
    QVERIFY(!profile.load(&second));
    QVERIFY(!profile.hasDataField("GREETING"));
    QVERIFY(!profile.property("CONF_REGION").isValid());
    QCOMPARE(profile.property("OTHER").toString(), QStringLiteral("1"));
    QCOMPARE(topicNames(profile), QStringList(QStringLiteral("env.ini")));
    QVERIFY(profile.wizardAddedPages().isEmpty());
}

void TestProfile::setPropertyWritesEnv()
{
    Loaded l = load(readData(QStringLiteral("user.ini")));
    CProfile& p = *l.profile;
    CPropertyObject* object = &p;   // generic code goes through the base

    QVERIFY(object->setProperty("CONF_PROVIDER", QStringLiteral("XS4ALL")));
    QCOMPARE(p.value(QStringLiteral("CONF_PROVIDER")), QStringLiteral("XS4ALL"));
    QCOMPARE(object->property("CONF_PROVIDER").toString(), QStringLiteral("XS4ALL"));

    // With a value in the form tr(id,text), the text is stored as the value and the id separately;
    // the reload below finds id 8 again.
    QVERIFY(object->setProperty("CONF_REGION", QStringLiteral("tr(8,Asia)")));
    QCOMPARE(p.value(QStringLiteral("CONF_REGION")), QStringLiteral("Asia"));
    QCOMPARE(object->property("CONF_REGION").toString(), QStringLiteral("Asia"));

    // An integer set without an id is written back as tr(2323).
    QVERIFY(object->setProperty("PORT", 2323));
    QCOMPARE(p.envTopic()->content(QStringLiteral("\n"), true).split('\n').at(6),
             QStringLiteral("set var=PORT value=\"tr(2323)\""));
    // An empty name is refused.
    QVERIFY(!object->setProperty("", QStringLiteral("x")));

    // What was set reads back equal from the written section.
    Loaded again = load("[ language.ini ]\n" + p.envTopic()->write(p.separator(), true).toLatin1());
    QVERIFY(again.ok);
    for (const char* name : { "CONF_PROVIDER", "CONF_REGION", "PORT", "GREETING" })
        QCOMPARE(again.profile->property(name).toString(), p.value(QLatin1String(name)));
    // The id given with tr(8,Asia) survives the write and the reload.
    QCOMPARE(again.profile->envTopic()->envLines().at(1).variable().trId(), 8);
}

void TestProfile::setPropertyWithoutEnvStoresNothing()
{
    Loaded l = load("[ phone.ini ]\nadd\n");
    CPropertyObject* object = l.profile.get();
    // Without an env.ini topic there is nowhere to store the variable, so setProperty fails and
    // adds neither a data field nor a topic.
    QVERIFY(!object->setProperty("CONF_REGION", QStringLiteral("Europe")));
    QVERIFY(!object->hasDataField("CONF_REGION"));
    QVERIFY(l.profile->value(QStringLiteral("CONF_REGION")).isNull());
    QCOMPARE(l.profile->topics().size(), 1);
}

void TestProfile::copyIsIndependent()
{
    Loaded l = load(readData(QStringLiteral("user.ini")));
    l.profile->setObjectName(QStringLiteral("user"));
    // clone returns the base type, and the cast relies on a clone of a CProfile being a CProfile.
    std::unique_ptr<CProfile> copy(static_cast<CProfile*>(l.profile->clone()));

    QCOMPARE(copy->objectName(), QStringLiteral("user"));
    QCOMPARE(topicNames(*copy), topicNames(*l.profile));
    QCOMPARE(copy->dataFields(), l.profile->dataFields());
    // The topics are copied: the env topic is a different object, and each copied topic's
    // profile() is the copy.
    QVERIFY(copy->envTopic() && copy->envTopic() != l.profile->envTopic());
    QCOMPARE(static_cast<CTopic*>(copy->envTopic()), copy->topic(QStringLiteral("env.ini")));
    for (const CTopic* topic : copy->topics())
        QCOMPARE(topic->profile(), copy.get());
    QCOMPARE(copy->wizardAddedPages(), l.profile->wizardAddedPages());

    // A change made in the copy leaves the original's value and property unchanged.
    QVERIFY(copy->setProperty("CONF_REGION", QStringLiteral("Asia")));
    QCOMPARE(l.profile->value(QStringLiteral("CONF_REGION")), QStringLiteral("Europe"));
    QCOMPARE(l.profile->property("CONF_REGION").toString(), QStringLiteral("Europe"));

    // The original is destroyed first, so the copy must hold no pointer into it.
    l.profile.reset();
    QCOMPARE(copy->value(QStringLiteral("CONF_REGION")), QStringLiteral("Asia"));
    QCOMPARE(copy->topic(QStringLiteral("phone.ini"))->commandLines().size(), 1);
}

void TestProfile::replayLines()
{
    Loaded l = load(readData(QStringLiteral("user.ini")));
    CProfile& p = *l.profile;
    // commandLines holds only the command lines of a section, the way they are replayed.
    QCOMPARE(p.topic(QStringLiteral("phone.ini"))->commandLines(),
             QStringList(QStringLiteral("add desc=pb1 addr=8.35")));
    QCOMPARE(p.topic(QStringLiteral("atm.ini"))->commandLines(),
             QStringList({ "ifadd intf=atm0", "ifconfig intf=atm0 dest=pb1 encaps=llc" }));
    const QStringList env = p.topic(QStringLiteral("env.ini"))->commandLines();
    QCOMPARE(env.size(), 5);
    // Env values come back in quotes, and the Latin-1 byte is kept.
    QCOMPARE(env.first(), QStringLiteral("set var=CONF_REGION value=\"Europe\""));
    QCOMPARE(env.last(), QString::fromLatin1("set var=GREETING value=\"caf\xe9 au lait\""));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
