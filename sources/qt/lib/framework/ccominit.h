#pragma once

// Initialises COM for the calling thread for the lifetime of the object. COM
// does not exist on Linux: initialising is a no-op that succeeds (except on a
// system that reports itself as Windows 95, 98 or ME, where nothing is done),
// so the object's bookkeeping stays that of the Windows program.
class CComInit
{
public:
    CComInit();
    virtual ~CComInit();
    CComInit(const CComInit&) = delete;
    CComInit& operator=(const CComInit&) = delete;

    // Whether this object initialised COM (and so uninitialises it).
    bool isInitialized() const { return m_initialized; }
    // Uninitialises COM when this object initialised it.
    void uninitialize();

private:
    bool m_initialized = false;
};
