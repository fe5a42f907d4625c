/*
 * Constructors of the parameter declaration; the default one leaves both texts empty and the
 * parameter optional.
 */
#include "service/console/ccommandparameter.h"

CCommandParameter::CCommandParameter() = default;

CCommandParameter::CCommandParameter(const QString& syntax, const QString& description,
                                     bool mandatory)
    : m_description(description)
    , m_syntax(syntax)
    , m_mandatory(mandatory)
{
}

CCommandParameter::~CCommandParameter() = default;
