// Lines of a profile section and the special sections: what they understand
// of their lines and the text they write back.

#include "service/core/ccommand.h"
#include "service/core/cenvset.h"
#include "service/core/cenvtopic.h"
#include "service/core/chostwizardtopic.h"
#include "service/core/clanguagetopic.h"
#include "service/core/cprofile.h"
#include "service/core/creader.h"
#include "service/core/cwizardtopic.h"

#include "sources/qt/lib/kernel/ctagtoken.h"
#include "sources/qt/lib/kernel/programvariant.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

#include <memory>
#include <typeinfo>

namespace {

// Joins the fixture directory to a file name. CV_PROFILE_DATA is pasted next to a string literal,
// so it must itself expand to a string literal.
QString dataPath(const QString& name)
{
    return QStringLiteral(CV_PROFILE_DATA "/") + name;
}

// Returns the whole fixture as bytes, or an empty array when the file cannot be opened. It does
// not fail the test itself; callers decide what an empty result means.
QByteArray readData(const QString& name)
{
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Loads a profile from Latin-1 text; the load result does not matter here.
std::unique_ptr<CProfile> profileFrom(const QByteArray& text)
{
    // The profile is heap-owned so it outlives the local buffer. The buffer must be opened before
    // load, because setData alone leaves it closed and nothing could be read.
    std::unique_ptr<CProfile> profile(new CProfile);
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    profile->load(&buffer);
    return profile;
}

// An absent or empty fixture only logs a warning; an empty profile is still returned, so the
// assertions that follow report the actual mismatch.
std::unique_ptr<CProfile> profileFromFile(const QString& name)
{
    const QByteArray text = readData(name);
    if (text.isEmpty())
        qWarning("fixture %s missing", qPrintable(name));
    return profileFrom(text);
}

// The section read from one line-list, without a profile around it.
template <class Topic>
std::unique_ptr<Topic> topicFrom(const QString& name, const QByteArray& body)
{
    // Each Topic used with this must be constructible from a null pointer and a section name and
    // must offer read(CReader&). The returned unique_ptr is the section's only owner.
    std::unique_ptr<Topic> topic(new Topic(nullptr, name));
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    // The body has no "[ name ]" header: the section reads its lines straight from this reader.
    CReader reader(&buffer);
    topic->read(reader);
    return topic;
}

} // namespace

// Each slot builds its own profile or section from fixture files or inline text, so slots do not
// depend on one another.
class TestTopics : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any slot, so every slot runs under the host-service variant.
    void initTestCase() { setProgramVariant(ProgramVariant::HostService); }

    void commandForms_data();
    void commandForms();
    void writtenValuesReadBack_data();
    void writtenValuesReadBack();

    void plainSectionContent();
    void plainSectionCommandLines();

    void languageSection();
    void languageWriteBackReadsBack();
    void languageOddLines();

    void envSection();
    void envSetForms_data();
    void envSetForms();
    void envWriteBackReadsBack();
    void envSetValue();
    void envMissingEquals();

    void wizardSection();
    void hostwizardSection();
    void hostwizardDuplicateTags();

    void cloneKeepsKindAndIsIndependent();
};

// Each row gives a line and whether it is scanned into tags, then the expected comment flag, tag
// count, command name and the text written back.
void TestTopics::commandForms_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parse");
    QTest::addColumn<bool>("comment");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    // A line led by a quote is a comment whether it is parsed or not: it has no tags and no name,
    // and it is written back unchanged.
    QTest::newRow("comment") << "' a comment" << true << true << 0 << "" << "' a comment";
    QTest::newRow("comment-unparsed") << "'x=1" << false << true << 0 << "" << "'x=1";
    // Unparsed, a line that looks like a command reports no tags and no name, and it keeps its
    // doubled blank.
    QTest::newRow("raw") << "add  desc=a" << false << false << 0 << "" << "add  desc=a";
    // When parsed, the command word counts as a tag: "add" plus desc and addr gives 3.
    QTest::newRow("parsed") << "add desc=\"my pb\" addr=8.35" << true << false << 3 << "add"
                            << "add desc=\"my pb\" addr=8.35";
    // Parsing collapses the run of blanks, so "add   x=1" has 2 tags and is written back as "add
    // x=1".
    QTest::newRow("parsed-blanks") << "add   x=1" << true << false << 2 << "add" << "add x=1";
    // A quoted tr() value survives parsing and is written back with its quotes.
    QTest::newRow("parsed-tr") << "t r=\"tr(4,Vier)\"" << true << false << 2 << "t"
                               << "t r=\"tr(4,Vier)\"";
}

