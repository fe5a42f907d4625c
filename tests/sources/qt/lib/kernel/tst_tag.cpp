/*
 * Tests the tag scanner and the tag type. CTagToken splits a line into tags one nextTag() at a
 * time while hasMoreTokens() holds. CTag keeps a name, a value, an id and a quote flag, parses a
 * tr(id,text) value into a text and an id, and prints itself back with toString(). The
 * table-driven slots pair each input with the tags and printed forms it must give, so a change to
 * a scanning rule shows up as a failing row. Further slots cover setting values, the tr form of
 * value(), the 1023-character cut and the shared empty tag.
 */
#include "sources/qt/lib/kernel/ctag.h"
#include "sources/qt/lib/kernel/ctagtoken.h"

#include <QtTest>

#include <climits>

namespace {

// A scanned tag in one comparable text: name|value|id|quoted.
QString describe(const CTag& tag)
{
    // Quoted tags show as q and unquoted ones as -. For example y="a b" gives y|a b|-2|q, so two
    // tags that differ only in quoting still compare unequal.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(tag.name(), tag.value(), QString::number(tag.trId()),
             tag.isQuoted() ? QStringLiteral("q") : QStringLiteral("-"));
}

// Collects each tag's description in scan order and, when printed is given, also its toString()
// form; a null printed skips the printing.
QStringList scan(const QString& line, QStringList* printed = nullptr)
{
    QStringList tags;
    CTagToken tokens(line);
    int guard = 0;
    // The guard stops the loop after 9999 tags, so a scanner that stops advancing fails the
    // comparison instead of hanging the test.
    while (tokens.hasMoreTokens() && ++guard < 10000) {
        const CTag tag = tokens.nextTag();
        tags.append(describe(tag));
        if (printed)
            printed->append(tag.toString());
    }
    return tags;
}

} // namespace

class TestTag : public QObject
{
    Q_OBJECT
private slots:
    void scanner_data();
    void scanner();
    void setValue_data();
    void setValue();
    void valueWithTr();
    void toString_data();
    void toString();
    void longNamesAndValuesAreCut();
    void emptyTag();
};

// Ids in these rows are -2 for a value without tr, -1 for tr without an id, and the parsed number
// otherwise. Blanks end names and unquoted values, and a tr(...) holding a blank is split like any
// other text. An unterminated quote drops that tag's value and the rest of the line. An escaped
// quote stays inside the value together with its backslash.
void TestTag::scanner_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("tags");      // name|value|id|quoted
    QTest::addColumn<QStringList>("printed");   // toString of each tag

    QTest::newRow("three kinds")
        << QStringLiteral("x=1 y=\"a b\" z")
        << QStringList{"x|1|-2|-", "y|a b|-2|q", "z||-2|-"}
        << QStringList{"x=1", "y=\"a b\"", "z"};
    QTest::newRow("names alone") << QStringLiteral("a b") << QStringList{"a||-2|-", "b||-2|-"}
                                 << QStringList{"a", "b"};
    QTest::newRow("quoted tr with id")
        << QStringLiteral("t=\"tr(12,Hello)\"") << QStringList{"t|Hello|12|q"}
        << QStringList{"t=\"tr(12,Hello)\""};
    QTest::newRow("unquoted tr without id") << QStringLiteral("t=tr(Hello)")
                                            << QStringList{"t|Hello|-1|-"} << QStringList{"t=Hello"};
    // A tr id that is not a number becomes 0; since 0 counts as an id, toString prints the full tr
    // form rather than the bare text.
    QTest::newRow("tr id not a number") << QStringLiteral("t=tr(abc,x)")
                                        << QStringList{"t|x|0|-"} << QStringList{"t=\"tr(0,x)\""};
    QTest::newRow("tr with blank ends unquoted value")
        << QStringLiteral("t=tr(1, a b)") << QStringList{"t|tr(1,|-2|-", "a||-2|-", "b)||-2|-"}
        << QStringList{"t=tr(1,", "a", "b)"};
    QTest::newRow("escaped quote stays")
        << QStringLiteral("q=\"say \\\"hi\\\" now\" next")
        << QStringList{"q|say \\\"hi\\\" now|-2|q", "next||-2|-"}
        << QStringList{"q=\"say \\\"hi\\\" now\"", "next"};
    QTest::newRow("unterminated quote loses the rest")
        << QStringLiteral("a=1 b=\"open c=3") << QStringList{"a|1|-2|-", "b||-2|-"}
        << QStringList{"a=1", "b"};
    QTest::newRow("equals at end") << QStringLiteral("k=") << QStringList{"k||-2|-"}
                                   << QStringList{"k"};
    QTest::newRow("blanks around equals") << QStringLiteral("k = ") << QStringList{"k||-2|-"}
                                          << QStringList{"k"};
    QTest::newRow("blanks before value") << QStringLiteral("k =\t v w")
                                         << QStringList{"k|v|-2|-", "w||-2|-"}
                                         << QStringList{"k=v", "w"};
    QTest::newRow("quoted empty") << QStringLiteral("k=\"\"") << QStringList{"k||-2|q"}
                                  << QStringList{"k=\"\""};
    // Unlike a name, an unquoted value runs past a tab and ends only at a space; toString then
    // quotes the value because it holds a blank character.
    QTest::newRow("tab inside unquoted value") << QStringLiteral("v=a\tb c")
                                               << QStringList{"v|a\tb|-2|-", "c||-2|-"}
                                               << QStringList{"v=\"a\tb\"", "c"};
    QTest::newRow("tab ends a name") << QStringLiteral("a\tb") << QStringList{"a||-2|-", "b||-2|-"}
                                     << QStringList{"a", "b"};
    QTest::newRow("blanks only") << QStringLiteral(" \t  ") << QStringList{} << QStringList{};
    QTest::newRow("trailing blank after quote") << QStringLiteral("a=\"x\"  ")
                                                << QStringList{"a|x|-2|q"} << QStringList{"a=\"x\""};
    QTest::newRow("empty name") << QStringLiteral("=v") << QStringList{"|v|-2|-"}
                                << QStringList{"=v"};
    QTest::newRow("value holding equals") << QStringLiteral("a=b=c") << QStringList{"a|b=c|-2|-"}
                                          << QStringList{"a=b=c"};
    // A closing quote ends the tag even without a following blank, so b=1 starts the next tag
    // right after it.
    QTest::newRow("quote right after value") << QStringLiteral("a=\"x\"b=1")
                                             << QStringList{"a|x|-2|q", "b|1|-2|-"}
                                             << QStringList{"a=\"x\"", "b=1"};
    // A backslash as the last character of an open quote leaves the tag unquoted and without a
    // value, like any unterminated quote.
    QTest::newRow("backslash at end of open quote") << QStringLiteral("a=\"x\\")
                                                    << QStringList{"a||-2|-"} << QStringList{"a"};
}

