#pragma once

#include <QString>

// One name=value item of a line: a name alone, name=value, or name="quoted value".
// A value of the form tr(id,text) or tr(text) is marked for translation: the tag
// keeps the plain text and the translation id apart.
class CTag
{
public:
    enum { NotTranslated = -2, TranslatedNoId = -1 };

    CTag();
    explicit CTag(const QString& name);
    CTag(const QString& name, const QString& value);
    CTag(const CTag& other) = default;
    CTag& operator=(const CTag& other) = default;
    virtual ~CTag();

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    void setValue(const QString& text);
    QString value(bool withTr = false) const;
    QString toString() const;

    bool isTr() const { return m_trId != NotTranslated; }
    int trId() const { return m_trId; }
    void setTrId(int id) { m_trId = id; }

    bool isQuoted() const { return m_quoted; }
    void setQuoted(bool quoted) { m_quoted = quoted; }

    // The program-wide empty tag, for lookups that find nothing.
    static const CTag& empty();

private:
    QString m_name;
    QString m_value;
    int m_trId = NotTranslated;
    bool m_quoted = false;
};