// QTEST compares each result with the column of the same name in the current row.
void TestTopics::commandForms()
{
    QFETCH(QString, line);
    QFETCH(bool, parse);
    const CCommand command(line, parse);
    QTEST(command.isComment(), "comment");
    QTEST(command.count(), "count");
    QTEST(command.name(), "name");
    QTEST(command.toString(), "text");
    // Beyond the last tag is the empty tag, not a crash.
    QVERIFY(command.tag(command.count()).name().isEmpty());
    // A negative index also yields the empty tag.
    QVERIFY(command.tag(-1).name().isEmpty());
}

// These values need care when written: blanks, a tab, the empty value, a lone quote, a trailing
// backslash, an already escaped quote, and one Latin-1 character above ASCII.
void TestTopics::writtenValuesReadBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("word") << "word";
    QTest::newRow("blank") << "two words";
    QTest::newRow("tab") << "a\tb";
    QTest::newRow("empty") << "";
    QTest::newRow("bare quote") << "a\"b";
    QTest::newRow("trailing backslash") << "dir\\";
    QTest::newRow("escaped quote") << "a\\\"b";
    QTest::newRow("latin1") << QString::fromLatin1("caf\xe9");
}

// Every value a section writes back must scan back to itself.
void TestTopics::writtenValuesReadBack()
{
    QFETCH(QString, value);
    // Both writing forms, quoted and plain, are checked for each value.
    for (const QString& written : { CCommand::quotedValue(value), CCommand::plainValue(value) }) {
        // The tag "next" after the value proves the written value ends where it should: a trailing
        // backslash or quote must not swallow the rest of the line.
        CTagToken token(QStringLiteral("v=") + written + QStringLiteral(" next"));
        const CTag tag = token.nextTag();
        QCOMPARE(tag.value(), value);
        QVERIFY(token.hasMoreTokens());
        // Exactly the "next" tag must follow the value.
        QCOMPARE(token.nextTag().name(), QStringLiteral("next"));
    }
}

void TestTopics::plainSectionContent()
{
    // The body holds a comment, an empty line, and a command padded with blanks on both sides.
    auto topic = topicFrom<CTopic>(QStringLiteral("phone.ini"),
                                   "' the comment\n\n   add desc=a addr=1.2   \n");
    // The empty line is dropped and the comment is kept, which gives 2 lines.
    QCOMPARE(topic->lines().size(), 2);
    // By default content leaves the comment out and writes the command trimmed. The third
    // argument, true, brings comments back in their original order.
    QCOMPARE(topic->content(QStringLiteral("\r\n")), QStringLiteral("add desc=a addr=1.2\r\n"));
    QCOMPARE(topic->content(QStringLiteral("\r\n"), false, true),
             QStringLiteral("' the comment\r\nadd desc=a addr=1.2\r\n"));
    // write adds the "[ name ]" header and ends with one empty line after the last line.
    QCOMPARE(topic->write(QStringLiteral("\r\n")),
             QStringLiteral("[ phone.ini ]\r\nadd desc=a addr=1.2\r\n\r\n"));

    CTopic empty(nullptr, QStringLiteral("empty"));
    // An empty section still writes its header and the closing empty line.
    QCOMPARE(empty.write(QStringLiteral("\r\n")), QStringLiteral("[ empty ]\r\n\r\n"));
    // A plain section refuses any line offered through parseLine.
    QVERIFY(!empty.parseLine(QStringLiteral("x")));
}

// What a replay runs: no comment of either kind, no empty line; the env
// section writes its comments back, so they must be left out here too.
void TestTopics::plainSectionCommandLines()
{
    // Both comment forms, ' and ;, are left out, and the command lines keep their order.
    auto plain = topicFrom<CTopic>(QStringLiteral("phone.ini"),
                                   "' comment\n; old entry\nadd desc=a addr=1.2\nflush\n");
    QCOMPARE(plain->commandLines(),
             QStringList({ QStringLiteral("add desc=a addr=1.2"), QStringLiteral("flush") }));

    // In the env section a tr(2,x y) value is replayed in its resolved form, with neither tr() nor
    // the id.
    auto env = topicFrom<CEnvTopic>(QStringLiteral("env.ini"),
                                    "' comment\n;set var=OLD value=1\nset var=A value=\"tr(2,x y)\"\n");
    // The commented-out ";set" line is not replayed, even though the env section keeps it.
    QCOMPARE(env->commandLines(), QStringList(QStringLiteral("set var=A value=\"x y\"")));
}

