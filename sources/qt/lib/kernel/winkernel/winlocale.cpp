/*
 * Answers locale questions through localeinfo, giving "Unknown" when it cannot tell. It also maps
 * between hexadecimal language-id text, two-letter codes and display names by means of the fixed
 * kLanguages table. Each lookup scans the table in order and takes the first matching row. An id
 * is matched on its low byte against primary, while a code gives back the full id, so the two
 * directions differ for some rows. systemLanguage and userLanguage chain idText,
 * languageCodeFromId and a "win" fallback.
 */
#include "sources/qt/lib/kernel/winkernel/winlocale.h"

#include "platform/locale/localeinfo.h"

namespace {

struct Language
{
    const char* code;
    unsigned primary;   // recognised by languageCodeFromId
    unsigned id;        // given by languageIdFromCode
    const char* name;   // built-in name (UTF-8), or null
};

// A row whose name is null has no built-in name, so languageName falls back to the system's
// English name for it. The round trip from code to id and back works through the low byte: "fr"
// gives 0x040C, which becomes "040c", whose low byte 0x0C is "fr" again.
const Language kLanguages[] = {
    {"de", 0x07, 0x07, "Deutsch"},
    {"en", 0x09, 0x09, "English"},
    {"es", 0x0A, 0x0A, "Espa\xc3\xb1ol"},
    {"fr", 0x0C, 0x040C, "Fran\xc3\xa7" "ais"},
    {"it", 0x10, 0x10, "Italiano"},
    {"nl", 0x13, 0x13, "Nederlands"},
    {"pt", 0x16, 0x0416, "Portugu\xc3\xaas"},
    {"sv", 0x1D, 0x1D, "Svenska"},
    {"zh", 0x04, 0x0404, "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87 ( Simplified Chinese )"},
    {"da", 0x06, 0x0406, nullptr},
    {"el", 0x08, 0x0408, nullptr},
    {"fi", 0x0B, 0x040B, nullptr},
    {"no", 0x14, 0x0414, nullptr},
    {"pl", 0x15, 0x0415, nullptr},
};

const QString kUnknown = QStringLiteral("Unknown");

QString text(bool system, localeinfo::Field field)
{
    QString t;
    // t is filled only when localeText succeeds; otherwise the shared "Unknown" text is returned.
    return localeinfo::localeText(system, field, &t) ? t : kUnknown;
}

QString idText(unsigned id)
{
    // The id is zero-padded to at least four lowercase hex digits: 0x409 gives "0409". Wider ids
    // give more digits.
    return QString::asprintf("%04x", id);
}

} // namespace

QString localeLanguageId(bool system) { return text(system, localeinfo::LanguageId); }
QString localeLanguageName(bool system) { return text(system, localeinfo::LanguageName); }
QString localeEnglishLanguageName(bool system) { return text(system, localeinfo::EnglishLanguageName); }
QString localeAbbrevLanguageName(bool system) { return text(system, localeinfo::AbbrevLanguageName); }
QString localeNativeLanguageName(bool system) { return text(system, localeinfo::NativeLanguageName); }
QString localeCountryCode(bool system) { return text(system, localeinfo::CountryCode); }
QString localeCountryName(bool system) { return text(system, localeinfo::CountryName); }
QString localeEnglishCountryName(bool system) { return text(system, localeinfo::EnglishCountryName); }
QString localeAbbrevCountryName(bool system) { return text(system, localeinfo::AbbrevCountryName); }
QString localeNativeCountryName(bool system) { return text(system, localeinfo::NativeCountryName); }

QString englishLanguageName(unsigned languageId)
{
    // Zero and anything too wide for 16 bits are rejected before the narrowing, so 0x10409 is not
    // cut down to 0x0409.
    if (languageId == 0 || languageId > 0xFFFF)
        return kUnknown;
    const QString name = localeinfo::englishLanguageName(quint16(languageId));
    return name.isEmpty() ? kUnknown : name;
}

QString languageCodeFromId(const QString& idText)
{
    bool ok = false;
    const unsigned id = idText.trimmed().toUInt(&ok, 16);
    if (ok) {
        // Only the low byte is compared: "0409" gives 0x09, which is "en", and "0804" gives 0x04,
        // which is "zh".
        const unsigned primary = id & 0xFF;
        for (const Language& l : kLanguages) {
            if (l.primary == primary)
                return QString::fromLatin1(l.code);
        }
    }
    return QStringLiteral("??");
}

unsigned languageIdFromCode(const QString& code)
{
    for (const Language& l : kLanguages) {
        // The comparison ignores case, so "FR" also gives 0x040C.
        if (code.compare(QLatin1String(l.code), Qt::CaseInsensitive) == 0)
            return l.id;
    }
    return 0;
}

QString systemLanguage()
{
    const QString id = idText(localeinfo::systemDefaultLangId());
    const QString code = languageCodeFromId(id);
    // An id whose low byte is not in the table keeps its id text: "0419" gives "win0419".
    return code == QLatin1String("??") ? QStringLiteral("win") + id : code;
}

QString userLanguage()
{
    const QString id = idText(localeinfo::userDefaultLangId());
    const QString code = languageCodeFromId(id);
    return code == QLatin1String("??") ? QStringLiteral("win") + id : code;
}

QString languageName(const QString& code, bool noWindowsLookup)
{
    for (const Language& l : kLanguages) {
        // Only rows with a built-in name take part, and the match is case-sensitive. "da" has no
        // name, so it goes on to the system lookup.
        if (l.name && code == QLatin1String(l.code))
            return QString::fromUtf8(l.name);
    }
    if (!noWindowsLookup) {
        // A code not in the table gives id 0 and so is returned unchanged below.
        const unsigned id = languageIdFromCode(code);
        if (id != 0)
            return englishLanguageName(id);
    }
    return code;
}

QString languageCode(const QString& name)
{
    for (const Language& l : kLanguages) {
        // The comparison is against the decoded UTF-8 name, exactly; rows without a name never
        // match.
        if (l.name && name == QString::fromUtf8(l.name))
            return QString::fromLatin1(l.code);
    }
    return QString();
}
