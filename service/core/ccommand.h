#pragma once

#include "sources/qt/lib/kernel/ctag.h"

#include <QList>
#include <QString>

// One line of a profile section. Exactly one of three forms is used: a comment
// line (first character an apostrophe) keeps its text, a line parsed into tags
// keeps the tags (tag 0 is the command word), and a line kept unparsed keeps
// its raw text. Copies share the tag list.
class CCommand
{
public:
    CCommand();
    CCommand(const QString& line, bool parse);
    CCommand(const CCommand& other) = default;
    CCommand& operator=(const CCommand& other) = default;
    virtual ~CCommand();

    // The line again: "'" + comment for a comment line, else the raw text when
    // there is one, else every tag's text form joined by blanks.
    virtual QString toString() const;

    bool isComment() const { return m_isComment; }
    QString comment() const { return m_comment; }
    QString rawText() const { return m_raw; }

    int count() const { return m_tags.count(); }
    // The tag at position i (0 is the command word); the empty tag when out of range.
    const CTag& tag(int i) const;
    // Tag 0's name, empty when there are no tags.
    QString name() const;
    const QList<CTag>& tags() const { return m_tags; }

    // Written forms of a value that read back as the same value through the
    // tag scanner. quotedValue prefers "value"; plainValue prefers value
    // without quote marks. Each falls back to the other form when its own
    // would not read back (a bare quote mark, a trailing backslash, a blank).
    static QString quotedValue(const QString& value);
    static QString plainValue(const QString& value);
    static bool readsBackQuoted(const QString& value);
    static bool readsBackPlain(const QString& value);

protected:
    QList<CTag> m_tags;
    QString m_comment;
    QString m_raw;
    bool m_isComment = false;
};
