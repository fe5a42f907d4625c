/*
 * Runs runAction synchronously in execute and stores its return as the result.
 */
#include "service/core/casyncaction.h"

CAsyncAction::CAsyncAction(QObject* parent, const char* name)
    : CAction(parent, name)
{
}

CAsyncAction::~CAsyncAction() = default;

void CAsyncAction::execute()
{
    setResult(runAction());
}

int CAsyncAction::runAction()
{
    return 0;
}
