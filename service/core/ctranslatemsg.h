#pragma once

#include <QMap>
#include <QString>

// One translated message of the "language.ini" section: its id and its text
// in each language.
class CTranslateMsg
{
public:
    CTranslateMsg();
    explicit CTranslateMsg(uint id);

    uint id() const { return m_id; }
    void setId(uint id) { m_id = id; }

    bool hasText(const QString& language) const { return m_texts.contains(language); }
    QString text(const QString& language) const { return m_texts.value(language); }
    void setText(const QString& language, const QString& text) { m_texts.insert(language, text); }
    const QMap<QString, QString>& texts() const { return m_texts; }

    // "\"" + id + ", " + text + "\"" when there is a text in that language,
    // else empty.
    QString toString(const QString& language) const;

private:
    uint m_id = 0;
    QMap<QString, QString> m_texts;
};
