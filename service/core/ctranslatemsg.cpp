/*
 * Formats one translated message as a quoted id-and-text entry for one language.
 */
#include "service/core/ctranslatemsg.h"

CTranslateMsg::CTranslateMsg() = default;

CTranslateMsg::CTranslateMsg(uint id)
    : m_id(id)
{
}

QString CTranslateMsg::toString(const QString& language) const
{
    if (!m_texts.contains(language))
        return QString();
    // For example, id 7 with the text Hi gives "7, Hi", quotes included.
    return QLatin1Char('"') + QString::number(m_id) + QStringLiteral(", ")
           + m_texts.value(language) + QLatin1Char('"');
}
