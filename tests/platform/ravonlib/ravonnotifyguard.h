#pragma once

#include "platform/ravonlib/ravonlib.h"

// Releases a notification registration however a test ends, so no callback
// outlives the object it writes to.
class RavonNotifyGuard
{
public:
    explicit RavonNotifyGuard(uint32_t handle) : m_handle(handle) {}
    ~RavonNotifyGuard()
    {
        if (m_handle)
            DMMSG_ReleaseNotify(m_handle);
    }
    RavonNotifyGuard(const RavonNotifyGuard&) = delete;
    RavonNotifyGuard& operator=(const RavonNotifyGuard&) = delete;

    int32_t release()
    {
        int32_t rc = DMMSG_ReleaseNotify(m_handle);
        m_handle = 0;
        return rc;
    }

private:
    uint32_t m_handle;
};
