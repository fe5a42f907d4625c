#pragma once

#include <QMap>
#include <QString>

// Folder macros such as %PROGRAM_FILES%, mapped to real directories
// (platform/shellfolders/README.md), and their expansion in paths. The map is
// ordered by macro name; names include their percent signs.
class CPathMacros : public QMap<QString, QString>
{
public:
    // An expanded text never grows beyond this many characters.
    enum { MaxExpandedLength = 32 * 1024, MaxPasses = 10 };

    // Filled by reset().
    CPathMacros();

    // Clears the map and fills it again; the host service's map also holds %APP%.
    void reset();
    // Fills the map from the system's folders.
    void init();
    // Inserts or replaces one macro.
    void insert(const QString& key, const QString& value);
    // Replaces every macro of the map, pass after pass, while "%name%" patterns
    // remain, at most 10 passes; stops early rather than exceed the size bound.
    QString expand(const QString& text) const;

    // The directory of the running program (the value of %APP%).
    static QString programDirectory();
};
