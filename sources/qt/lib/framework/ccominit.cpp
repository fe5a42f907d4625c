#include "sources/qt/lib/framework/ccominit.h"

#include "sources/qt/lib/framework/cosversion.h"

CComInit::CComInit()
{
    const COSVersion os;
    if (os.isWin9x())
        return;
    // There is no COM to initialise: the no-op always succeeds.
    m_initialized = true;
}

CComInit::~CComInit()
{
    uninitialize();
}

void CComInit::uninitialize()
{
    m_initialized = false;
}
