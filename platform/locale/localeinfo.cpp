/*
 * Maps POSIX locale names to Windows-style language ids and locale texts. A name is stripped of
 * codeset and modifier and looked up whole in kSublanguages for country-specific ids. Failing
 * that, its language part is looked up in kPrimaries to form an id with the default sublanguage.
 * userLocaleName and systemLocaleName pick the name from the environment or from config files.
 * localeText pairs the id with a QLocale built from the same name to answer one Field.
 */
#include "platform/locale/localeinfo.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

namespace localeinfo {

namespace {

struct Primary
{
    const char* iso;
    int primary;
};

// Primary language ids of Windows and the ISO 639-1 codes they stand for.
const Primary kPrimaries[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
    {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
    {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36},
    {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41},
    {"gl", 0x56},
};

struct Sublanguage
{
    const char* locale; // language_COUNTRY
    quint16 id;
};

// Countries whose id is not the language's default sublanguage (1).
const Sublanguage kSublanguages[] = {
    {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_HK", 0x0C04}, {"en_GB", 0x0809},
    {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_IE", 0x1809}, {"en_NZ", 0x1409},
    {"nl_BE", 0x0813}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"it_CH", 0x0810}, {"pt_PT", 0x0816},
    {"es_MX", 0x080A}, {"sv_FI", 0x081D}, {"nn_NO", 0x0814},
};

// "nl_NL.UTF-8@euro" -> "nl_NL"
QString baseName(const QString& localeName)
{
    QString n = localeName;
    int cut = n.indexOf(QLatin1Char('.'));
    if (cut >= 0)
        n.truncate(cut);
    cut = n.indexOf(QLatin1Char('@'));
    if (cut >= 0)
        n.truncate(cut);
    return n.trimmed();
}

bool isPosixDefault(const QString& base)
{
    return base.isEmpty() || base == QLatin1String("C") || base == QLatin1String("POSIX");
}

// Returns the value of the first LANG= line, with one pair of matching single or double quotes
// removed, so LANG="de_DE.UTF-8" gives de_DE.UTF-8. Non-regular files, files over 64 KiB and files
// without such a line give empty.
QString langFromFile(const QString& path)
{
    QFileInfo info(path);
    if (!info.isFile() || info.size() > 64 * 1024)
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray& raw : lines) {
        QByteArray line = raw.trimmed();
        if (!line.startsWith("LANG="))
            continue;
        QByteArray v = line.mid(5).trimmed();
        if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')) && v.endsWith(v.at(0)))
            v = v.mid(1, v.size() - 2);
        return QString::fromLocal8Bit(v);
    }
    return QString();
}

// C, POSIX and empty names fall back to en_US, so the QLocale agrees with the 0x0409 id that
// languageIdOfLocale gives them.
QLocale qlocaleOf(const QString& localeName)
{
    const QString base = baseName(localeName);
    return QLocale(isPosixDefault(base) ? QStringLiteral("en_US") : base);
}

} // namespace

QString isoCodeOfPrimaryLanguage(int primary)
{
    // The first match wins, so 0x14, shared by nb, no and nn, returns "nb".
    for (const Primary& p : kPrimaries) {
        if (p.primary == primary)
            return QString::fromLatin1(p.iso);
    }
    return QString();
}

QString userLocaleName()
{
    // A variable set to the empty string is skipped like an unset one.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray v = qgetenv(var);
        if (!v.isEmpty())
            return QString::fromLocal8Bit(v);
    }
    return systemLocaleName();
}

QString systemLocaleName()
{
    const QByteArray env = qgetenv("CV_SYSTEM_LOCALE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // A file that is missing, too big or lacks LANG falls through to the next source, and "C" is
    // the last resort.
    QString lang = langFromFile(QStringLiteral("/etc/default/locale"));
    if (lang.isEmpty())
        lang = langFromFile(QStringLiteral("/etc/locale.conf"));
    return lang.isEmpty() ? QStringLiteral("C") : lang;
}

quint16 languageIdOfLocale(const QString& localeName)
{
    const QString base = baseName(localeName);
    if (isPosixDefault(base))
        return 0x0409;
    // Whole names are matched first, case-sensitively, so en_GB gives 0x0809 instead of the
    // default id for en, and nn_NO gives 0x0814 rather than 0x0414.
    for (const Sublanguage& s : kSublanguages) {
        if (base == QLatin1String(s.locale))
            return s.id;
    }
    // Otherwise sublanguage 1 goes into bits 10 and up. For example, nl_NL.UTF-8 becomes base
    // nl_NL, language nl and primary 0x13, giving id 0x0400 | 0x13 = 0x0413.
    const QString language = base.section(QLatin1Char('_'), 0, 0).toLower();
    for (const Primary& p : kPrimaries) {
        if (language == QLatin1String(p.iso))
            return quint16((1 << 10) | p.primary);
    }
    return 0;
}

quint16 userDefaultLangId()
{
    return languageIdOfLocale(userLocaleName());
}

quint16 systemDefaultLangId()
{
    return languageIdOfLocale(systemLocaleName());
}

QString englishLanguageName(quint16 langId)
{
    // The low ten bits hold the primary language: 0x0809 & 0x3FF = 0x09, which maps to en and then
    // to the English language name.
    const QString iso = isoCodeOfPrimaryLanguage(langId & 0x3FF);
    if (iso.isEmpty())
        return QString();
    const QLocale::Language language = QLocale(iso).language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QString();
    return QLocale::languageToString(language);
}

bool localeText(bool system, Field field, QString* text)
{
    const QString name = system ? systemLocaleName() : userLocaleName();
    const quint16 id = languageIdOfLocale(name);
    // An unknown language is refused before any QLocale is built. *text is written only when the
    // call succeeds.
    if (id == 0)
        return false;
    const QLocale locale = qlocaleOf(name);
    if (locale.language() == QLocale::C)
        return false;
    const QString parts = locale.name(); // "nl_NL"
    const QString country = parts.section(QLatin1Char('_'), 1, 1);
    QString t;
    switch (field) {
    // The id is printed as lowercase hex padded to four digits, so 0x413 gives "0413".
    case LanguageId: t = QString::asprintf("%04x", id); break;
    case LanguageName:
    // Both fields use Qt's English name of the language.
    case EnglishLanguageName: t = QLocale::languageToString(locale.language()); break;
    // For example, en_US gives "EN" plus "U", which is "ENU".
    case AbbrevLanguageName: t = parts.section(QLatin1Char('_'), 0, 0).toUpper() + country.left(1); break;
    case NativeLanguageName: t = locale.nativeLanguageName(); break;
    case CountryCode:
    // Both fields give the country part of the QLocale name, the text after its '_'.
    case AbbrevCountryName: t = country; break;
    case CountryName:
    case EnglishCountryName: t = QLocale::countryToString(locale.country()); break;
    case NativeCountryName: t = locale.nativeCountryName(); break;
    }
    // An empty answer from Qt fails the call and leaves *text unchanged.
    if (t.isEmpty())
        return false;
    *text = t;
    return true;
}

} // namespace localeinfo
