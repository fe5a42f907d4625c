#pragma once

#include <QString>
#include <QtGlobal>

// Windows-style locale information over the POSIX locale names of Linux.
//
// The user's locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG; the
// system's is CV_SYSTEM_LOCALE when set, else LANG of /etc/default/locale or
// /etc/locale.conf, else "C". A name such as nl_NL.UTF-8 becomes the Windows
// language id of its language and country (0x0413); "C" and "POSIX" stand for
// English (United States). An unknown language gives id 0.

namespace localeinfo {

enum Field {
    LanguageId,           // hexadecimal id text such as "0409"
    LanguageName,
    EnglishLanguageName,
    AbbrevLanguageName,   // e.g. "ENU": language code and the country's first letter
    NativeLanguageName,
    CountryCode,          // two-letter country code
    CountryName,
    EnglishCountryName,
    AbbrevCountryName,    // two-letter country code
    NativeCountryName,
};

// The POSIX locale name in force (see above).
QString userLocaleName();
QString systemLocaleName();

// The Windows language id of a POSIX locale name (0 when unknown).
quint16 languageIdOfLocale(const QString& localeName);
quint16 userDefaultLangId();
quint16 systemDefaultLangId();

// One text of the locale; false when it cannot be told.
bool localeText(bool system, Field field, QString* text);

// The English name of a Windows language id (by its primary language); empty
// when the language is unknown.
QString englishLanguageName(quint16 langId);

// The ISO 639-1 code of a primary language id, empty when unknown.
QString isoCodeOfPrimaryLanguage(int primary);

} // namespace localeinfo