void TestTopics::languageSection()
{
    auto profile = profileFromFile(QStringLiteral("language.ini"));
    auto* topic = profile->languageTopic();
    QVERIFY(topic);
    // Index 0 is a null entry in both lists. Charsets line up with languages by index, so here
    // only nl has a charset.
    QCOMPARE(topic->languages(),
             QStringList({ QString(), QStringLiteral("nl"), QStringLiteral("en") }));
    QCOMPARE(topic->charsets(),
             QStringList({ QString(), QStringLiteral("ISO-8859-1"), QString() }));
    // messages() maps a numeric id to a message whose text is looked up per language code.
    QCOMPARE(topic->messages().value(12).text(QStringLiteral("nl")), QStringLiteral("Hallo"));
    QCOMPARE(topic->messages().value(12).text(QStringLiteral("en")), QStringLiteral("Hello"));
    QCOMPARE(topic->messages().value(3).text(QStringLiteral("nl")), QStringLiteral("Drie"));
    // A message may lack a language: id 3 has an nl text but no en text.
    QVERIFY(!topic->messages().value(3).hasText(QStringLiteral("en")));
    QCOMPARE(topic->configLanguage(), QStringLiteral("nl"));

    // The text is compared byte for byte, through Latin-1, with the expected fixture, so any
    // change in order, spacing or quoting breaks this check.
    QCOMPARE(topic->content(QStringLiteral("\n")).toLatin1(), readData("language.expected"));
    // The configured language is left out with the translation flag.
    QVERIFY(!topic->content(QStringLiteral("\n"), true).contains(QStringLiteral("config")));
}

void TestTopics::languageWriteBackReadsBack()
{
    auto profile = profileFromFile(QStringLiteral("language.ini"));
    // The written text includes the section header, so it can be loaded as a whole profile.
    const QString text = profile->languageTopic()->write(QStringLiteral("\r\n"));
    // toLatin1 matches the Latin-1 input that profileFrom expects.
    auto again = profileFrom(text.toLatin1());
    QVERIFY(again->languageTopic());
    QCOMPARE(again->languageTopic()->content(QStringLiteral("\r\n")),
             profile->languageTopic()->content(QStringLiteral("\r\n")));
}

void TestTopics::languageOddLines()
{
    // This fixture of malformed lines is shared with envMissingEquals.
    auto profile = profileFromFile(QStringLiteral("missing_eq.ini"));
    auto* topic = profile->languageTopic();
    QVERIFY(topic);
    // "t r" and a value without a comma add nothing; an id that is no number is 0.
    QCOMPARE(topic->messages().keys(), QList<uint>({ 0u }));
    // The text of the id-0 message is stored under the null language.
    QCOMPARE(topic->messages().value(0).text(QString()), QStringLiteral("bad id"));
}

void TestTopics::envSection()
{
    auto profile = profileFromFile(QStringLiteral("env.ini"));
    CEnvTopic* env = profile->envTopic();
    QVERIFY(env);
    // names() keeps file order and duplicates: CONF_REGION appears twice.
    QCOMPARE(env->names(), QStringList({ "CONF_REGION", "PLAIN", "NOID", "SPACED", "CONF_REGION" }));
    // With a duplicated name, value() answers with one definition; envSetValue shows it is the
    // first.
    QCOMPARE(env->value(QStringLiteral("CONF_REGION")), QStringLiteral("Europe"));
    // The second env line carries translation id 7.
    QCOMPARE(env->envLines().at(1).variable().trId(), 7);
    QCOMPARE(env->value(QStringLiteral("SPACED")), QStringLiteral("two words"));
    // An unknown or empty name gives a null QString. This differs from the empty but non-null
    // value of a defined variable, as envMissingEquals shows.
    QVERIFY(env->value(QStringLiteral("MISSING")).isNull());
    QVERIFY(env->value(QString()).isNull());
    // Every line is also kept, scanned into tags.
    QCOMPARE(env->lines().size(), 7);
    // The line is scanned into the command word, var and value: 3 tags.
    QCOMPARE(env->lines().at(1).count(), 3);

    // With the translation flag the output must match env.expected exactly.
    QCOMPARE(env->content(QStringLiteral("\n"), true).toLatin1(), readData("env.expected"));
    // Without the flag, the second output line is the set form with its value quoted and no tr()
    // wrapper.
    QCOMPARE(env->content(QStringLiteral("\n")).split('\n').at(1),
             QStringLiteral("set var=CONF_REGION value=\"Europe\""));
}

