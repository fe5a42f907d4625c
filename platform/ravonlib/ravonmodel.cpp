/*
 * Simulates a set of modems, loaded from a scenario, behind one process-wide instance that serves
 * device-manager queries, a handle-based USB and ATM API, a bus of child adapters and text control
 * commands. All shared state (slots, device and endpoint handles, registrations, queues) is
 * guarded by m_mutex. The with* helpers take that lock and check handles before running each
 * call's body. Data reaching an IN endpoint goes through deliverLocked to a blocked synchronous
 * reader, to a standing read served by the modem's worker thread, or into the modem's pending
 * queue. Host notifications and queued actions run on one notify thread, and an optional timeline
 * thread replays scenario commands. Unplugging bumps a modem generation, and loading a scenario as
 * a replug retires every handle, so old handles report removal instead of reaching the new state.
 */
#include "platform/ravonlib/ravonmodel.h"

#include "platform/ravonlib/ravoncontrol.h"
#include "platform/ravonlib/ravoncontrolserver.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Real-time limit for a synchronous endpoint read that finds no pending data.
const std::uint32_t kSyncReadTimeoutMs = 3000;
// Delay between adding a child adapter and its start time.
const std::uint32_t kChildStartMs = 200;
// Caps below are checked before inserting: openEndpoint, registerNotify and notifyLocked each test
// the current size against them; kMaxStandingLength bounds the length of a standing read.
const std::size_t kMaxEndpointsPerHandle = 64;
const std::size_t kMaxRegistrations = 64;
const std::size_t kMaxNotifyQueue = 4096;
const std::uint32_t kMaxStandingLength = 65536;