void TestTag::scanner()
{
    QFETCH(QString, line);
    QFETCH(QStringList, tags);
    QFETCH(QStringList, printed);
    QStringList out;
    QCOMPARE(scan(line, &out), tags);
    QCOMPARE(out, printed);
}

// Only a lower-case tr(...) spanning the whole text is parsed. The id is the leading digits after
// blanks, so 3x gives 3, a sign gives 0 and a number too large is clamped to INT_MAX. The text
// after the first comma is trimmed and keeps any later commas.
void TestTag::setValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("id");
    QTest::newRow("plain") << "abc" << "abc" << -2;
    QTest::newRow("tr no id, blanks trimmed") << "tr(  Hello  )" << "Hello" << -1;
    QTest::newRow("tr with id") << "tr(12,Hello)" << "Hello" << 12;
    QTest::newRow("tr with blanks before id") << "tr(  7 , a b )" << "a b" << 7;
    QTest::newRow("tr id then junk") << "tr(3x,v)" << "v" << 3;
    QTest::newRow("tr with sign is no number") << "tr(-5,v)" << "v" << 0;
    QTest::newRow("tr with several commas") << "tr(1,a,b)" << "a,b" << 1;
    QTest::newRow("tr empty") << "tr()" << "" << -1;
    QTest::newRow("huge id is kept in range") << "tr(99999999999999999999,v)" << "v" << INT_MAX;
    QTest::newRow("upper case is no tr") << "TR(1,x)" << "TR(1,x)" << -2;
    QTest::newRow("no closing bracket") << "tr(1,x" << "tr(1,x" << -2;
    QTest::newRow("text after bracket") << "tr(x) y" << "tr(x) y" << -2;
}

// Each row goes through the two-argument constructor, which must parse tr(...) the way setValue()
// does; isTr() has to agree with the id, and the tag starts unquoted.
void TestTag::setValue()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(int, id);
    CTag tag(QStringLiteral("n"), text);
    QCOMPARE(tag.value(), value);
    QCOMPARE(tag.trId(), id);
    QCOMPARE(tag.isTr(), id != CTag::NotTranslated);
    QVERIFY(!tag.isQuoted());
}

void TestTag::valueWithTr()
{
    CTag tag(QStringLiteral("n"), QStringLiteral("tr(12,Hello)"));
    // value(true) rebuilds the tr form with a blank after the comma, while toString prints none,
    // so the two forms are not interchangeable.
    QCOMPARE(tag.value(true), QStringLiteral("tr(12, Hello)"));
    QCOMPARE(tag.value(false), QStringLiteral("Hello"));
    tag.setValue(QStringLiteral("tr(World)"));
    QCOMPARE(tag.value(true), QStringLiteral("tr(-1, World)"));
    // A plain text keeps the id that was there.
    tag.setValue(QStringLiteral("plain"));
    QCOMPARE(tag.trId(), -1);
    // Because the id -1 survived, value(true) returns even a plain text in tr form; only a tag
    // that never had tr returns the bare text.
    QCOMPARE(tag.value(true), QStringLiteral("tr(-1, plain)"));
    CTag plain(QStringLiteral("n"), QStringLiteral("x"));
    QCOMPARE(plain.value(true), QStringLiteral("x"));
}