void TestTopics::envSetForms_data()
{
    // The columns are: the line; the variable name, value and translation id read from it; and the
    // text written with and without the tr() form.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("trId");
    QTest::addColumn<QString>("withTr");
    QTest::addColumn<QString>("withoutTr");

    // tr(7,Europe) gives id 7, and the value is the text after the comma.
    QTest::newRow("tr id") << "set var=CONF_REGION value=\"tr(7,Europe)\"" << "CONF_REGION"
                           << "Europe" << 7 << "set var=CONF_REGION value=\"tr(7,Europe)\""
                           << "set var=CONF_REGION value=\"Europe\"";
    // tr() without a number gives id -1, while plain values give -2. So -1 marks a value that is
    // translatable but has no id.
    QTest::newRow("tr no id") << "set var=X value=\"tr(Hello)\"" << "X" << "Hello" << -1
                              << "set var=X value=\"tr(Hello)\"" << "set var=X value=\"Hello\"";
    // A plain value is written back quoted in both forms.
    QTest::newRow("plain") << "set var=X value=1" << "X" << "1" << -2
                           << "set var=X value=\"1\"" << "set var=X value=\"1\"";
    // Neither the first word nor the tag order matters: "export value=v var=Y" is written back as
    // a set line with var first.
    QTest::newRow("any word") << "export value=v var=Y" << "Y" << "v" << -2
                              << "set var=Y value=\"v\"" << "set var=Y value=\"v\"";
    // Without var= the line defines no variable, and it is written back as read in both forms.
    QTest::newRow("no var") << "set value=1" << "" << "1" << -2 << "set value=1" << "set value=1";
    // Lines led by ' or ;, with or without a blank after, are comments: no name, no value, and the
    // text is unchanged.
    QTest::newRow("comment") << "'set var=X value=1" << "" << "" << -2 << "'set var=X value=1"
                             << "'set var=X value=1";
    QTest::newRow("semicolon") << ";set var=X value=1" << "" << "" << -2 << ";set var=X value=1"
                               << ";set var=X value=1";
    QTest::newRow("semicolon and blank") << "; set var=X value=1" << "" << "" << -2
                                         << "; set var=X value=1" << "; set var=X value=1";
    // A value holding a bare quote is written back unquoted, as it was read, in both forms.
    QTest::newRow("bare quote") << "set var=Q value=a\"b" << "Q" << "a\"b" << -2
                                << "set var=Q value=a\"b" << "set var=Q value=a\"b";
    // A quoted name keeps its blank, and the name stays quoted when written back.
    QTest::newRow("blank in name") << "set var=\"my var\" value=1" << "my var" << "1" << -2
                                   << "set var=\"my var\" value=\"1\""
                                   << "set var=\"my var\" value=\"1\"";
}

void TestTopics::envSetForms()
{
    QFETCH(QString, line);
    // CEnvSet parses a single line by itself; no section is needed.
    const CEnvSet set(line);
    QTEST(set.variableName(), "name");
    QTEST(set.variable().value(), "value");
    QTEST(set.variable().trId(), "trId");
    QTEST(set.toString(true), "withTr");
    QTEST(set.toString(false), "withoutTr");
    // Called with no argument, toString returns the line exactly as read, which can differ from
    // both flag forms.
    QCOMPARE(set.toString(), line);   // the line as read
}

// Whatever a section writes back with the translation form reads back as the
// same variables with the same translation ids.
void TestTopics::envWriteBackReadsBack()
{
    auto profile = profileFromFile(QStringLiteral("env.ini"));
    CEnvTopic* env = profile->envTopic();
    // A brand-new name and a value ending in a backslash cover both the append path and escaping
    // on write.
    env->setValue(QStringLiteral("NEW"), QStringLiteral("set later"));
    env->setValue(QStringLiteral("ODD"), QStringLiteral("dir\\"));

    // Both flags are true: translation forms and comments are written, then reloaded as a whole
    // profile.
    auto again = profileFrom(env->write(QStringLiteral("\r\n"), true, true).toLatin1());
    CEnvTopic* back = again->envTopic();
    QVERIFY(back);
    QCOMPARE(back->names(), env->names());
    // The index walks env's lines, so back's lines must line up with them one to one.
    for (int i = 0; i < env->envLines().size(); ++i) {
        const CTag& a = env->envLines().at(i).variable();
        const CTag& b = back->envLines().at(i).variable();
        QCOMPARE(b.name(), a.name());
        QCOMPARE(b.value(), a.value());
        QCOMPARE(b.trId(), a.trId());
    }
}

