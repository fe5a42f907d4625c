#pragma once

#include "service/core/ccommand.h"

#include <QList>
#include <QString>
#include <QStringList>

class CProfile;
class CReader;

// One named section of a profile: its name, the profile it belongs to (not
// owned) and its lines in file order. A plain section keeps its lines
// unparsed; the special kinds derive from it and understand their lines.
// Copies share the line list until one of them changes.
class CTopic
{
public:
    CTopic(CProfile* profile, const QString& name);
    CTopic(const CTopic& other) = default;
    CTopic& operator=(const CTopic& other) = default;
    virtual ~CTopic();

    // Reads the section's lines up to the next header (pushed back) or the
    // end; empty lines are skipped, the others go to parseLine trimmed.
    virtual void read(CReader& reader);
    // Plain sections keep the line unparsed (or as a comment). Returns false;
    // the special kinds return true.
    virtual bool parseLine(const QString& line);
    // "[ name ]" + separator, then content() when not empty, then a separator.
    virtual QString write(const QString& separator, bool keepTr = false,
                          bool withComments = false) const;
    // Every line followed by the separator; comment lines only with
    // withComments. keepTr is not used by plain sections.
    virtual QString content(const QString& separator, bool keepTr = false,
                            bool withComments = false) const;
    virtual CTopic* clone() const;

    // The command lines a replay runs: content() without the translation form
    // and without comments, one entry per line, leaving out empty lines and
    // the lines that are comments to a reader of commands (those starting
    // with an apostrophe or ';').
    QStringList commandLines() const;

    QString name() const { return m_name; }
    CProfile* profile() const { return m_profile; }
    void setProfile(CProfile* profile) { m_profile = profile; }
    const QList<CCommand>& lines() const { return m_lines; }

protected:
    QString m_name;
    CProfile* m_profile = nullptr;
    QList<CCommand> m_lines;
};