// Case-insensitive equality on bytes, each passed through tolower as unsigned char. A null b
// compares unequal, and differing lengths fail before any byte is compared.
bool equalNoCase(const std::string& a, const char* b)
{
    if (!b)
        return false;
    std::size_t n = std::strlen(b);
    if (n != a.size())
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Case-insensitive prefix test. A null text is false, and an empty prefix matches any non-null
// text.
bool startsWithNoCase(const char* text, const std::string& prefix)
{
    if (!text)
        return false;
    std::size_t n = std::strlen(text);
    if (n < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Copies text with its terminating zero, using the usual size-probe protocol. *size always ends as
// the full need. Example: "abc" needs 4; with *size 2 the buffer gets an empty string, *size
// becomes 4 and the call returns RAVON_ERR_INSUFFICIENT_BUFFER.
std::int32_t copyText(const std::string& text, char* buffer, std::uint32_t* size)
{
    if (!buffer || !size)
        return RAVON_ERR_INVALID_PARAMETER;
    std::uint32_t need = std::uint32_t(text.size() + 1);
    if (*size < need) {
        if (*size > 0)
            buffer[0] = '\0';
        *size = need;
        return RAVON_ERR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, text.c_str(), need);
    *size = need;
    return RAVON_OK;
}

// Copies a text into a fixed field, cut so that the terminating zero fits.
void copyField(const std::string& text, char* field, std::size_t capacity)
{
    // Example: a 70-character text into a 64-byte field keeps 63 characters plus the zero.
    std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    // Every 32-bit word written to caller buffers in this file goes through here, so buffers carry
    // the host's byte order.
    std::memcpy(p, &v, 4); // host order
}

// Set when a thread's loop returns, so that shutdown can tell a finished
// thread from one stuck in a host callback.
struct FinishedFlag {
    // Refers to an atomic owned by the model or a slot; the flag must outlive the thread that
    // holds this guard.
    std::atomic<bool>& flag;
    // Runs on any exit from the enclosing loop, normal return or unwinding.
    ~FinishedFlag() { flag = true; }
};

// Its static destructor stops the model's threads at program exit, once instance() has created the
// model.
struct ExitGuard {
    ~ExitGuard()
    {
        if (model)
            model->shutdown();
    }
    RavonModel* model = nullptr;
};

ExitGuard g_exitGuard;

} // namespace

// ---------------------------------------------------------------------------
// Construction

RavonModel& RavonModel::instance()
{
    // call_once makes creation happen exactly once even when the first calls race. The model is
    // allocated with new and lives for the process; only its threads are stopped, through
    // g_exitGuard.
    static std::once_flag once;
    static RavonModel* model = nullptr;
    std::call_once(once, [] {
        model = new RavonModel();
        g_exitGuard.model = model;
    });
    return *model;
}

// Picks the scenario: built-in defaults, or the file named by RAVONLIB_SCENARIO. A file that fails
// to load yields an empty scenario with no modems, and its error is kept for scenarioError().
RavonModel::RavonModel()
{
    RavonScenario scenario = RavonScenario::defaults();
    const char* path = std::getenv("RAVONLIB_SCENARIO");
    if (path && *path) {
        std::string error;
        RavonScenario loaded;
        if (RavonScenario::load(path, &loaded, &error)) {
            scenario = loaded;
        } else {
            std::fprintf(stderr, "ravonlib: %s; no modem is simulated\n", error.c_str());
            scenario = RavonScenario();
            m_scenarioError = error;
        }
    }
    {
        Lock lock(m_mutex);
        // The notify thread starts before load() so that notifications are always served. Its id
        // is recorded under the lock because releaseNotify compares against it to avoid waiting on
        // itself.
        m_notifyThread = std::thread([this] { notifyLoop(); });
        m_notifyThreadId = m_notifyThread.get_id();
    }
    load(scenario);
    // The control server is optional. It is stored under the lock only after it has started, since
    // shutdown() takes it from m_server.
    const char* control = std::getenv("RAVONLIB_CONTROL");
    if (control && *control) {
        auto server = std::make_unique<RavonControlServer>();
        std::string error;
        if (server->start(control, &error)) {
            Lock lock(m_mutex);
            m_server = std::move(server);
        } else {
            std::fprintf(stderr, "ravonlib: control socket %s: %s\n", control, error.c_str());
        }
    }
}

RavonModel::~RavonModel() = default;

// Teardown runs in a fixed order: stop the control server outside the mutex, then under the mutex
// raise m_shutdown, invalidate the timeline generation, wake every waiting loop and take ownership
// of all thread objects. Finally join or detach the threads without holding the lock, because each
// loop needs m_mutex to notice the flags and return.
void RavonModel::shutdown()
{
    std::unique_ptr<RavonControlServer> server;
    std::vector<std::shared_ptr<Slot>> slots;
    std::thread timeline;
    std::shared_ptr<std::atomic<bool>> timelineFinished;
    std::thread notifier;
    {
        Lock lock(m_mutex);
        server = std::move(m_server);
    }
    if (server)
        server->stop();
    {
        Lock lock(m_mutex);
        m_shutdown = true;
        ++m_timelineGeneration;
        m_timelineCv.notify_all();
        m_notifyCv.notify_all();
        for (auto& slot : m_slots) {
            slot->stop = true;
            slot->cv.notify_all();
        }
        slots = m_slots;
        timeline = std::move(m_timeline);
        timelineFinished = m_timelineFinished;
        notifier = std::move(m_notifyThread);
    }
    // At exit a thread may be stuck in a host callback: give the threads a
    // bounded time to end, then leave the stuck ones behind.
    auto allFinished = [&] {
        for (auto& slot : slots) {
            if (slot->worker.joinable() && !slot->finished)
                return false;
        }
        if (timeline.joinable() && timelineFinished && !*timelineFinished)
            return false;
        return !notifier.joinable() || m_notifyFinished;
    };
    // Waits at most 200 rounds of 10 ms, about two seconds in total.
    for (int i = 0; i < 200 && !allFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto self = std::this_thread::get_id();
    // Joins only threads that have finished and are not the calling thread; shutdown can run on
    // one of the model's own threads, and joining itself is not allowed. Anything still busy is
    // detached.
    auto finish = [&](std::thread& t, bool done) {
        if (!t.joinable())
            return;
        if (done && t.get_id() != self)
            t.join();
        else
            t.detach();
    };
    for (auto& slot : slots)
        finish(slot->worker, slot->finished);
    // A null timelineFinished means no timeline thread was ever started, so it counts as done.
    finish(timeline, !timelineFinished || *timelineFinished);
    finish(notifier, m_notifyFinished);
}

// One counter serves device, endpoint and registration handles alike. Whenever it reads zero it
// jumps to 0x100, so 0, which openDevice, openEndpoint and registerNotify return on failure, is
// never handed out.
std::uint32_t RavonModel::newHandle()
{
    if (m_nextHandle == 0)
        m_nextHandle = 0x100;
    return m_nextHandle++;
}

// Parses a braced text GUID into 16 bytes: the first three fields are stored in host order, the
// last eight bytes as written. The trailing %c must not match, so exactly 13 conversions are
// required and any text after '}' is rejected. Example: "{01234567-89AB-CDEF-0123-456789ABCDEF}"
// gives d1 0x01234567 copied into bytes 0..3, then 0x89AB and 0xCDEF, then bytes 0x01..0xEF.
bool RavonModel::guidFromText(const char* text, std::uint8_t out[16])
{
    if (!text)
        return false;
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8];
    char open = 0, close = 0, tail = 0;
    if (std::sscanf(text, "%c%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c%c", &open, &d1, &d2, &d3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7], &close, &tail)
            != 13
        || open != '{' || close != '}')
        return false;
    std::uint32_t a = d1;
    std::uint16_t x = std::uint16_t(d2), y = std::uint16_t(d3);
    std::memcpy(out, &a, 4);
    std::memcpy(out + 4, &x, 2);
    std::memcpy(out + 6, &y, 2);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = std::uint8_t(b[i]);
    return true;
}

namespace {

// False when guid is null or text does not parse, so an unknown text never matches.
bool sameGuid(const std::uint8_t* guid, const char* text)
{
    std::uint8_t bytes[16];
    return guid && RavonModel::guidFromText(text, bytes) && std::memcmp(guid, bytes, 16) == 0;
}

} // namespace

// The first slot whose instance id matches case-insensitively; null for a null id.
std::shared_ptr<RavonModel::Slot> RavonModel::slotOfInstance(const char* instanceId) const
{
    if (!instanceId)
        return nullptr;
    for (const auto& slot : m_slots) {
        if (equalNoCase(slot->modem->instanceId, instanceId))
            return slot;
    }
    return nullptr;
}

// Modem numbers are 1-based positions in m_slots, as assigned in load(); 0 or anything past the
// count gives null.
std::shared_ptr<RavonModel::Slot> RavonModel::slotOfModem(int modem) const
{
    if (modem < 1 || modem > int(m_slots.size()))
        return nullptr;
    return m_slots[std::size_t(modem - 1)];
}

// ---------------------------------------------------------------------------
// Lookups

RavonModel::DeviceHandle* RavonModel::findDevice(std::uint32_t handle)
{
    // Handle 0 is rejected explicitly, because newHandle never issues it.
    auto it = m_devices.find(handle);
    if (handle == 0 || it == m_devices.end())
        return nullptr;
    return &it->second;
}

std::shared_ptr<RavonModel::EndpointHandle> RavonModel::findEndpoint(std::uint32_t device, std::uint32_t handle)
{
    auto it = m_endpoints.find(handle);
    // An endpoint only resolves through the device handle that opened it.
    if (handle == 0 || it == m_endpoints.end() || it->second->device != device)
        return nullptr;
    return it->second;
}

// Distinguishes a removed device from a bad handle. Handles retired by a replug load, and handles
// opened before the modem's last unplug or disable (which bump its generation), both give
// RAVON_ERR_DEVICE_REMOVED. Only handles never known give RAVON_ERR_INVALID_HANDLE.
std::int32_t RavonModel::device(std::uint32_t handle, DeviceHandle** out)
{
    DeviceHandle* d = findDevice(handle);
    if (!d)
        return m_retired.count(handle) ? RAVON_ERR_DEVICE_REMOVED : RAVON_ERR_INVALID_HANDLE;
    if (d->generation != d->slot->modem->generation)
        return RAVON_ERR_DEVICE_REMOVED;
    *out = d;
    return RAVON_OK;
}

// The device handle is checked first, so a stale device reports removal even when the endpoint id
// is also wrong.
std::int32_t RavonModel::endpoint(std::uint32_t deviceHandle, std::uint32_t handle,
                                  std::shared_ptr<EndpointHandle>* out)
{
    DeviceHandle* d = nullptr;
    std::int32_t rc = device(deviceHandle, &d);
    if (rc != RAVON_OK)
        return rc;
    *out = findEndpoint(deviceHandle, handle);
    return *out ? RAVON_OK : RAVON_ERR_INVALID_HANDLE;
}

// Checks run in a fixed order, each with its own error: wrong direction (bit 0x80 of the USB
// endpoint address marks IN) or bad arguments, then an unpowered modem, then a halted endpoint.
std::int32_t RavonModel::transferEndpoint(std::uint32_t deviceHandle, std::uint32_t handle, bool in,
                                          bool argumentsOk, std::shared_ptr<EndpointHandle>* out)
{
    std::int32_t rc = endpoint(deviceHandle, handle, out);
    if (rc != RAVON_OK)
        return rc;
    const EndpointHandle& ep = **out;
    const RavonModem& m = *ep.slot->modem;
    if (bool(ep.address & 0x80) != in || !argumentsOk)
        return RAVON_ERR_INVALID_PARAMETER;
    if (!m.powered)
        return RAVON_ERR_NOT_READY;
    if (m.halted.count(ep.address))
        return RAVON_ERR_STALL;
    return RAVON_OK;
}

// Runs body under m_mutex with a live device handle; every with* helper below builds on this, so
// bodies always run locked and may call *Locked methods.
template <typename Body>
std::int32_t RavonModel::withDevice(std::uint32_t handle, Body body)
{
    Lock lock(m_mutex);
    DeviceHandle* d = nullptr;
    std::int32_t rc = device(handle, &d);
    if (rc != RAVON_OK)
        return rc;
    return body(*d);
}

template <typename Body>
std::int32_t RavonModel::withModem(std::uint32_t handle, Body body)
{
    return withDevice(handle, [&](DeviceHandle& d) { return body(*d.slot->modem); });
}

// Only modems with hasBus accept bus calls; others report RAVON_ERR_NOT_SUPPORTED.
template <typename Body>
std::int32_t RavonModel::withBus(std::uint32_t handle, Body body)
{
    return withModem(handle, [&](RavonModem& m) -> std::int32_t {
        if (!m.hasBus)
            return RAVON_ERR_NOT_SUPPORTED;
        return body(m);
    });
}

// Node calls are keyed by instance id and accept a modem whether or not it is present or enabled;
// each body makes that check itself.
template <typename Body>
std::int32_t RavonModel::withNode(const char* instanceId, Body body)
{
    Lock lock(m_mutex);
    auto slot = slotOfInstance(instanceId);
    if (!slot)
        return RAVON_ERR_NOT_FOUND;
    return body(slot);
}

template <typename Body>
std::int32_t RavonModel::withAdapter(const char* tag, Body body)
{
    Lock lock(m_mutex);
    std::shared_ptr<Slot> slot;
    RavonModem::Child* c = childByTag(tag, &slot);
    if (!c)
        return RAVON_ERR_NOT_FOUND;
    return body(*slot->modem, *c);
}

// The null-buffer check runs before the lock. The size check comes after the PPPoE check, so a
// non-PPPoE adapter reports RAVON_ERR_NOT_SUPPORTED even with a short buffer.
template <typename Body>
std::int32_t RavonModel::withPppoe(const char* tag, const void* buffer, std::uint32_t size, std::uint32_t need,
                                   Body body)
{
    if (!buffer)
        return RAVON_ERR_INVALID_PARAMETER;
    return withAdapter(tag, [&](RavonModem& m, RavonModem::Child& c) -> std::int32_t {
        if (c.hardwareId != RAVON_HWID_PPPOE)
            return RAVON_ERR_NOT_SUPPORTED;
        if (size < need)
            return RAVON_ERR_INSUFFICIENT_BUFFER;
        return body(m, c);
    });
}

// Control commands return text: an empty string means success, anything else is the message for
// the operator.
template <typename Body>
std::string RavonModel::withModemNumber(int modem, Body body)
{
    Lock lock(m_mutex);
    auto slot = slotOfModem(modem);
    if (!slot)
        return "no modem " + std::to_string(modem);
    return body(slot);
}

// ---------------------------------------------------------------------------
// Device manager

std::int32_t RavonModel::nodeText(const char* instanceId, NodeText which, char* buffer, std::uint32_t* size)
{
    if (!buffer || !size)
        return RAVON_ERR_INVALID_PARAMETER;
    // The switch covers each NodeText value; the return after it only catches values outside the
    // enum.
    return withNode(instanceId, [&](const std::shared_ptr<Slot>& slot) -> std::int32_t {
        const RavonModem& m = *slot->modem;
        switch (which) {
        case Description:
            return copyText(m.description, buffer, size);
        // An unset friendly name reads as absent rather than as an empty string.
        case FriendlyName:
            if (m.friendlyName.empty())
                return RAVON_ERR_NOT_FOUND;
            return copyText(m.friendlyName, buffer, size);
        case ClassGuid:
            return copyText(RAVON_NET_CLASS_GUID_TEXT, buffer, size);
        case HardwareId:
            return copyText(m.hardwareId, buffer, size);
        case DriverKey:
            return copyText(m.driverKey, buffer, size);
        case ServiceName:
            return copyText("ravon740", buffer, size);
        }
        return RAVON_ERR_INVALID_PARAMETER;
    });
}

std::int32_t RavonModel::setFriendlyName(const char* instanceId, const char* name)
{
    if (!name)
        return RAVON_ERR_INVALID_PARAMETER;
    // The name plus its terminator must fit in RAVON_TEXT_SIZE.
    if (std::strlen(name) >= RAVON_TEXT_SIZE)
        return RAVON_ERR_INVALID_PARAMETER;
    return withNode(instanceId, [&](const std::shared_ptr<Slot>& slot) {
        slot->modem->friendlyName = name;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::setNodeEnabled(const char* instanceId, bool enabled)
{
    // Enable and disable need a present modem. Re-enabling starts the modem fresh. Disabling goes
    // through unplugLocked, which ends transfers with RAVON_ERR_DEVICE_REMOVED and bumps the
    // generation, so open handles go stale while the node stays present. Only a real change
    // notifies.
    return withNode(instanceId, [&](const std::shared_ptr<Slot>& slot) {
        RavonModem& m = *slot->modem;
        if (!m.present)
            return RAVON_ERR_DEVICE_NOT_CONNECTED;
        if (m.enabled == enabled)
            return RAVON_OK;
        if (enabled) {
            m.enabled = true;
            m.freshStart(RavonTime::now());
        } else {
            unplugLocked(slot, true);
        }
        notifyLocked(RAVON_NOTIFY_NODE_CHANGED);
        return RAVON_OK;
    });
}

std::int32_t RavonModel::nodeStatus(const char* instanceId, std::int32_t* status, std::int32_t* problem)
{
    if (!status || !problem)
        return RAVON_ERR_INVALID_PARAMETER;
    // Three cases: absent reports status 0 and not-present; disabled is present with a problem;
    // otherwise started with no problem.
    return withNode(instanceId, [&](const std::shared_ptr<Slot>& slot) {
        const RavonModem& m = *slot->modem;
        if (!m.present) {
            *status = 0;
            *problem = RAVON_PROBLEM_NOT_PRESENT;
        } else if (!m.enabled) {
            *status = RAVON_DN_PRESENT | RAVON_DN_HAS_PROBLEM | RAVON_DN_DISABLEABLE | RAVON_DN_REMOVABLE;
            *problem = RAVON_PROBLEM_DISABLED;
        } else {
            *status = RAVON_DN_PRESENT | RAVON_DN_DRIVER_LOADED | RAVON_DN_STARTED | RAVON_DN_DISABLEABLE
                | RAVON_DN_REMOVABLE;
            *problem = RAVON_PROBLEM_NONE;
        }
        return RAVON_OK;
    });
}

std::int32_t RavonModel::instanceToInterface(const char* instanceId, const std::uint8_t* guid, char* path,
                                             std::uint32_t* size)
{
    if (!guid || !path || !size)
        return RAVON_ERR_INVALID_PARAMETER;
    // A missing or disabled node exposes no interface. The bus interface exists only on modems
    // with hasBus; any other GUID is RAVON_ERR_NOT_FOUND.
    return withNode(instanceId, [&](const std::shared_ptr<Slot>& slot) -> std::int32_t {
        const RavonModem& m = *slot->modem;
        if (!m.present || !m.enabled)
            return RAVON_ERR_NOT_FOUND;
        if (sameGuid(guid, RAVON_MODEM_INTERFACE_GUID_TEXT))
            return copyText(m.modemPath, path, size);
        if (sameGuid(guid, RAVON_BUS_INTERFACE_GUID_TEXT) && m.hasBus)
            return copyText(m.busPath, path, size);
        return RAVON_ERR_NOT_FOUND;
    });
}

// Size-probe protocol on fixed RAVON_TEXT_SIZE entries: a null buffer returns the count, and a
// short *count returns the needed count with RAVON_ERR_INSUFFICIENT_BUFFER. An unknown GUID yields
// zero paths and RAVON_OK.
std::int32_t RavonModel::enumerateInterfaces(const std::uint8_t* guid, char* buffer, std::uint32_t* count,
                                             bool presentOnly)
{
    if (!guid || !count)
        return RAVON_ERR_INVALID_PARAMETER;
    Lock lock(m_mutex);
    const bool modemClass = sameGuid(guid, RAVON_MODEM_INTERFACE_GUID_TEXT);
    const bool busClass = sameGuid(guid, RAVON_BUS_INTERFACE_GUID_TEXT);
    std::vector<std::string> paths;
    for (const auto& slot : m_slots) {
        const RavonModem& m = *slot->modem;
        // With presentOnly, absent and disabled modems are skipped; without it, every modem in the
        // scenario is listed.
        if (presentOnly && (!m.present || !m.enabled))
            continue;
        if (modemClass)
            paths.push_back(m.modemPath);
        else if (busClass && m.hasBus)
            paths.push_back(m.busPath);
    }
    if (!buffer) {
        *count = std::uint32_t(paths.size());
        return RAVON_OK;
    }
    if (*count < paths.size()) {
        *count = std::uint32_t(paths.size());
        return RAVON_ERR_INSUFFICIENT_BUFFER;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        char* entry = buffer + i * RAVON_TEXT_SIZE;
        // Each entry is zeroed in full so no bytes past its terminator are left unset.
        std::memset(entry, 0, RAVON_TEXT_SIZE);
        copyField(paths[i], entry, RAVON_TEXT_SIZE);
    }
    *count = std::uint32_t(paths.size());
    return RAVON_OK;
}

std::int32_t RavonModel::interfaceToInstance(const char* path, char* buffer, std::uint32_t* size)
{
    if (!path || !buffer || !size)
        return RAVON_ERR_INVALID_PARAMETER;
    Lock lock(m_mutex);
    for (const auto& slot : m_slots) {
        const RavonModem& m = *slot->modem;
        // Either interface path of a modem maps back to its instance id, compared
        // case-insensitively; the first slot that matches wins.
        if (equalNoCase(m.modemPath, path) || (m.hasBus && equalNoCase(m.busPath, path)))
            return copyText(m.instanceId, buffer, size);
    }
    return RAVON_ERR_NOT_FOUND;
}

// Fixed table of three class GUIDs with their descriptions; any other GUID gives
// RAVON_ERR_NOT_FOUND.
std::int32_t RavonModel::classDescription(const std::uint8_t* guid, char* buffer, std::uint32_t* size)
{
    if (!guid || !buffer || !size)
        return RAVON_ERR_INVALID_PARAMETER;
    static const char* const classes[][2] = {
        {RAVON_NET_CLASS_GUID_TEXT, "Network adapters"},
        {"{4D36E96D-E325-11CE-BFC1-08002BE10318}", "Modems"},
        {"{36FC9E60-C465-11CF-8056-444553540000}", "Universal Serial Bus controllers"},
    };
    for (const auto& c : classes) {
        if (sameGuid(guid, c[0]))
            return copyText(c[1], buffer, size);
    }
    return RAVON_ERR_NOT_FOUND;
}

// buffer must hold RAVON_PROBLEM_TEXT_SIZE bytes; longer texts are cut to fit.
std::int32_t RavonModel::problemText(std::int32_t code, char* buffer)
{
    if (!buffer)
        return RAVON_ERR_INVALID_PARAMETER;
    const char* text = nullptr;
    switch (code) {
    case RAVON_PROBLEM_NONE:
        text = "This device is working properly.";
        break;
    case RAVON_PROBLEM_FAILED_START:
        text = "This device cannot start.";
        break;
    case RAVON_PROBLEM_DISABLED:
        text = "This device is disabled.";
        break;
    case RAVON_PROBLEM_NOT_PRESENT:
        text = "This device is not present.";
        break;
    case RAVON_PROBLEM_NO_DRIVER:
        text = "The drivers for this device are not installed.";
        break;
    default:
        return RAVON_ERR_NOT_FOUND;
    }
    copyField(text, buffer, RAVON_PROBLEM_TEXT_SIZE);
    return RAVON_OK;
}

// ---------------------------------------------------------------------------
// Notifications

std::uint32_t RavonModel::registerNotify(DMMSG_CALLBACK callback, void* context)
{
    // Returns 0, a handle newHandle never gives, for a null callback or when kMaxRegistrations are
    // already held.
    if (!callback)
        return 0;
    Lock lock(m_mutex);
    if (m_registrations.size() >= kMaxRegistrations)
        return 0;
    std::uint32_t handle = newHandle();
    m_registrations[handle] = Registration{callback, context};
    return handle;
}

// After this returns, the callback is not called again. The entry is erased first, so notifyLoop
// skips it, and then the call waits for any callback on this handle still running. The wait is
// skipped on the notify thread itself, since that thread would otherwise wait on its own callback.
std::int32_t RavonModel::releaseNotify(std::uint32_t handle)
{
    Lock lock(m_mutex);
    auto it = m_registrations.find(handle);
    if (it == m_registrations.end())
        return RAVON_ERR_INVALID_HANDLE;
    m_registrations.erase(it);
    if (std::this_thread::get_id() != m_notifyThreadId) {
        m_cv.wait(lock, [&] { return m_inFlightRegistration != handle; });
    }
    return RAVON_OK;
}

// The queue holds at most kMaxNotifyQueue items; when full, the front item is dropped to make
// room.
void RavonModel::notifyLocked(std::uint32_t code)
{
    if (m_notifyQueue.size() >= kMaxNotifyQueue)
        m_notifyQueue.pop_front();
    NotifyItem item;
    item.code = code;
    m_notifyQueue.push_back(std::move(item));
    m_notifyCv.notify_all();
}

// An action item runs on the notify thread in queue order with the notifications, so host
// callbacks and model changes happen in the sequence they were queued.
void RavonModel::queueActionLocked(std::function<void()> action)
{
    NotifyItem item;
    item.action = std::move(action);
    m_notifyQueue.push_back(std::move(item));
    m_notifyCv.notify_all();
}

// Single consumer of m_notifyQueue. The mutex is released while an action or a host callback runs,
// so either may call back into the model. Items still queued at shutdown are not delivered.
void RavonModel::notifyLoop()
{
    FinishedFlag finished{m_notifyFinished};
    Lock lock(m_mutex);
    for (;;) {
        m_notifyCv.wait(lock, [&] { return m_shutdown || !m_notifyQueue.empty(); });
        if (m_shutdown)
            return;
        NotifyItem item = std::move(m_notifyQueue.front());
        m_notifyQueue.pop_front();
        if (item.action) {
            lock.unlock();
            item.action();
            lock.lock();
            continue;
        }
        // Handles are snapshotted and each one is looked up again before its call, so a callback
        // may register or release registrations without breaking the iteration.
        std::vector<std::uint32_t> handles;
        for (const auto& r : m_registrations)
            handles.push_back(r.first);
        for (std::uint32_t h : handles) {
            auto it = m_registrations.find(h);
            if (it == m_registrations.end() || m_shutdown)
                continue;
            Registration r = it->second;
            // m_inFlightRegistration tells releaseNotify which handle is running; m_cv is
            // signalled after each call so a waiting release can go on.
            m_inFlightRegistration = h;
            lock.unlock();
            r.callback(item.code, r.context);
            lock.lock();
            m_inFlightRegistration = 0;
            m_cv.notify_all();
        }
    }
}

// ---------------------------------------------------------------------------
// Handles

void RavonModel::closeEndpointLocked(Lock& lock, const std::shared_ptr<EndpointHandle>& ep)
{
    ep->closed = true;
    ep->standing = false;
    m_endpoints.erase(ep->id);
    if (DeviceHandle* d = findDevice(ep->device)) {
        auto& list = d->endpoints;
        list.erase(std::remove(list.begin(), list.end(), ep->id), list.end());
    }
    // Only waiters started through this endpoint are cancelled; other endpoints reading the same
    // address keep waiting.
    auto w = ep->slot->waiters.find(ep->address);
    if (w != ep->slot->waiters.end()) {
        for (auto it = w->second.begin(); it != w->second.end();) {
            if ((*it)->endpoint == ep->id) {
                (*it)->done = true;
                (*it)->error = RAVON_ERR_CANCELLED;
                it = w->second.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_cv.notify_all();
    const auto self = std::this_thread::get_id();
    // The wait is skipped when the worker itself, inside this endpoint's callback, is the one
    // closing it, since waiting there could never end.
    m_cv.wait(lock, [&] { return ep->inFlight == 0 || ep->inFlightThread == self; });
}

// Routes data arriving on an IN address in priority order: the oldest blocked synchronous reader
// on that address, else the standing read with the lowest order whose device handle is of the
// current generation, else the modem's pending queue for a later read.
void RavonModel::deliverLocked(const std::shared_ptr<Slot>& slot, std::uint8_t address,
                               std::vector<std::uint8_t> data)
{
    auto w = slot->waiters.find(address);
    if (w != slot->waiters.end() && !w->second.empty()) {
        SyncWaiter* waiter = w->second.front();
        w->second.pop_front();
        waiter->data = std::move(data);
        waiter->done = true;
        m_cv.notify_all();
        return;
    }
    std::shared_ptr<EndpointHandle> best;
    for (const auto& e : m_endpoints) {
        const auto& ep = e.second;
        if (ep->slot != slot || ep->address != address || !ep->standing)
            continue;
        auto dev = m_devices.find(ep->device);
        if (dev == m_devices.end() || dev->second.generation != slot->modem->generation)
            continue;
        // Example: standing reads started with order 5 and 9 on one address; the data goes to
        // order 5.
        if (!best || ep->order < best->order)
            best = ep;
    }
    if (best) {
        queueDataLocked(*slot, *best, std::move(data));
        slot->cv.notify_all();
        return;
    }
    slot->modem->queuePending(address, std::move(data));
}

// Data is cut to the length the standing read asked for. The delivery carries the read's seq, so
// re-arming the read (new seq) makes older queued data stale.
void RavonModel::queueDataLocked(Slot& slot, const EndpointHandle& ep, std::vector<std::uint8_t> data)
{
    if (data.size() > ep.standingLength)
        data.resize(ep.standingLength);
    Delivery d;
    d.endpoint = ep.id;
    d.seq = ep.seq;
    d.data = std::move(data);
    slot.queue.push_back(std::move(d));
}

// The final delivery with an error code ends the read; workerLoop lets final deliveries through
// even though standing is already false.
void RavonModel::endStandingReadLocked(Slot& slot, EndpointHandle& ep, std::int32_t error)
{
    ep.standing = false;
    Delivery d;
    d.endpoint = ep.id;
    d.seq = ep.seq;
    d.error = error;
    d.final = true;
    slot.queue.push_back(std::move(d));
}

// Waiters are stack objects owned by blocked readEndpoint calls; setting done and clearing the
// lists lets each caller return with the error, and no pointer to them is kept.
void RavonModel::endSyncReadsLocked(Slot& slot, std::int32_t error)
{
    for (auto& w : slot.waiters) {
        for (SyncWaiter* waiter : w.second) {
            waiter->done = true;
            waiter->error = error;
        }
        w.second.clear();
    }
}

// Ends every synchronous and standing read on this modem with the same error, then wakes both the
// slot worker and blocked readers.
void RavonModel::endTransfersLocked(const std::shared_ptr<Slot>& slot, std::int32_t error)
{
    endSyncReadsLocked(*slot, error);
    for (const auto& e : m_endpoints) {
        const auto& ep = e.second;
        if (ep->slot == slot && ep->standing)
            endStandingReadLocked(*slot, *ep, error);
    }
    slot->cv.notify_all();
    m_cv.notify_all();
}

// One worker per modem calls standing-read callbacks one at a time, in queue order, without the
// mutex held. Deliveries are dropped when the endpoint is gone or closed, when the seq no longer
// matches a re-armed read, or when non-final data arrives after the read ended.
void RavonModel::workerLoop(std::shared_ptr<Slot> slot)
{
    // A successful empty delivery passes this byte's address, so callbacks never receive null with
    // a zero error.
    static std::uint8_t empty = 0;
    FinishedFlag finished{slot->finished};
    Lock lock(m_mutex);
    for (;;) {
        slot->cv.wait(lock, [&] { return slot->stop || !slot->queue.empty(); });
        if (slot->stop)
            return;
        Delivery d = std::move(slot->queue.front());
        slot->queue.pop_front();
        auto it = m_endpoints.find(d.endpoint);
        if (it == m_endpoints.end())
            continue;
        std::shared_ptr<EndpointHandle> ep = it->second;
        if (ep->closed || ep->seq != d.seq || (!d.final && !ep->standing))
            continue;
        // An error delivery also ends the standing read, so later queued data for it is dropped.
        if (d.error != 0)
            ep->standing = false;
        CV740_READ_CALLBACK callback = ep->callback;
        void* context = ep->context;
        // inFlight and inFlightThread let closeEndpointLocked wait for this callback, or skip the
        // wait when it is called from inside it.
        ++ep->inFlight;
        ep->inFlightThread = std::this_thread::get_id();
        lock.unlock();
        if (d.error != 0)
            callback(ep->id, nullptr, 0, context, d.error);
        else
            callback(ep->id, d.data.empty() ? &empty : d.data.data(), std::uint32_t(d.data.size()), context, 0);
        lock.lock();
        --ep->inFlight;
        m_cv.notify_all();
    }
}

// Transfers end with RAVON_ERR_NOT_READY before the modem powers off, so readers see the power
// loss and not a later error.
void RavonModel::powerOffLocked(const std::shared_ptr<Slot>& slot)
{
    endTransfersLocked(slot, RAVON_ERR_NOT_READY);
    slot->modem->powerOff(RavonTime::now());
}

// Shared by unplug and disable. Transfers end first; disable reports RAVON_ERR_DEVICE_REMOVED and
// unplug reports RAVON_ERR_DEVICE_NOT_CONNECTED. The modem restarts fresh, and bumping the
// generation makes every device handle opened before this report removal.
void RavonModel::unplugLocked(const std::shared_ptr<Slot>& slot, bool disable)
{
    RavonModem& m = *slot->modem;
    endTransfersLocked(slot, disable ? RAVON_ERR_DEVICE_REMOVED : RAVON_ERR_DEVICE_NOT_CONNECTED);
    m.freshStart(RavonTime::now());
    ++m.generation;
    if (disable)
        m.enabled = false;
    else
        m.present = false;
}

// ---------------------------------------------------------------------------
// USB modem

std::uint32_t RavonModel::openDevice(const char* path)
{
    // Returns 0 for a null or unknown path, or for a modem that is absent or disabled. A new
    // handle records the current generation, so a later unplug makes it stale.
    if (!path)
        return 0;
    Lock lock(m_mutex);
    for (const auto& slot : m_slots) {
        const RavonModem& m = *slot->modem;
        if (!equalNoCase(m.modemPath, path))
            continue;
        if (!m.present || !m.enabled)
            return 0;
        std::uint32_t h = newHandle();
        DeviceHandle d;
        d.slot = slot;
        d.generation = m.generation;
        m_devices[h] = d;
        return h;
    }
    return 0;
}

std::int32_t RavonModel::closeDevice(std::uint32_t handle)
{
    Lock lock(m_mutex);
    DeviceHandle* d = findDevice(handle);
    if (!d)
        return m_retired.erase(handle) ? RAVON_OK : RAVON_ERR_INVALID_HANDLE;
    // Closing an endpoint may wait for its callback (and let go of the
    // mutex): work on a copy and drop the entry by its key afterwards.
    std::vector<std::uint32_t> endpoints = d->endpoints;
    for (std::uint32_t id : endpoints) {
        auto e = m_endpoints.find(id);
        if (e != m_endpoints.end()) {
            std::shared_ptr<EndpointHandle> ep = e->second;
            closeEndpointLocked(lock, ep);
        }
    }
    m_devices.erase(handle);
    return RAVON_OK;
}

// A stale handle is not an error here: it reports RAVON_STATE_STOPPING with RAVON_OK.
std::int32_t RavonModel::getState(std::uint32_t handle, std::int32_t* state)
{
    if (!state)
        return RAVON_ERR_INVALID_PARAMETER;
    Lock lock(m_mutex);
    DeviceHandle* d = nullptr;
    std::int32_t rc = device(handle, &d);
    if (rc == RAVON_ERR_DEVICE_REMOVED) {
        *state = RAVON_STATE_STOPPING;
        return RAVON_OK;
    }
    if (rc != RAVON_OK)
        return rc;
    *state = d->slot->modem->driverState;
    return RAVON_OK;
}

std::int32_t RavonModel::setState(std::uint32_t handle, std::int32_t state)
{
    // States outside 0..10 are rejected, and none can be set while the driver state is stopping or
    // powered off; forceState bypasses both checks.
    if (state < 0 || state > 10)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        if (m.driverState == RAVON_STATE_STOPPING || m.driverState == RAVON_STATE_POWERED_OFF)
            return RAVON_ERR_BUSY;
        m.driverState = state;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::usbReset(std::uint32_t handle)
{
    // advance(now) runs before the reset, as the other time-dependent calls here do before
    // changing modem state.
    return withModem(handle, [](RavonModem& m) {
        if (!m.powered)
            return RAVON_ERR_NOT_READY;
        m.advance(RavonTime::now());
        m.usbReset();
        return RAVON_OK;
    });
}

std::int32_t RavonModel::usbPower(std::uint32_t handle, std::int32_t mode)
{
    if (mode != RAVON_POWER_OFF && mode != RAVON_POWER_ON)
        return RAVON_ERR_INVALID_PARAMETER;
    // Powering off an unpowered modem is a no-op, so transfers are not ended twice; power on
    // always calls powerOn.
    return withDevice(handle, [&](DeviceHandle& d) {
        if (mode == RAVON_POWER_OFF) {
            if (d.slot->modem->powered)
                powerOffLocked(d.slot);
        } else {
            d.slot->modem->powerOn(RavonTime::now());
        }
        return RAVON_OK;
    });
}

// limit comes from the fault table; NoLimit passes the request straight through.
std::int32_t RavonModel::control(std::uint32_t handle, const std::uint8_t* setup, std::uint8_t* data,
                                 std::uint32_t* transferred, std::uint32_t limit)
{
    if (!setup)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        RavonTime::TimePoint now = RavonTime::now();
        m.advance(now);
        if (limit == RavonFaults::NoLimit)
            return m.control(setup, data, transferred, now);
        // A short transfer: the modem handles the request, but only the first
        // limit bytes of its reply reach the host.
        const std::uint32_t length = std::uint32_t(setup[6] | (setup[7] << 8));
        const bool in = (setup[0] & 0x80) != 0;
        std::vector<std::uint8_t> reply;
        std::uint8_t* target = data;
        if (in && data && length > 0) {
            reply.assign(length, 0);
            target = reply.data();
        }
        std::uint32_t moved = 0;
        const std::int32_t rc = m.control(setup, target, &moved, now);
        // On failure *transferred is left as it was.
        if (rc != RAVON_OK)
            return rc;
        moved = std::min(moved, limit);
        if (target != data && moved > 0)
            std::memcpy(data, target, moved);
        if (transferred)
            *transferred = moved;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::macAddress(std::uint32_t handle, std::uint8_t* mac)
{
    if (!mac)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        std::memcpy(mac, m.mac, RAVON_MAC_SIZE);
        return RAVON_OK;
    });
}

std::int32_t RavonModel::usbErrors(std::uint32_t handle, std::int32_t* rx, std::int32_t* tx)
{
    if (!rx || !tx)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        *rx = m.usbRxErrors;
        *tx = m.usbTxErrors;
        return RAVON_OK;
    });
}

// The descriptor is clipped to the caller's length. Example: a 32-byte configuration descriptor
// read with length 9 returns 9 bytes and *returned 9.
std::int32_t RavonModel::descriptor(std::uint32_t handle, bool configuration, std::uint8_t* buffer,
                                    std::uint32_t length, std::uint32_t* returned)
{
    if (!buffer || length == 0)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        if (!m.powered)
            return RAVON_ERR_NOT_READY;
        std::vector<std::uint8_t> bytes = configuration ? m.configDescriptor() : m.deviceDescriptor();
        std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(bytes.size()));
        std::memcpy(buffer, bytes.data(), n);
        if (returned)
            *returned = n;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::setAlternate(std::uint32_t handle, std::int32_t interfaceNumber, std::int32_t alternate)
{
    return withModem(handle, [&](RavonModem& m) {
        if (!m.powered)
            return RAVON_ERR_NOT_READY;
        if (!m.hasAlternate(interfaceNumber, alternate))
            return RAVON_ERR_INVALID_PARAMETER;
        RavonModem::Endpoint ep;
        // Attribute value 1 is the USB isochronous transfer type. If the first endpoint of the new
        // alternate is isochronous and its max packet exceeds isoBandwidth (set by the
        // isoBandwidth command), the switch is refused. Example: maxPacket 1023 against bandwidth
        // 512 gives RAVON_ERR_NO_BANDWIDTH.
        if (m.endpointAt(interfaceNumber, alternate, 0, &ep) && ep.attributes == 1
            && ep.maxPacket > m.isoBandwidth)
            return RAVON_ERR_NO_BANDWIDTH;
        m.advance(RavonTime::now());
        m.alternate[interfaceNumber] = alternate;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::getAlternate(std::uint32_t handle, std::int32_t interfaceNumber, std::int32_t* alternate)
{
    // Interfaces 0..2 are the only ones indexed in m.alternate.
    if (!alternate || interfaceNumber < 0 || interfaceNumber > 2)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        *alternate = m.alternate[interfaceNumber];
        return RAVON_OK;
    });
}

std::int32_t RavonModel::clearHalt(std::uint32_t handle, std::uint32_t address)
{
    return withModem(handle, [&](RavonModem& m) {
        RavonModem::Endpoint ep;
        // The address must name an endpoint of the modem before power is checked, so a bad address
        // reports RAVON_ERR_INVALID_PARAMETER even when the modem is off.
        if (address > 0xFF || !m.endpointByAddress(std::uint8_t(address), &ep))
            return RAVON_ERR_INVALID_PARAMETER;
        if (!m.powered)
            return RAVON_ERR_NOT_READY;
        m.halted.erase(std::uint8_t(address));
        return RAVON_OK;
    });
}

// Returns 0 on any failure. The path must start with the modem's path (case-insensitive), the
// modem must be powered, an AAL5 endpoint needs AAL5 initialized, and the index must exist in the
// interface's current alternate. The endpoint's address and attributes are captured now, so a
// later alternate change does not alter an open handle.
std::uint32_t RavonModel::openEndpoint(std::uint32_t handle, const char* path, std::int32_t interfaceNumber,
                                       std::int32_t index, std::int32_t flag, bool aal5)
{
    Lock lock(m_mutex);
    DeviceHandle* d = nullptr;
    if (device(handle, &d) != RAVON_OK)
        return 0;
    RavonModem& m = *d->slot->modem;
    if (!startsWithNoCase(path, m.modemPath) || !m.powered || interfaceNumber < 0 || interfaceNumber > 2)
        return 0;
    if (aal5 && m.aal5State == RAVON_AAL5_NOT_INITIALIZED)
        return 0;
    RavonModem::Endpoint info;
    if (!m.endpointAt(interfaceNumber, m.alternate[interfaceNumber], index, &info))
        return 0;
    // A device handle holds at most kMaxEndpointsPerHandle endpoints.
    if (d->endpoints.size() >= kMaxEndpointsPerHandle)
        return 0;
    auto ep = std::make_shared<EndpointHandle>();
    ep->id = newHandle();
    ep->device = handle;
    ep->slot = d->slot;
    ep->interfaceNumber = interfaceNumber;
    ep->index = index;
    ep->address = info.address;
    ep->attributes = info.attributes;
    ep->flag = flag;
    ep->aal5 = aal5;
    m_endpoints[ep->id] = ep;
    d->endpoints.push_back(ep->id);
    return ep->id;
}

std::int32_t RavonModel::closeEndpoint(std::uint32_t deviceHandle, std::uint32_t handle)
{
    // A stale device handle may still close its endpoints.
    Lock lock(m_mutex);
    if (!findDevice(deviceHandle))
        return RAVON_ERR_INVALID_HANDLE;
    std::shared_ptr<EndpointHandle> ep = findEndpoint(deviceHandle, handle);
    if (!ep)
        return RAVON_ERR_INVALID_HANDLE;
    closeEndpointLocked(lock, ep);
    return RAVON_OK;
}

// Two modes. A null buffer arms a standing read served later by workerLoop through callback. A
// buffer makes a synchronous read that takes pending data or blocks for new data. A zero length
// fails in transferEndpoint as a bad argument.
std::int32_t RavonModel::readEndpoint(std::uint32_t deviceHandle, std::uint32_t handle, std::uint8_t* buffer,
                                      std::uint32_t length, std::uint32_t* transferred,
                                      CV740_READ_CALLBACK callback, void* context, std::uint32_t limit)
{
    Lock lock(m_mutex);
    std::shared_ptr<EndpointHandle> ep;
    std::int32_t rc = transferEndpoint(deviceHandle, handle, true, length != 0, &ep);
    if (rc != RAVON_OK)
        return rc;
    std::shared_ptr<Slot> slot = ep->slot;
    RavonModem& m = *slot->modem;
    if (!buffer) {
        // A standing read needs a callback and at most kMaxStandingLength bytes, and only one may
        // be armed per endpoint at a time.
        if (!callback || length > kMaxStandingLength)
            return RAVON_ERR_INVALID_PARAMETER;
        if (ep->standing)
            return RAVON_ERR_BUSY;
        ep->standing = true;
        ep->standingLength = std::min(length, limit);
        ep->callback = callback;
        ep->context = context;
        // seq and order both come from m_order. seq marks this arming so older queued deliveries
        // are dropped; order ranks this read against other standing reads on the same address in
        // deliverLocked.
        ep->seq = ++m_order;
        ep->order = m_order;
        // Data that arrived while no reader was armed is queued to this read at once, oldest
        // first.
        auto pending = m.pending.find(ep->address);
        if (pending != m.pending.end()) {
            while (!pending->second.empty()) {
                queueDataLocked(*slot, *ep, std::move(pending->second.front()));
                pending->second.pop_front();
            }
            slot->cv.notify_all();
        }
        return RAVON_OK;
    }
    std::vector<std::uint8_t> data;
    auto pending = m.pending.find(ep->address);
    if (pending != m.pending.end() && !pending->second.empty()) {
        data = std::move(pending->second.front());
        pending->second.pop_front();
    } else {
        // The waiter lives on this stack frame and is reached by pointer from slot->waiters, so
        // every exit path must leave it out of the list. deliverLocked and the end* methods remove
        // it when setting done; the timeout path removes it itself.
        SyncWaiter waiter;
        waiter.endpoint = ep->id;
        slot->waiters[ep->address].push_back(&waiter);
        // The deadline is kSyncReadTimeoutMs converted through RavonTime::realDuration.
        const auto deadline = RavonTime::now() + RavonTime::realDuration(kSyncReadTimeoutMs);
        m_cv.wait_until(lock, deadline, [&] { return waiter.done; });
        if (!waiter.done) {
            auto& list = slot->waiters[ep->address];
            list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
            return RAVON_ERR_TIMEOUT;
        }
        if (waiter.error != 0)
            return waiter.error;
        data = std::move(waiter.data);
    }
    // Copies the smallest of the caller's length, the data size and the fault limit; the rest of
    // the packet is dropped. Example: 100 bytes of data, length 64, no limit: 64 bytes copied.
    std::uint32_t n = std::min({length, std::uint32_t(data.size()), limit});
    if (n)
        std::memcpy(buffer, data.data(), n);
    if (transferred)
        *transferred = n;
    return RAVON_OK;
}

std::int32_t RavonModel::writeEndpoint(std::uint32_t deviceHandle, std::uint32_t handle,
                                       const std::uint8_t* buffer, std::uint32_t length,
                                       std::uint32_t* transferred, std::uint32_t limit)
{
    Lock lock(m_mutex);
    std::shared_ptr<EndpointHandle> ep;
    // A zero-length write may pass a null buffer; any other length needs one.
    std::int32_t rc = transferEndpoint(deviceHandle, handle, false, length == 0 || buffer, &ep);
    if (rc != RAVON_OK)
        return rc;
    // A short transfer delivers only its first limit bytes.
    const std::uint32_t n = std::min(length, limit);
    // Only writes to address 0x02 reach the modem, through firmwareWrite; a reply, if any, is
    // delivered on IN address 0x82. Writes to other OUT endpoints are counted as transferred but
    // go nowhere.
    if (ep->address == 0x02) {
        std::vector<std::uint8_t> reply;
        if (ep->slot->modem->firmwareWrite(buffer, n, &reply))
            deliverLocked(ep->slot, 0x82, std::move(reply));
    }
    if (transferred)
        *transferred = n;
    return RAVON_OK;
}

std::int32_t RavonModel::setLinkSpeed(std::uint32_t handle, std::uint32_t kbps)
{
    return withModem(handle, [&](RavonModem& m) {
        m.linkSpeed = kbps;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::aal5Init(std::uint32_t handle, std::int32_t rxInterface, std::int32_t txInterface,
                                  std::int32_t rxIndex, std::int32_t txIndex)
{
    // Needs a powered modem with firmwarePhase 2, an IN endpoint for receive and an OUT endpoint
    // for transmit, each in its interface's current alternate. Re-initializing is allowed from any
    // state but running, and it moves back to RAVON_AAL5_INITIALIZED.
    return withModem(handle, [&](RavonModem& m) {
        if (!m.powered || m.firmwarePhase != 2)
            return RAVON_ERR_NOT_READY;
        if (rxInterface < 0 || rxInterface > 2 || txInterface < 0 || txInterface > 2)
            return RAVON_ERR_INVALID_PARAMETER;
        RavonModem::Endpoint rx, tx;
        if (!m.endpointAt(rxInterface, m.alternate[rxInterface], rxIndex, &rx) || !rx.in()
            || !m.endpointAt(txInterface, m.alternate[txInterface], txIndex, &tx) || tx.in())
            return RAVON_ERR_INVALID_PARAMETER;
        if (m.aal5State == RAVON_AAL5_RUNNING)
            return RAVON_ERR_BUSY;
        m.aal5Rx = rx.address;
        m.aal5Tx = tx.address;
        m.aal5State = RAVON_AAL5_INITIALIZED;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::aal5Start(std::uint32_t handle)
{
    // Any initialized state, stopped included, can start again.
    return withModem(handle, [](RavonModem& m) {
        if (m.aal5State == RAVON_AAL5_NOT_INITIALIZED || !m.powered)
            return RAVON_ERR_NOT_READY;
        m.advance(RavonTime::now());
        m.aal5State = RAVON_AAL5_RUNNING;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::aal5Stop(std::uint32_t handle)
{
    // Stopping changes state only from running; stopping an initialized or already stopped engine
    // still succeeds.
    return withModem(handle, [](RavonModem& m) {
        if (m.aal5State == RAVON_AAL5_NOT_INITIALIZED)
            return RAVON_ERR_NOT_READY;
        m.advance(RavonTime::now());
        if (m.aal5State == RAVON_AAL5_RUNNING)
            m.aal5State = RAVON_AAL5_STOPPED;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::aal5State(std::uint32_t handle, std::int32_t* state)
{
    if (!state)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        *state = m.aal5State;
        return RAVON_OK;
    });
}

// The VPI/VCI pair must be in the modem's current connection list. Cells of every configured child
// on that pair are summed, and the four words written are receive and transmit cells, then those
// same sums divided by 8.
std::int32_t RavonModel::aal5Info(std::uint32_t handle, std::uint32_t vpi, std::uint32_t vci, std::uint8_t* buffer,
                                  std::uint32_t size, std::uint32_t flags)
{
    if (!buffer)
        return RAVON_ERR_INVALID_PARAMETER;
    if (size < RAVON_AAL5_INFO_SIZE)
        return RAVON_ERR_INSUFFICIENT_BUFFER;
    return withModem(handle, [&](RavonModem& m) {
        RavonTime::TimePoint now = RavonTime::now();
        m.advance(now);
        auto list = m.connections(now);
        if (std::find(list.begin(), list.end(), std::make_pair(vpi, vci)) == list.end())
            return RAVON_ERR_NOT_FOUND;
        double rx = 0, tx = 0;
        for (RavonModem::Child& c : m.children) {
            if (c.configured && std::uint32_t(c.vpi) == vpi && std::uint32_t(c.vci) == vci) {
                rx += c.rxCells;
                tx += c.txCells;
                // Flag bit 0 clears the whole cells counted so far and keeps the fractional part.
                // Example: rxCells 10.75 reports 10 and keeps 0.75.
                if (flags & 1) {
                    c.rxCells -= std::floor(c.rxCells);
                    c.txCells -= std::floor(c.txCells);
                }
            }
        }
        put32(buffer, RavonModem::counter(rx));
        put32(buffer + 4, RavonModem::counter(tx));
        put32(buffer + 8, RavonModem::counter(rx / 8));
        put32(buffer + 12, RavonModem::counter(tx / 8));
        return RAVON_OK;
    });
}

std::int32_t RavonModel::aal5Connections(std::uint32_t handle, std::uint32_t* count)
{
    if (!count)
        return RAVON_ERR_INVALID_PARAMETER;
    return withModem(handle, [&](RavonModem& m) {
        *count = std::uint32_t(m.connections(RavonTime::now()).size());
        return RAVON_OK;
    });
}

// Entries are 8 bytes each, VPI then VCI. Only as many as fit in size are written, and
// RAVON_ERR_MORE_DATA flags a cut list. A null buffer with size 0 therefore writes nothing and
// reports whether any connection exists.
std::int32_t RavonModel::aal5GetConnections(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t size)
{
    return withModem(handle, [&](RavonModem& m) {
        auto list = m.connections(RavonTime::now());
        if (!buffer && !list.empty() && size > 0)
            return RAVON_ERR_INVALID_PARAMETER;
        std::size_t fit = std::min<std::size_t>(list.size(), size / RAVON_AAL5_CONNECTION_SIZE);
        for (std::size_t i = 0; i < fit; ++i) {
            put32(buffer + i * 8, list[i].first);
            put32(buffer + i * 8 + 4, list[i].second);
        }
        return fit < list.size() ? RAVON_ERR_MORE_DATA : RAVON_OK;
    });
}

std::int32_t RavonModel::atmInfo(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t size, bool reset)
{
    if (!buffer)
        return RAVON_ERR_INVALID_PARAMETER;
    if (size < RAVON_ATM_INFO_SIZE)
        return RAVON_ERR_INSUFFICIENT_BUFFER;
    return withModem(handle, [&](RavonModem& m) {
        m.advance(RavonTime::now());
        // The counters are copied out before an optional reset, so the caller gets the values from
        // before it.
        std::uint32_t words[13];
        m.atmInfo(words);
        for (int i = 0; i < 13; ++i)
            put32(buffer + 4 * i, words[i]);
        if (reset)
            m.resetAtm();
        return RAVON_OK;
    });
}

std::int32_t RavonModel::startOam(std::uint32_t handle, std::int32_t interfaceNumber, std::int32_t index)
{
    return withModem(handle, [&](RavonModem& m) {
        // OAM needs a powered modem with firmwarePhase 2 and an OUT endpoint in the interface's
        // current alternate; its address is recorded in oamEndpoint.
        if (!m.powered || m.firmwarePhase != 2)
            return RAVON_ERR_NOT_READY;
        RavonModem::Endpoint ep;
        if (interfaceNumber < 0 || interfaceNumber > 2
            || !m.endpointAt(interfaceNumber, m.alternate[interfaceNumber], index, &ep) || ep.in())
            return RAVON_ERR_INVALID_PARAMETER;
        m.advance(RavonTime::now());
        m.oam = true;
        m.oamEndpoint = ep.address;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::stopOam(std::uint32_t handle)
{
    // Succeeds even when OAM was not running or the modem is unpowered.
    return withModem(handle, [](RavonModem& m) {
        m.advance(RavonTime::now());
        m.oam = false;
        return RAVON_OK;
    });
}

// ---------------------------------------------------------------------------
// Bus

std::int32_t RavonModel::enumerateChildren(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t* count)
{
    if (!count)
        return RAVON_ERR_INVALID_PARAMETER;
    return withBus(handle, [&](RavonModem& m) {
        const std::uint32_t n = std::uint32_t(m.children.size());
        if (!buffer) {
            *count = n;
            return RAVON_OK;
        }
        if (*count < n) {
            *count = n;
            return RAVON_ERR_INSUFFICIENT_BUFFER;
        }
        RavonTime::TimePoint now = RavonTime::now();
        for (std::uint32_t i = 0; i < n; ++i) {
            const RavonModem::Child& c = m.children[i];
            std::uint8_t* r = buffer + std::size_t(i) * RAVON_CHILD_RECORD_SIZE;
            std::memset(r, 0, RAVON_CHILD_RECORD_SIZE);
            copyField(c.hardwareId, reinterpret_cast<char*>(r + RAVON_CHILD_HWID_OFFSET), RAVON_CHILD_HWID_SIZE);
            copyField(c.name, reinterpret_cast<char*>(r + RAVON_CHILD_NAME_OFFSET), RAVON_CHILD_NAME_SIZE);
            put32(r + RAVON_CHILD_ID_OFFSET, c.id);
            copyField(c.tag, reinterpret_cast<char*>(r + RAVON_CHILD_TAG_OFFSET), RAVON_CHILD_TAG_SIZE);
            std::int32_t type = m.childType(c, now);
            std::memcpy(r + RAVON_CHILD_TYPE_OFFSET, &type, 4);
        }
        *count = n;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::addChild(std::uint32_t handle, const char* hardwareId, const char* name,
                                  std::uint32_t* childId)
{
    // Both texts must be non-empty and fit their fields with a terminator.
    if (!hardwareId || !name || !*hardwareId || !*name || std::strlen(hardwareId) >= RAVON_CHILD_HWID_SIZE
        || std::strlen(name) >= RAVON_CHILD_NAME_SIZE)
        return RAVON_ERR_INVALID_PARAMETER;
    return withBus(handle, [&](RavonModem& m) {
        // Adapter names are unique per modem, compared case-insensitively; the count is capped at
        // RavonScenario::MaxAdapters.
        for (const auto& c : m.children) {
            if (equalNoCase(c.name, name))
                return RAVON_ERR_ALREADY_EXISTS;
        }
        if (m.children.size() >= std::size_t(RavonScenario::MaxAdapters))
            return RAVON_ERR_BUSY;
        // The start time is set kChildStartMs after now; adapterConfig and adapterConnect refuse
        // while childType reports the adapter not started.
        RavonModem::Child& c =
            m.addChild(hardwareId, name, RavonTime::now() + RavonTime::realDuration(kChildStartMs));
        if (childId)
            *childId = c.id;
        notifyLocked(RAVON_NOTIFY_NODE_CHANGED);
        return RAVON_OK;
    });
}

// Children are matched by id here, but by position in childData.
std::int32_t RavonModel::removeChild(std::uint32_t handle, std::uint32_t childId)
{
    return withBus(handle, [&](RavonModem& m) {
        m.advance(RavonTime::now());
        for (auto it = m.children.begin(); it != m.children.end(); ++it) {
            if (it->id == childId) {
                m.children.erase(it);
                notifyLocked(RAVON_NOTIFY_NODE_CHANGED);
                return RAVON_OK;
            }
        }
        return RAVON_ERR_NOT_FOUND;
    });
}

std::int32_t RavonModel::childData(std::uint32_t handle, std::uint32_t index, char* hardwareId, char* name,
                                   char* tag, std::int32_t* type)
{
    if (!hardwareId || !name || !tag || !type)
        return RAVON_ERR_INVALID_PARAMETER;
    return withBus(handle, [&](RavonModem& m) {
        // index is a position in the current list, which shifts when a child is removed.
        if (index >= m.children.size())
            return RAVON_ERR_NOT_FOUND;
        const RavonModem::Child& c = m.children[index];
        copyField(c.hardwareId, hardwareId, RAVON_CHILD_HWID_SIZE);
        copyField(c.name, name, RAVON_CHILD_NAME_SIZE);
        copyField(c.tag, tag, RAVON_CHILD_TAG_SIZE);
        *type = m.childType(c, RavonTime::now());
        return RAVON_OK;
    });
}

// ---------------------------------------------------------------------------
// Adapters

RavonModem::Child* RavonModel::childByTag(const char* tag, std::shared_ptr<Slot>* slotOut)
{
    // Searches only modems that are present, enabled and have a bus; the first match across modems
    // wins, and an empty tag matches nothing.
    if (!tag || !*tag)
        return nullptr;
    for (const auto& slot : m_slots) {
        RavonModem& m = *slot->modem;
        if (!m.present || !m.enabled || !m.hasBus)
            continue;
        if (RavonModem::Child* c = m.childByTag(tag)) {
            *slotOut = slot;
            return c;
        }
    }
    return nullptr;
}

std::int32_t RavonModel::adapterConfig(const char* tag, const char* destination, std::int32_t vpi,
                                       std::int32_t vci, std::int32_t encapsulation, std::int32_t fcs)
{
    // Range checks: VPI 0..4095, VCI 0..65535, encapsulation and FCS 0..2. The destination is cut
    // to RAVON_ATM_DEST_SIZE - 1 characters.
    if (!destination || vpi < 0 || vpi > 4095 || vci < 0 || vci > 65535 || encapsulation < 0 || encapsulation > 2
        || fcs < 0 || fcs > 2)
        return RAVON_ERR_INVALID_PARAMETER;
    return withAdapter(tag, [&](RavonModem& m, RavonModem::Child& c) {
        // Configuration is refused before the adapter starts and while it is connected.
        if (m.childType(c, RavonTime::now()) == RAVON_ADAPTER_NOT_STARTED)
            return RAVON_ERR_NOT_READY;
        if (c.connected)
            return RAVON_ERR_BUSY;
        std::string dest(destination, std::min<std::size_t>(std::strlen(destination), RAVON_ATM_DEST_SIZE - 1));
        c.configured = true;
        c.destination = dest;
        c.vpi = vpi;
        c.vci = vci;
        c.encapsulation = encapsulation;
        c.fcs = fcs;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::adapterGetConfig(const char* tag, char* destination, std::int32_t* vpi, std::int32_t* vci,
                                          std::int32_t* encapsulation, std::int32_t* fcs)
{
    if (!destination || !vpi || !vci || !encapsulation || !fcs)
        return RAVON_ERR_INVALID_PARAMETER;
    return withAdapter(tag, [&](RavonModem&, RavonModem::Child& c) {
        // An unconfigured adapter gets only an empty destination; the numeric outputs are left as
        // the caller set them.
        if (!c.configured) {
            destination[0] = '\0';
            return RAVON_OK;
        }
        copyField(c.destination, destination, RAVON_ATM_DEST_SIZE);
        *vpi = c.vpi;
        *vci = c.vci;
        *encapsulation = c.encapsulation;
        *fcs = c.fcs;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::adapterLinkState(const char* tag, std::int32_t* state)
{
    if (!state)
        return RAVON_ERR_INVALID_PARAMETER;
    return withAdapter(tag, [&](RavonModem&, RavonModem::Child& c) {
        *state = c.connected ? RAVON_LINK_CONNECTED : RAVON_LINK_NOT_CONNECTED;
        return RAVON_OK;
    });
}

std::int32_t RavonModel::adapterConnect(const char* tag, bool connect)
{
    // Connecting needs a started, configured adapter with a non-zero VCI while the modem is in
    // showtime. Repeating a connect, or disconnecting an unconnected adapter, succeeds without
    // change.
    return withAdapter(tag, [&](RavonModem& m, RavonModem::Child& c) {
        RavonTime::TimePoint now = RavonTime::now();
        m.advance(now);
        const bool pppoe = c.hardwareId == RAVON_HWID_PPPOE;
        if (connect) {
            if (c.connected)
                return RAVON_OK;
            if (m.childType(c, now) == RAVON_ADAPTER_NOT_STARTED || !c.configured || c.vci == 0
                || !m.inShowTime(now))
                return RAVON_ERR_NOT_READY;
            c.connected = true;
            // A PPPoE connect counts one of each discovery packet and sets a session id from the
            // child id; example: child 3 gets 0x1003.
            if (pppoe) {
                for (int i = 0; i < 4; ++i)
                    ++c.pppoe[i]; // PADI, PADO, PADR, PADS
                c.sessionId = 0x1000u + c.id;
            }
        } else if (c.connected) {
            c.connected = false;
            if (pppoe) {
                ++c.pppoe[4]; // PADT sent
                c.sessionId = 0;
            }
        }
        return RAVON_OK;
    });
}

std::int32_t RavonModel::pppoeCounters(const char* tag, std::uint8_t* buffer, std::uint32_t size)
{
    return withPppoe(tag, buffer, size, RAVON_PPPOE_COUNTERS_SIZE, [&](RavonModem& m, RavonModem::Child& c) {
        m.advance(RavonTime::now());
        // Eleven words: six PPPoE packet counters, receive and transmit cells divided by 8, the
        // same cells times 48, and a final zero.
        std::uint32_t w[11];
        for (int i = 0; i < 6; ++i)
            w[i] = c.pppoe[i];
        w[6] = RavonModem::counter(c.rxCells / 8);
        w[7] = RavonModem::counter(c.txCells / 8);
        w[8] = RavonModem::counter(c.rxCells * 48);
        w[9] = RavonModem::counter(c.txCells * 48);
        w[10] = 0;
        for (int i = 0; i < 11; ++i)
            put32(buffer + 4 * i, w[i]);
        return RAVON_OK;
    });
}

std::int32_t RavonModel::pppoeInfo(const char* tag, std::uint8_t* buffer, std::uint32_t size)
{
    return withPppoe(tag, buffer, size, RAVON_PPPOE_INFO_SIZE, [&](RavonModem& m, RavonModem::Child& c) {
        std::memset(buffer, 0, RAVON_PPPOE_INFO_SIZE);
        // The state word is 2 while connected and 0 otherwise.
        put32(buffer, c.connected ? 2 : 0);
        put32(buffer + 4, c.sessionId);
        // The bytes derive from the modem number and child id; example: modem 1, child 3 gives
        // 02:AC:00:00:01:03.
        const std::uint8_t acMac[6] = {0x02, 0xAC, 0x00, 0x00, std::uint8_t(m.number), std::uint8_t(c.id)};
        std::memcpy(buffer + 8, acMac, 6);
        copyField(c.acName, reinterpret_cast<char*>(buffer + RAVON_PPPOE_INFO_AC_NAME_OFFSET), 64);
        copyField(c.serviceName, reinterpret_cast<char*>(buffer + RAVON_PPPOE_INFO_SERVICE_NAME_OFFSET), 64);
        return RAVON_OK;
    });
}

// ---------------------------------------------------------------------------
// Scenario and timeline

void RavonModel::load(const RavonScenario& scenario, bool asReplug)
{
    std::vector<std::shared_ptr<Slot>> old;
    std::thread oldTimeline;
    {
        Lock lock(m_mutex);
        // As a replug, every open device handle goes into m_retired, so its calls report
        // RAVON_ERR_DEVICE_REMOVED and closeDevice still accepts it; otherwise old handles become
        // simply invalid.
        if (asReplug) {
            for (const auto& d : m_devices)
                m_retired.insert(d.first);
        } else {
            m_retired.clear();
        }
        for (auto& e : m_endpoints) {
            e.second->closed = true;
            e.second->standing = false;
        }
        m_endpoints.clear();
        m_devices.clear();
        for (auto& slot : m_slots) {
            endSyncReadsLocked(*slot, RAVON_ERR_CANCELLED);
            slot->stop = true;
            slot->cv.notify_all();
        }
        m_cv.notify_all();
        old = std::move(m_slots);
        m_slots.clear();
        for (auto it = m_notifyQueue.begin(); it != m_notifyQueue.end();)
            it = it->action ? std::next(it) : m_notifyQueue.erase(it);
        ++m_timelineGeneration;
        m_timelineCv.notify_all();
        oldTimeline = std::move(m_timeline);
    }
    const auto self = std::this_thread::get_id();
    for (auto& slot : old) {
        // load can run on a worker or the timeline thread through a callback or a timeline
        // command; that thread cannot join itself and is detached.
        if (slot->worker.joinable())
            slot->worker.get_id() == self ? slot->worker.detach() : slot->worker.join();
    }
    if (oldTimeline.joinable())
        oldTimeline.get_id() == self ? oldTimeline.detach() : oldTimeline.join();

    m_faults.clear();
    m_faults.clearLog();
    for (const auto& f : scenario.faults)
        m_faults.add(f.function, f.match, f.once, f.error, nullptr, f.shortLength);

    Lock lock(m_mutex);
    // shutdown() may have run while the lock was released; no new threads are started then.
    if (m_shutdown)
        return;
    m_scenario = scenario;
    m_loadTime = RavonTime::now();
    int n = 0;
    // Modems are numbered from 1 in scenario order, matching slotOfModem.
    for (const auto& def : scenario.modems) {
        auto slot = std::make_shared<Slot>();
        slot->modem = std::make_unique<RavonModem>(++n, def, m_loadTime);
        m_slots.push_back(slot);
    }
    startThreadsLocked();
    // Only a replug tells registered callbacks that nodes changed.
    if (asReplug)
        notifyLocked(RAVON_NOTIFY_NODE_CHANGED);
}

void RavonModel::startThreadsLocked()
{
    for (auto& slot : m_slots)
        slot->worker = std::thread([this, slot] { workerLoop(slot); });
    // A timeline thread starts only when the scenario has events. It captures the current
    // generation, and its own finished flag through a shared pointer, so a later load or shutdown
    // makes it exit while its flag stays alive.
    if (!m_scenario.timeline.empty()) {
        std::uint64_t generation = m_timelineGeneration;
        m_timelineFinished = std::make_shared<std::atomic<bool>>(false);
        auto finished = m_timelineFinished;
        m_timeline = std::thread([this, generation, finished] { timelineLoop(generation, finished); });
    }
}

// Replays the scenario's timed commands relative to m_loadTime. stable_sort keeps file order for
// equal times; example: events at 500, 200 and 200 ms run as the two 200 ms events in file order,
// then 500. Each wait ends early on shutdown or a new generation, and commands run without the
// mutex since they call back into the model.
void RavonModel::timelineLoop(std::uint64_t generation, std::shared_ptr<std::atomic<bool>> finishedFlag)
{
    FinishedFlag finished{*finishedFlag};
    Lock lock(m_mutex);
    std::vector<RavonScenario::Event> events = m_scenario.timeline;
    std::stable_sort(events.begin(), events.end(),
                     [](const RavonScenario::Event& a, const RavonScenario::Event& b) { return a.ms < b.ms; });
    const RavonTime::TimePoint start = m_loadTime;
    for (const auto& e : events) {
        const auto due = start + RavonTime::realDuration(e.ms);
        m_timelineCv.wait_until(lock, due, [&] { return m_shutdown || m_timelineGeneration != generation; });
        if (m_shutdown || m_timelineGeneration != generation)
            return;
        lock.unlock();
        RavonControl::execute(e.command, true);
        lock.lock();
        if (m_shutdown || m_timelineGeneration != generation)
            return;
    }
}

void RavonModel::reload(bool asReplug)
{
    // The scenario is copied under the lock, and load() runs without it because load takes m_mutex
    // itself and joins threads.
    RavonScenario s;
    {
        Lock lock(m_mutex);
        s = m_scenario;
    }
    load(s, asReplug);
}

std::string RavonModel::loadFile(const std::string& path, bool asReplug)
{
    RavonScenario s;
    std::string error;
    // A file that fails to parse leaves the current model unchanged and returns the error text.
    if (!RavonScenario::load(path, &s, &error))
        return error;
    load(s, asReplug);
    Lock lock(m_mutex);
    m_scenarioError.clear();
    return "";
}

std::string RavonModel::scenarioError() const
{
    Lock lock(m_mutex);
    return m_scenarioError;
}

int RavonModel::modemCount() const
{
    Lock lock(m_mutex);
    return int(m_slots.size());
}

// ---------------------------------------------------------------------------
// Control

std::string RavonModel::plug(int modem, bool plugged)
{
    // Plugging back marks the modem present and starts it fresh. Unplugging goes through
    // unplugLocked with RAVON_ERR_DEVICE_NOT_CONNECTED; the modem keeps its enabled state.
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        RavonModem& m = *slot->modem;
        if (m.present == plugged)
            return plugged ? "modem already plugged" : "modem already unplugged";
        if (plugged) {
            m.present = true;
            m.freshStart(RavonTime::now());
        } else {
            unplugLocked(slot, false);
        }
        notifyLocked(RAVON_NOTIFY_NODE_CHANGED);
        return "";
    });
}

std::string RavonModel::nodeEnable(int modem, bool enabled)
{
    std::string id;
    {
        Lock lock(m_mutex);
        auto slot = slotOfModem(modem);
        if (!slot)
            return "no modem " + std::to_string(modem);
        id = slot->modem->instanceId;
    }
    std::int32_t rc = setNodeEnabled(id.c_str(), enabled);
    return rc == RAVON_OK ? "" : "the node is not present (" + std::to_string(rc) + ")";
}

std::string RavonModel::line(int modem, const std::string& op)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        RavonModem& m = *slot->modem;
        RavonTime::TimePoint now = RavonTime::now();
        if (op == "up")
            m.lineUp(now);
        else if (op == "down")
            m.lineDown(now);
        else if (op == "retrain")
            m.retrain(now);
        else
            return "line takes up, down, retrain, rates or training";
        return "";
    });
}

std::string RavonModel::lineRates(int modem, std::uint32_t down, std::uint32_t up)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        // Rates and traffic are limited to 0..65535 kbit/s; training time to 0..3600000 ms.
        if (down > 65535 || up > 65535)
            return "rates are 0..65535 kbit/s";
        slot->modem->advance(RavonTime::now());
        slot->modem->rateDown = down;
        slot->modem->rateUp = up;
        return "";
    });
}

std::string RavonModel::lineTraining(int modem, int ms)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        if (ms < 0 || ms > 3600000)
            return "training time is 0..3600000 ms";
        slot->modem->advance(RavonTime::now());
        slot->modem->trainingMs = ms;
        return "";
    });
}

std::string RavonModel::power(const std::string& op, int code)
{
    Lock lock(m_mutex);
    // Both lambdas take m_mutex themselves because they run later on the notify thread, which
    // releases the lock before running an action.
    auto offAll = [this] {
        Lock l(m_mutex);
        for (auto& slot : m_slots) {
            if (slot->modem->present && slot->modem->enabled && slot->modem->powered)
                powerOffLocked(slot);
        }
    };
    auto onAll = [this] {
        Lock l(m_mutex);
        for (auto& slot : m_slots) {
            if (slot->modem->present && slot->modem->enabled)
                slot->modem->powerOn(RavonTime::now());
        }
    };
    if (op == "query") {
        notifyLocked(RAVON_NOTIFY_QUERY_SUSPEND);
    } else if (op == "suspend") {
        // The suspend notifications are queued before the power-off action, so callbacks see them
        // while the modems are still powered.
        notifyLocked(RAVON_NOTIFY_QUERY_SUSPEND);
        notifyLocked(RAVON_NOTIFY_SUSPEND);
        queueActionLocked(offAll);
    } else if (op == "suspend-failed") {
        notifyLocked(RAVON_NOTIFY_QUERY_SUSPEND);
        notifyLocked(RAVON_NOTIFY_SUSPEND_FAILED);
    } else if (op == "resume") {
        // The power-on action is queued before the resume notifications, so callbacks run after
        // the modems are powered again.
        queueActionLocked(onAll);
        notifyLocked(RAVON_NOTIFY_RESUME_AUTOMATIC);
        notifyLocked(RAVON_NOTIFY_RESUME);
    } else if (op == "event") {
        // A raw event code from 1 to 255 is passed to callbacks unchanged.
        if (code < 1 || code > 255)
            return "event code is 1..255";
        notifyLocked(std::uint32_t(code));
    } else {
        return "power takes query, suspend, suspend-failed, resume or event <code>";
    }
    return "";
}

std::string RavonModel::forceState(int modem, int state)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        // Unlike setState, this accepts any state 0..10 even while stopping or powered off.
        if (state < 0 || state > 10)
            return "state is 0..10";
        slot->modem->driverState = state;
        return "";
    });
}

std::string RavonModel::isoBandwidth(int modem, int bytes)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        if (bytes < 0 || bytes > 1024)
            return "bandwidth is 0..1024 bytes per frame";
        slot->modem->isoBandwidth = bytes;
        return "";
    });
}

// Data from a running modem on one of its IN endpoints.
std::string RavonModel::deliverToRunning(int modem, std::uint8_t address, std::vector<std::uint8_t> data)
{
    // Data is delivered only to a modem that is present, enabled and powered, then routed by
    // deliverLocked.
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        if (!slot->modem->present || !slot->modem->enabled || !slot->modem->powered)
            return "the modem is not running";
        deliverLocked(slot, address, std::move(data));
        return "";
    });
}

// Interrupt data always goes to IN address 0x81, trace records to 0x82.
std::string RavonModel::interrupt(int modem, const std::vector<std::uint8_t>& bytes)
{
    return deliverToRunning(modem, 0x81, bytes);
}

std::string RavonModel::modemTrace(int modem, const std::string& text)
{
    return deliverToRunning(modem, 0x82, RavonModem::traceRecord(text));
}

std::string RavonModel::traffic(int modem, std::uint32_t down, std::uint32_t up)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        if (down > 65535 || up > 65535)
            return "traffic rates are 0..65535 kbit/s";
        slot->modem->advance(RavonTime::now());
        slot->modem->trafficDown = down;
        slot->modem->trafficUp = up;
        return "";
    });
}

std::string RavonModel::setUsbErrors(int modem, std::int32_t rx, std::int32_t tx)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        if (rx < 0 || tx < 0)
            return "error counts are not negative";
        slot->modem->usbRxErrors = rx;
        slot->modem->usbTxErrors = tx;
        return "";
    });
}

std::string RavonModel::halt(int modem, std::uint32_t address)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        RavonModem::Endpoint ep;
        if (address > 0xFF || !slot->modem->endpointByAddress(std::uint8_t(address), &ep))
            return "no endpoint with that address";
        slot->modem->halted.insert(std::uint8_t(address));
        return "";
    });
}