void TestTopics::envSetValue()
{
    // The body has two definitions of A and one translated T with id 4.
    auto env = topicFrom<CEnvTopic>(QStringLiteral("env.ini"),
                                    "set var=A value=first\nset var=A value=second\n"
                                    "set var=T value=\"tr(4,Vier)\"\n");
    // value() answers with the first definition of a duplicated name.
    QCOMPARE(env->value(QStringLiteral("A")), QStringLiteral("first"));

    // setValue changes only that first definition; the second one stays "second".
    env->setValue(QStringLiteral("A"), QStringLiteral("changed"));
    QCOMPARE(env->envLines().at(0).variable().value(), QStringLiteral("changed"));
    QCOMPARE(env->envLines().at(1).variable().value(), QStringLiteral("second"));

    // A plain text keeps the translation id; a tr() form sets it.
    env->setValue(QStringLiteral("T"), QStringLiteral("Quatre"));
    QCOMPARE(env->envLines().at(2).toString(true), QStringLiteral("set var=T value=\"tr(4,Quatre)\""));
    env->setValue(QStringLiteral("T"), QStringLiteral("tr(9,Neun)"));
    // A tr(9,Neun) value replaces the earlier id 4 with 9.
    QCOMPARE(env->envLines().at(2).variable().trId(), 9);

    // A new variable is appended, marked translatable without an id.
    env->setValue(QStringLiteral("B"), QStringLiteral("new"));
    // The appended line takes the count from 3 to 4.
    QCOMPARE(env->envLines().size(), 4);
    // Written with the flag, the new line shows tr(new) with no id; without the flag, it shows the
    // plain quoted value.
    QCOMPARE(env->envLines().last().toString(true), QStringLiteral("set var=B value=\"tr(new)\""));
    QCOMPARE(env->envLines().last().toString(false), QStringLiteral("set var=B value=\"new\""));

    // An empty name defines nothing.
    env->setValue(QString(), QStringLiteral("x"));
    QCOMPARE(env->envLines().size(), 4);
}

void TestTopics::envMissingEquals()
{
    auto profile = profileFromFile(QStringLiteral("missing_eq.ini"));
    CEnvTopic* env = profile->envTopic();
    QVERIFY(env);
    // "set var CONF_REGION value Europe" names no variable; "value" alone is empty.
    QCOMPARE(env->names(), QStringList({ "CONF_PROVIDER", "CONF_SERVICE", "CONF_TPVERSION" }));
    // CONF_PROVIDER is defined with an empty value: the result is empty but not null, unlike the
    // result for an unknown name.
    QVERIFY(!env->value(QStringLiteral("CONF_PROVIDER")).isNull());
    QVERIFY(env->value(QStringLiteral("CONF_PROVIDER")).isEmpty());
    const QStringList lines = env->content(QStringLiteral("\n")).split('\n');
    // The line without any '=' is written back exactly as read.
    QCOMPARE(lines.at(0), QStringLiteral("set var CONF_REGION value Europe"));
    // A set line with a value but no var is still written back, with its value requoted.
    QCOMPARE(lines.at(2), QStringLiteral("set value=\"orphan\""));

    // The same fixture yields no wizard pages, no install entries and no include files.
    QCOMPARE(profile->wizardAddedPages(), QStringList());
    QVERIFY(profile->hostwizardTopic()->installEntries().isEmpty());
    QVERIFY(profile->hostwizardIncludefileList().isEmpty());
}

