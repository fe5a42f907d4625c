/*
 * Tests the locale helpers that map between four-digit hex language ids, two-letter codes and
 * language names, and that derive the system and user language from the environment. setLocales
 * sets the system locale through CV_SYSTEM_LOCALE and the user locale through LC_ALL before the
 * functions that read them are called. Data-driven rows cover known, shared, unknown and malformed
 * inputs for each mapping, and localeTexts checks the per-locale id, name and country texts for
 * both sides.
 */
#include "sources/qt/lib/kernel/winkernel/winlocale.h"

#include <QtTest>

class TestWinLocale : public QObject
{
    Q_OBJECT

private:
    // LC_MESSAGES and LANG are cleared so that only LC_ALL names the user locale. An empty user
    // also unsets LC_ALL, leaving the user language to fall back to the system one.
    void setLocales(const QByteArray& system, const QByteArray& user)
    {
        qputenv("CV_SYSTEM_LOCALE", system);
        qunsetenv("LC_MESSAGES");
        qunsetenv("LANG");
        if (user.isEmpty())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", user);
    }

private slots:
    void languageCodeFromId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        QTest::newRow("0409 en") << "0409" << "en";
        QTest::newRow("0809 en") << "0809" << "en";
        QTest::newRow("0413 nl") << "0413" << "nl";
        QTest::newRow("040c fr") << "040c" << "fr";
        QTest::newRow("0404 zh") << "0404" << "zh";
        QTest::newRow("0804 zh") << "0804" << "zh";
        QTest::newRow("0406 da") << "0406" << "da";
        QTest::newRow("0414 no") << "0414" << "no";
        QTest::newRow("0415 pl") << "0415" << "pl";
        QTest::newRow("0416 pt") << "0416" << "pt";
        QTest::newRow("041d sv") << "041d" << "sv";
        QTest::newRow("0411 ja unknown") << "0411" << "??";
        QTest::newRow("not hex") << "zz" << "??";
        QTest::newRow("empty") << "" << "??";
    }
    void languageCodeFromId()
    {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QCOMPARE(::languageCodeFromId(id), code);
    }

    void languageIdFromCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<uint>("id");
        // Matching ignores case. Some codes return a bare primary id such as 0x07, others a full
        // id such as 0x040C, and an unknown code gives 0.
        QTest::newRow("de") << "de" << 0x07u;
        QTest::newRow("EN any case") << "EN" << 0x09u;
        QTest::newRow("es") << "es" << 0x0Au;
        QTest::newRow("fr") << "fr" << 0x040Cu;
        QTest::newRow("it") << "it" << 0x10u;
        QTest::newRow("nl") << "nl" << 0x13u;
        QTest::newRow("pt") << "pt" << 0x0416u;
        QTest::newRow("sv") << "sv" << 0x1Du;
        QTest::newRow("zh") << "zh" << 0x0404u;
        QTest::newRow("da") << "da" << 0x0406u;
        QTest::newRow("el") << "el" << 0x0408u;
        QTest::newRow("fi") << "fi" << 0x040Bu;
        QTest::newRow("no") << "no" << 0x0414u;
        QTest::newRow("pl") << "pl" << 0x0415u;
        QTest::newRow("xx") << "xx" << 0u;
    }
    void languageIdFromCode()
    {
        QFETCH(QString, code);
        QFETCH(uint, id);
        QCOMPARE(::languageIdFromCode(code), id);
    }

    void languageName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("noLookup");
        QTest::addColumn<QString>("name");
        // noLookup only matters for languages without a built-in name. es keeps its native name
        // even with the flag set, while da gives Danish when looked up and its own code when not.
        // An unknown code comes back unchanged either way.
        QTest::newRow("fr") << "fr" << false << QString::fromUtf8("Fran\xc3\xa7" "ais");
        QTest::newRow("es") << "es" << true << QString::fromUtf8("Espa\xc3\xb1ol");
        QTest::newRow("pt") << "pt" << false << QString::fromUtf8("Portugu\xc3\xaas");
        QTest::newRow("zh") << "zh" << false
                            << QString::fromUtf8("\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87 ( Simplified Chinese )");
        QTest::newRow("da looked up") << "da" << false << "Danish";
        QTest::newRow("da not looked up") << "da" << true << "da";
        QTest::newRow("fi looked up") << "fi" << false << "Finnish";
        QTest::newRow("xx") << "xx" << false << "xx";
        QTest::newRow("xx no lookup") << "xx" << true << "xx";
    }
    void languageName()
    {
        QFETCH(QString, code);
        QFETCH(bool, noLookup);
        QFETCH(QString, name);
        QCOMPARE(::languageName(code, noLookup), name);
    }

    void languageCode()
    {
        // Only the built-in names map back, and with exact case: English gives en, english gives
        // nothing, and Danish gives nothing although languageName can produce it.
        QCOMPARE(::languageCode("English"), QString("en"));
        QCOMPARE(::languageCode("english"), QString());
        QCOMPARE(::languageCode(QString::fromUtf8("Fran\xc3\xa7" "ais")), QString("fr"));
        QCOMPARE(::languageCode("Danish"), QString());
    }

    void defaultLanguages_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("systemCode");
        QTest::addColumn<QString>("userCode");
        QTest::newRow("dutch system") << QByteArray("nl_NL.UTF-8") << QByteArray("de_DE.UTF-8") << "nl" << "de";
        // A language without a two-letter code is reported as win plus its four-digit id: ja gives
        // win0411, and the unmapped xx gives win0000.
        QTest::newRow("japanese system") << QByteArray("ja_JP.UTF-8") << QByteArray("ja_JP") << "win0411" << "win0411";
        // The C and POSIX locales both count as English.
        QTest::newRow("C locale") << QByteArray("C") << QByteArray("POSIX") << "en" << "en";
        QTest::newRow("user falls back to system") << QByteArray("fr_BE.UTF-8") << QByteArray() << "fr" << "fr";
        QTest::newRow("chinese") << QByteArray("zh_CN.GB2312") << QByteArray("pt_BR") << "zh" << "pt";
        QTest::newRow("unknown language") << QByteArray("xx_YY") << QByteArray("sv_SE") << "win0000" << "sv";
    }
    void defaultLanguages()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, user);
        QFETCH(QString, systemCode);
        QFETCH(QString, userCode);
        setLocales(system, user);
        QCOMPARE(systemLanguage(), systemCode);
        QCOMPARE(userLanguage(), userCode);
    }

    void localeTexts()
    {
        // true selects the system locale and false the user locale; de_DE gives id 0407 and nl_BE
        // gives 0813.
        setLocales("de_DE.UTF-8", "nl_BE.UTF-8");
        QCOMPARE(localeLanguageId(true), QString("0407"));
        QCOMPARE(localeEnglishLanguageName(true), QString("German"));
        QCOMPARE(localeNativeLanguageName(true), QString("Deutsch"));
        QCOMPARE(localeAbbrevLanguageName(true), QString("DED"));
        QCOMPARE(localeCountryCode(true), QString("DE"));
        QCOMPARE(localeEnglishCountryName(true), QString("Germany"));
        QCOMPARE(localeLanguageId(false), QString("0813"));
        QCOMPARE(localeEnglishCountryName(false), QString("Belgium"));
        QCOMPARE(localeLanguageName(false), QString("Dutch"));

        // An unmapped locale gives Unknown for ids and names alike.
        setLocales("xx_YY", "xx_YY");
        QCOMPARE(localeLanguageId(true), QString("Unknown"));
        QCOMPARE(localeNativeCountryName(false), QString("Unknown"));
        QCOMPARE(englishLanguageName(0), QString("Unknown"));
        // englishLanguageName knows 0x0411 even though languageCodeFromId has no code for 0411.
        QCOMPARE(englishLanguageName(0x0411), QString("Japanese"));
    }
};

QTEST_GUILESS_MAIN(TestWinLocale)
#include "tst_winlocale.moc"