// toString prints only the name when the value is empty and the tag unquoted, whatever the id. It
// quotes values that hold a blank or a newline, or that are flagged quoted. It adds the tr form
// only for ids of 0 or more and never escapes inner quotes or backslashes.
void TestTag::toString_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<QString>("printed");
    QTest::newRow("name only") << "" << -2 << false << "k";
    QTest::newRow("quoted empty") << "" << -2 << true << "k=\"\"";
    QTest::newRow("empty with id prints name only") << "" << 4 << false << "k";
    QTest::newRow("plain") << "v" << -2 << false << "k=v";
    QTest::newRow("blank inside") << "a b" << -2 << false << "k=\"a b\"";
    QTest::newRow("newline inside") << "a\nb" << -2 << false << "k=\"a\nb\"";
    QTest::newRow("quoted plain") << "v" << -2 << true << "k=\"v\"";
    QTest::newRow("id -1 prints the plain value") << "v" << -1 << true << "k=\"v\"";
    QTest::newRow("id form, no blank after comma") << "a b" << 0 << false << "k=\"tr(0,a b)\"";
    QTest::newRow("inner quotes not escaped") << "a\"b\\" << -2 << false << "k=a\"b\\";
}

void TestTag::toString()
{
    QFETCH(QString, value);
    QFETCH(int, id);
    QFETCH(bool, quoted);
    QFETCH(QString, printed);
    CTag tag(QStringLiteral("k"));
    tag.setValue(value);
    tag.setTrId(id);
    tag.setQuoted(quoted);
    QCOMPARE(tag.toString(), printed);
    // What toString prints scans back to the same tag (quoted where needed).
    if (!value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))) {
        CTagToken back(printed);
        const CTag again = back.nextTag();
        QCOMPARE(again.name(), tag.name());
        QCOMPARE(again.value(), tag.value());
        if (id >= 0 && !value.isEmpty())
            QCOMPARE(again.trId(), id);
        QVERIFY(!back.hasMoreTokens());
    }
}

// Names and unquoted values are cut at 1023 characters and the scan goes on
// with what follows; quoted values are cut and the scan goes on after the quote.
void TestTag::longNamesAndValuesAreCut()
{
    // A 1500-character name is cut at MaxLength: the first tag gets 1023 n's and no value, and the
    // remaining 477 n's take the =1.
    const QString longName(1500, QLatin1Char('n'));
    CTagToken names(longName + QStringLiteral("=1"));
    CTag first = names.nextTag();
    QCOMPARE(first.name().size(), CTagToken::MaxLength);
    QVERIFY(first.value().isEmpty());
    CTag second = names.nextTag();
    QCOMPARE(second.name(), QString(1500 - 1023, QLatin1Char('n')));
    QCOMPARE(second.value(), QStringLiteral("1"));
    QVERIFY(!names.hasMoreTokens());

    // Exactly 1023 v's put the cut right before rest, which then scans as a tag name of its own.
    const QString longValue = QString(1023, QLatin1Char('v')) + QStringLiteral("rest");
    CTagToken values(QStringLiteral("a=") + longValue + QStringLiteral(" b"));
    QCOMPARE(values.nextTag().value().size(), CTagToken::MaxLength);
    QCOMPARE(values.nextTag().name(), QStringLiteral("rest"));
    QCOMPARE(values.nextTag().name(), QStringLiteral("b"));
    QVERIFY(!values.hasMoreTokens());

    // Here the 3000 x's are cut to 1023, but the other 1977 are skipped up to the closing quote,
    // so the next tag is after and not a piece of the value.
    CTagToken quoted(QStringLiteral("q=\"") + QString(3000, QLatin1Char('x'))
                     + QStringLiteral("\" after"));
    const CTag q = quoted.nextTag();
    QCOMPARE(q.value(), QString(1023, QLatin1Char('x')));
    QVERIFY(q.isQuoted());
    QCOMPARE(quoted.nextTag().name(), QStringLiteral("after"));
}

void TestTag::emptyTag()
{
    // empty() hands out one shared instance, checked by address below, with a blank name and
    // value, id -2 and no quote.
    const CTag& e = CTag::empty();
    QVERIFY(e.name().isEmpty());
    QVERIFY(e.value().isEmpty());
    QCOMPARE(e.trId(), -2);
    QVERIFY(!e.isQuoted());
    QCOMPARE(&CTag::empty(), &e);
}

QTEST_MAIN(TestTag)
#include "tst_tag.moc"