void TestTopics::wizardSection()
{
    auto profile = profileFromFile(QStringLiteral("wizard.ini"));
    CWizardTopic* wizard = profile->wizardTopic();
    QVERIFY(wizard);
    // Page names keep their blanks, as in "last page".
    QCOMPARE(wizard->addedPages(), QStringList({ "welcome", "last page" }));
    // The profile exposes the same list as a Qt property, which QObject::property reads by name.
    QCOMPARE(profile->property("wizardAddedPages").toStringList(), wizard->addedPages());

    // groups() is a list of groups, each a list of entries in fixture order; the first group holds
    // net, vpi and vci.
    const auto& groups = wizard->groups();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).size(), 3);
    QCOMPARE(groups.at(0).at(0).variable(), QStringLiteral("net"));
    QCOMPARE(groups.at(0).at(1).variable(), QStringLiteral("vpi"));
    QCOMPARE(groups.at(0).at(2).variable(), QStringLiteral("vci"));
    QCOMPARE(groups.at(1).size(), 1);
    // The second group's single entry reports its group as dsl.
    QCOMPARE(groups.at(1).at(0).group(), QStringLiteral("dsl"));
    QCOMPARE(groups.at(0).at(0).tagValue(QStringLiteral("label")), QStringLiteral("Network"));
    // Asking for a tag the entry lacks gives an empty string rather than an error.
    QVERIFY(groups.at(0).at(0).tagValue(QStringLiteral("none")).isEmpty());

    QCOMPARE(wizard->content(QStringLiteral("\n")).toLatin1(), readData("wizard.expected"));
}

void TestTopics::hostwizardSection()
{
    auto profile = profileFromFile(QStringLiteral("hostwizard.ini"));
    CHostwizardTopic* host = profile->hostwizardTopic();
    QVERIFY(host);
    QCOMPARE(host->installEntries().size(), 1);
    // The conversion to QStringList makes the comparison check the order of the keys as well as
    // their names.
    QCOMPARE(QStringList(host->installEntries().at(0).keys()), QStringList({ "name", "software", "version" }));
    // Include file names keep their blanks, as in "my files.ini".
    QCOMPARE(host->includeFiles(), QStringList({ "drivers.ini", "my files.ini" }));
    QCOMPARE(profile->property("hostwizardIncludefileList").toStringList(), host->includeFiles());

    // With the second argument true the output must match hostwizard.expected; without it, no
    // includefile line is written.
    QCOMPARE(host->content(QStringLiteral("\n"), true).toLatin1(), readData("hostwizard.expected"));
    QVERIFY(!host->content(QStringLiteral("\n")).contains(QStringLiteral("includefile")));

    // Written back with the include files, it reads back the same.
    auto again = profileFrom(host->write(QStringLiteral("\r\n"), true).toLatin1());
    // The reloaded profile keeps the include list and the single install entry.
    QCOMPARE(again->hostwizardIncludefileList(), host->includeFiles());
    QCOMPARE(again->hostwizardTopic()->installEntries().size(), 1);
}

void TestTopics::hostwizardDuplicateTags()
{
    auto profile = profileFromFile(QStringLiteral("duplicates.ini"));
    CHostwizardTopic* host = profile->hostwizardTopic();
    QVERIFY(host);
    QCOMPARE(host->installEntries().size(), 1);
    // Although the fixture repeats tags, the entry keeps a single version, 2.
    QCOMPARE(host->installEntries().at(0).value(QStringLiteral("version")).value(),
             QStringLiteral("2"));
    // The entry is written back with each tag once.
    QCOMPARE(host->content(QStringLiteral("\n")), QStringLiteral("install software=a version=2\n"));
}

void TestTopics::cloneKeepsKindAndIsIndependent()
{
    auto profile = profileFromFile(QStringLiteral("user.ini"));
    // The check covers every section of user.ini, whatever its kind.
    for (CTopic* topic : profile->topics()) {
        std::unique_ptr<CTopic> copy(topic->clone());
        // typeid of the dereferenced pointers compares dynamic types, so a clone must be the same
        // subclass and not a plain CTopic.
        QCOMPARE(typeid(*copy).name(), typeid(*topic).name());
        // Both flags give the fullest written form, so anything lost in cloning shows up here.
        QCOMPARE(copy->write(QStringLiteral("\n"), true, true),
                 topic->write(QStringLiteral("\n"), true, true));
    }

    // Changing the clone's CONF_REGION must leave the original at Europe, proving the clone shares
    // no env lines with it.
    std::unique_ptr<CTopic> copy(profile->envTopic()->clone());
    // The static_cast relies on the loop above, which showed that a clone has the same dynamic
    // type as its source.
    static_cast<CEnvTopic*>(copy.get())->setValue(QStringLiteral("CONF_REGION"), QStringLiteral("Asia"));
    QCOMPARE(profile->envTopic()->value(QStringLiteral("CONF_REGION")), QStringLiteral("Europe"));
    QCOMPARE(static_cast<CEnvTopic*>(copy.get())->value(QStringLiteral("CONF_REGION")),
             QStringLiteral("Asia"));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication and runs every private slot. The moc include is
// needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_GUILESS_MAIN(TestTopics)
#include "tst_topics.moc"
