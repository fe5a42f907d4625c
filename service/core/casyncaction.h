#pragma once

#include "service/core/caction.h"

// An action that runs in the caller's thread and does not signal its end.
class CAsyncAction : public CAction
{
    Q_OBJECT
public:
    explicit CAsyncAction(QObject* parent = nullptr, const char* name = nullptr);
    ~CAsyncAction() override;

    void execute() override;

protected:
    int runAction() override;
};
