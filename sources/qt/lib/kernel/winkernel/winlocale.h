#pragma once

#include <QString>

// Locale helpers: the default language of the system or the user and the
// display names of the program's languages. "system" chooses the system's
// default locale, otherwise the user's (platform/locale/README.md). Each text
// is "Unknown" when the locale cannot tell it.

QString localeLanguageId(bool system);          // hexadecimal id text such as "0409"
QString localeLanguageName(bool system);
QString localeEnglishLanguageName(bool system);
QString localeAbbrevLanguageName(bool system);
QString localeNativeLanguageName(bool system);
QString localeCountryCode(bool system);
QString localeCountryName(bool system);
QString localeEnglishCountryName(bool system);
QString localeAbbrevCountryName(bool system);
QString localeNativeCountryName(bool system);

// The English name of a language id, "Unknown" when it cannot be told.
QString englishLanguageName(unsigned languageId);

// The two-letter code of a hexadecimal id text's primary language (its low 8
// bits) by the program's language table; "??" when it is not in the table.
QString languageCodeFromId(const QString& idText);

// The language id of a code of the table (case ignored); 0 for any other code.
unsigned languageIdFromCode(const QString& code);

// The code of the system's (user's) default language, or "win" followed by the
// id text when the table does not know it.
QString systemLanguage();
QString userLanguage();

// The built-in name of a code of the table; for another code, unless
// noWindowsLookup, the system's English name of that language; else the code.
QString languageName(const QString& code, bool noWindowsLookup = false);

// The code whose built-in name equals name exactly; empty otherwise.
QString languageCode(const QString& name);