std::string RavonModel::ioError(int modem, std::uint32_t address, std::int32_t code)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) {
        // Code 0 is rejected because workerLoop treats an error of 0 as a data delivery, not as
        // the end of a read.
        if (code == 0)
            return "the error code must not be 0";
        int n = 0;
        // Every standing read on that address of the modem ends with the code, across all device
        // handles.
        for (const auto& e : m_endpoints) {
            const auto& ep = e.second;
            if (ep->slot != slot || ep->address != address || !ep->standing)
                continue;
            endStandingReadLocked(*slot, *ep, code);
            ++n;
        }
        if (n == 0)
            return "no standing read on that endpoint";
        slot->cv.notify_all();
        return "";
    });
}

std::string RavonModel::adapterDriver(int modem, const std::string& name, bool start)
{
    return withModemNumber(modem, [&](const std::shared_ptr<Slot>& slot) -> std::string {
        RavonModem& m = *slot->modem;
        for (auto& c : m.children) {
            if (equalNoCase(c.name, name.c_str())) {
                m.advance(RavonTime::now());
                // Stopping also drops the connection; starting moves a future start time to now,
                // so the adapter counts as started at once.
                c.stopped = !start;
                if (!start)
                    c.connected = false;
                else if (c.startAt > RavonTime::now())
                    c.startAt = RavonTime::now();
                return "";
            }
        }
        return "no adapter named " + name;
    });
}

std::string RavonModel::modemLine(int modem)
{
    Lock lock(m_mutex);
    auto slot = slotOfModem(modem);
    if (!slot)
        return "";
    RavonModem& m = *slot->modem;
    RavonTime::TimePoint now = RavonTime::now();
    m.advance(now);
    int handles = 0, endpoints = 0, standing = 0;
    // Only handles of the current generation count; stale ones from before an unplug are skipped.
    for (const auto& d : m_devices) {
        if (d.second.slot == slot && d.second.generation == m.generation)
            ++handles;
    }
    for (const auto& e : m_endpoints) {
        if (e.second->slot == slot) {
            ++endpoints;
            if (e.second->standing)
                ++standing;
        }
    }
    // A parameter shows as its first up to 4 bytes read low byte first, or "-" when unset;
    // example: bytes 0x10 0x27 give 10000.
    auto param = [&](int n) {
        const auto& p = m.params[n];
        if (p.empty())
            return std::string("-");
        unsigned v = 0;
        for (std::size_t i = 0; i < p.size() && i < 4; ++i)
            v |= unsigned(p[i]) << (8 * i);
        return std::to_string(v);
    };
    std::uint32_t words[13];
    m.atmInfo(words);
    // Two ATM words as "<first>,<second>" (receive, transmit).
    auto pair = [&](int first, int second) {
        return std::to_string(words[first]) + "," + std::to_string(words[second]);
    };
    char status[8];
    std::snprintf(status, sizeof status, "0x%02x", m.lineStatus(now));
    std::string s = "modem=" + std::to_string(modem) + " board=" + std::to_string(m.board)
        + " speed=" + (m.highSpeed ? "high" : "full") + " instance=" + m.instanceId
        + " present=" + std::to_string(m.present) + " enabled=" + std::to_string(m.enabled)
        + " powered=" + std::to_string(m.powered) + " state=" + std::to_string(m.driverState)
        + " firmware=" + std::to_string(m.firmwarePhase) + " linemanager=" + std::to_string(m.lineManager)
        + " available=" + std::to_string(m.lineAvailable) + " line=" + status
        + " showtime=" + std::to_string(m.inShowTime(now)) + " alt=" + std::to_string(m.alternate[0]) + ","
        + std::to_string(m.alternate[1]) + "," + std::to_string(m.alternate[2])
        + " iso=" + std::to_string(m.isoBandwidth) + " swbuf=" + std::to_string(m.softwareBuffer)
        + " linkspeed=" + std::to_string(m.linkSpeed) + " aal5=" + std::to_string(m.aal5State)
        + " oam=" + std::to_string(m.oam) + " dslmode=" + param(17) + " linemode=" + std::to_string(m.mode)
        + " dslmax=" + param(18)
        + " options=" + std::to_string(m.params[20].size()) + " req2=" + std::to_string(m.vendorRequest2)
        + " handles=" + std::to_string(handles) + " endpoints=" + std::to_string(endpoints)
        + " standing=" + std::to_string(standing) + " children=" + std::to_string(m.children.size())
        + " connected=" + std::to_string(m.connectedChildren()) + " rxcells=" + std::to_string(words[0])
        + " txcells=" + std::to_string(words[1])
        + " oamloopback=" + pair(RAVON_ATM_OAM_RX_LOOPBACK_CELLS, RAVON_ATM_OAM_TX_LOOPBACK_CELLS)
        + " oamcc=" + pair(RAVON_ATM_OAM_RX_CC_CELLS, RAVON_ATM_OAM_TX_CC_CELLS)
        + " oamais=" + std::to_string(words[RAVON_ATM_OAM_RX_AIS_CELLS])
        + " oamrdi=" + pair(RAVON_ATM_OAM_RX_RDI_CELLS, RAVON_ATM_OAM_TX_RDI_CELLS)
        + " oamtxerrors=" + pair(RAVON_ATM_OAM_TX_ERRORS, RAVON_ATM_OAM_TX_CRC_ERRORS);
    return s;
}

std::vector<std::string> RavonModel::dump()
{
    std::vector<std::string> out;
    // The count is read once and modemLine takes the lock itself, so a load between steps can
    // shrink the list. modemLine then returns an empty line, which is still pushed, and the lookup
    // below skips the adapters.
    int n = modemCount();
    for (int i = 1; i <= n; ++i) {
        out.push_back(modemLine(i));
        Lock lock(m_mutex);
        auto slot = slotOfModem(i);
        if (!slot)
            continue;
        RavonTime::TimePoint now = RavonTime::now();
        for (const auto& c : slot->modem->children) {
            out.push_back("adapter modem=" + std::to_string(i) + " id=" + std::to_string(c.id) + " name=" + c.name
                          + " tag=" + c.tag + " hwid=" + c.hardwareId
                          + " type=" + std::to_string(slot->modem->childType(c, now))
                          + " connected=" + std::to_string(c.connected) + " dest=" + c.destination
                          + " vpi=" + std::to_string(c.vpi) + " vci=" + std::to_string(c.vci)
                          + " encaps=" + std::to_string(c.encapsulation) + " fcs=" + std::to_string(c.fcs));
        }
    }
    return out;
}
