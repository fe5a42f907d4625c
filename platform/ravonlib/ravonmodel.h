#pragma once

#include "platform/ravonlib/ravonfaults.h"
#include "platform/ravonlib/ravonlib.h"
#include "platform/ravonlib/ravonmodem.h"
#include "platform/ravonlib/ravonscenario.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RavonControlServer;

// The simulated world behind the C interface: the modems, the handles opened
// on them, the notification thread, one completion worker per modem and the
// scenario timeline. One mutex guards all of it; callbacks are always called
// with the mutex released.
class RavonModel
{
public:
    // The one model of the process, made on first use: loads RAVONLIB_SCENARIO
    // (or the default world) and starts the control socket at RAVONLIB_CONTROL.
    static RavonModel& instance();

    RavonFaults& faults() { return m_faults; }
    static bool guidFromText(const char* text, std::uint8_t out[16]);

    // Device manager
    enum NodeText { Description, FriendlyName, ClassGuid, HardwareId, DriverKey, ServiceName };
    std::int32_t nodeText(const char* instanceId, NodeText which, char* buffer, std::uint32_t* size);
    std::int32_t setFriendlyName(const char* instanceId, const char* name);
    std::int32_t setNodeEnabled(const char* instanceId, bool enabled);
    std::int32_t nodeStatus(const char* instanceId, std::int32_t* status, std::int32_t* problem);
    std::int32_t instanceToInterface(const char* instanceId, const std::uint8_t* guid, char* path,
                                     std::uint32_t* size);
    std::int32_t enumerateInterfaces(const std::uint8_t* guid, char* buffer, std::uint32_t* count,
                                     bool presentOnly);
    std::int32_t interfaceToInstance(const char* path, char* buffer, std::uint32_t* size);
    static std::int32_t classDescription(const std::uint8_t* guid, char* buffer, std::uint32_t* size);
    static std::int32_t problemText(std::int32_t code, char* buffer);

    // Notifications
    std::uint32_t registerNotify(DMMSG_CALLBACK callback, void* context);
    std::int32_t releaseNotify(std::uint32_t handle);

    // USB modem
    std::uint32_t openDevice(const char* path);
    std::int32_t closeDevice(std::uint32_t device);
    std::int32_t getState(std::uint32_t device, std::int32_t* state);
    std::int32_t setState(std::uint32_t device, std::int32_t state);
    std::int32_t usbReset(std::uint32_t device);
    std::int32_t usbPower(std::uint32_t device, std::int32_t mode);
    // Transfers: limit caps the bytes moved (a short rule's transfer).
    std::int32_t control(std::uint32_t device, const std::uint8_t* setup, std::uint8_t* data,
                         std::uint32_t* transferred, std::uint32_t limit = RavonFaults::NoLimit);
    std::int32_t macAddress(std::uint32_t device, std::uint8_t* mac);
    std::int32_t usbErrors(std::uint32_t device, std::int32_t* rx, std::int32_t* tx);
    std::int32_t descriptor(std::uint32_t device, bool configuration, std::uint8_t* buffer, std::uint32_t length,
                            std::uint32_t* returned);
    std::int32_t setAlternate(std::uint32_t device, std::int32_t interfaceNumber, std::int32_t alternate);
    std::int32_t getAlternate(std::uint32_t device, std::int32_t interfaceNumber, std::int32_t* alternate);
    std::int32_t clearHalt(std::uint32_t device, std::uint32_t address);
    std::uint32_t openEndpoint(std::uint32_t device, const char* path, std::int32_t interfaceNumber,
                               std::int32_t index, std::int32_t flag, bool aal5);
    std::int32_t closeEndpoint(std::uint32_t device, std::uint32_t endpoint);
    std::int32_t readEndpoint(std::uint32_t device, std::uint32_t endpoint, std::uint8_t* buffer,
                              std::uint32_t length, std::uint32_t* transferred, CV740_READ_CALLBACK callback,
                              void* context, std::uint32_t limit = RavonFaults::NoLimit);
    std::int32_t writeEndpoint(std::uint32_t device, std::uint32_t endpoint, const std::uint8_t* buffer,
                               std::uint32_t length, std::uint32_t* transferred,
                               std::uint32_t limit = RavonFaults::NoLimit);
    std::int32_t setLinkSpeed(std::uint32_t device, std::uint32_t kbps);
    std::int32_t aal5Init(std::uint32_t device, std::int32_t rxInterface, std::int32_t txInterface,
                          std::int32_t rxIndex, std::int32_t txIndex);
    std::int32_t aal5Start(std::uint32_t device);
    std::int32_t aal5Stop(std::uint32_t device);
    std::int32_t aal5State(std::uint32_t device, std::int32_t* state);
    std::int32_t aal5Info(std::uint32_t device, std::uint32_t vpi, std::uint32_t vci, std::uint8_t* buffer,
                          std::uint32_t size, std::uint32_t flags);
    std::int32_t aal5Connections(std::uint32_t device, std::uint32_t* count);
    std::int32_t aal5GetConnections(std::uint32_t device, std::uint8_t* buffer, std::uint32_t size);
    std::int32_t atmInfo(std::uint32_t device, std::uint8_t* buffer, std::uint32_t size, bool reset);
    std::int32_t startOam(std::uint32_t device, std::int32_t interfaceNumber, std::int32_t index);
    std::int32_t stopOam(std::uint32_t device);

    // Bus
    std::int32_t enumerateChildren(std::uint32_t device, std::uint8_t* buffer, std::uint32_t* count);
    std::int32_t addChild(std::uint32_t device, const char* hardwareId, const char* name, std::uint32_t* childId);
    std::int32_t removeChild(std::uint32_t device, std::uint32_t childId);
    std::int32_t childData(std::uint32_t device, std::uint32_t index, char* hardwareId, char* name, char* tag,
                           std::int32_t* type);

    // Adapters
    std::int32_t adapterConfig(const char* tag, const char* destination, std::int32_t vpi, std::int32_t vci,
                               std::int32_t encapsulation, std::int32_t fcs);
    std::int32_t adapterGetConfig(const char* tag, char* destination, std::int32_t* vpi, std::int32_t* vci,
                                  std::int32_t* encapsulation, std::int32_t* fcs);
    std::int32_t adapterLinkState(const char* tag, std::int32_t* state);
    std::int32_t adapterConnect(const char* tag, bool connect);
    std::int32_t pppoeCounters(const char* tag, std::uint8_t* buffer, std::uint32_t size);
    std::int32_t pppoeInfo(const char* tag, std::uint8_t* buffer, std::uint32_t size);

    // Control (all return "" on success or an error text)
    // asReplug: the modems of the running model leave as if unplugged (handles
    // opened on them read "removed", state 7) and a node change is sent, so a
    // running host service drops them and finds the new ones.
    void load(const RavonScenario& scenario, bool asReplug = false);
    void reload(bool asReplug = false);
    std::string loadFile(const std::string& path, bool asReplug = false);
    std::string scenarioError() const;
    int modemCount() const;
    std::string plug(int modem, bool plugged);
    std::string nodeEnable(int modem, bool enabled);
    std::string line(int modem, const std::string& op);
    std::string lineRates(int modem, std::uint32_t down, std::uint32_t up);
    std::string lineTraining(int modem, int ms);
    std::string power(const std::string& op, int code);
    std::string forceState(int modem, int state);
    std::string isoBandwidth(int modem, int bytes);
    std::string interrupt(int modem, const std::vector<std::uint8_t>& bytes);
    std::string modemTrace(int modem, const std::string& text);
    std::string traffic(int modem, std::uint32_t down, std::uint32_t up);
    std::string setUsbErrors(int modem, std::int32_t rx, std::int32_t tx);
    std::string halt(int modem, std::uint32_t address);
    std::string ioError(int modem, std::uint32_t address, std::int32_t code);
    std::string adapterDriver(int modem, const std::string& name, bool start);
    std::vector<std::string> dump();
    // One key=value line about a modem, as dump prints it ("" when no such modem).
    std::string modemLine(int modem);

    // Stops the worker, notification, timeline and control threads (at exit).
    void shutdown();

private:
    struct Delivery {
        std::uint32_t endpoint = 0;
        std::uint64_t seq = 0;
        std::int32_t error = 0;
        bool final = false;
        std::vector<std::uint8_t> data;
    };

    struct SyncWaiter {
        std::uint32_t endpoint = 0;
        bool done = false;
        std::int32_t error = 0;
        std::vector<std::uint8_t> data;
    };

    struct Slot {
        std::unique_ptr<RavonModem> modem;
        std::thread worker;
        std::condition_variable cv;
        std::deque<Delivery> queue;
        std::map<std::uint8_t, std::deque<SyncWaiter*>> waiters;
        bool stop = false;
        std::atomic<bool> finished{false};
    };

    struct DeviceHandle {
        std::shared_ptr<Slot> slot;
        std::uint32_t generation = 0;
        std::vector<std::uint32_t> endpoints;
    };

    struct EndpointHandle {
        std::uint32_t id = 0;
        std::uint32_t device = 0;
        std::shared_ptr<Slot> slot;
        int interfaceNumber = 0;
        int index = 0;
        std::uint8_t address = 0;
        std::uint8_t attributes = 0;
        int flag = 0;
        bool aal5 = false;
        bool closed = false;
        bool standing = false;
        std::uint32_t standingLength = 0;
        std::uint64_t seq = 0;
        std::uint64_t order = 0;
        CV740_READ_CALLBACK callback = nullptr;
        void* context = nullptr;
        int inFlight = 0;
        std::thread::id inFlightThread;
    };

    struct NotifyItem {
        std::uint32_t code = 0;
        std::function<void()> action;
    };

    struct Registration {
        DMMSG_CALLBACK callback = nullptr;
        void* context = nullptr;
    };

    RavonModel();
    ~RavonModel(); // never called: the model lives as long as the process

    using Lock = std::unique_lock<std::mutex>;

    std::uint32_t newHandle();
    std::shared_ptr<Slot> slotOfInstance(const char* instanceId) const;
    std::shared_ptr<Slot> slotOfModem(int modem) const;
    // The entry of a device handle, stale or not; null for 0 or an unknown handle.
    DeviceHandle* findDevice(std::uint32_t handle);
    // The endpoint handle opened on that device handle; null for 0, unknown or foreign.
    std::shared_ptr<EndpointHandle> findEndpoint(std::uint32_t device, std::uint32_t handle);
    // Looks up a device handle; returns an error for a bad or stale handle.
    std::int32_t device(std::uint32_t handle, DeviceHandle** out);
    std::int32_t endpoint(std::uint32_t device, std::uint32_t handle, std::shared_ptr<EndpointHandle>* out);
    // Looks up an endpoint for a transfer into the host (in) or out of it; the
    // errors in order: bad handle, wrong direction or !argumentsOk, modem
    // powered off, endpoint halted.
    std::int32_t transferEndpoint(std::uint32_t device, std::uint32_t handle, bool in, bool argumentsOk,
                                  std::shared_ptr<EndpointHandle>* out);

    // The prologue of the entry points: take the mutex, look the target up
    // and return the lookup's error, else run body with the mutex held and
    // return its result.
    // body(DeviceHandle&) for a valid, current device handle.
    template <typename Body> std::int32_t withDevice(std::uint32_t handle, Body body);
    // body(RavonModem&): the modem of a valid, current device handle.
    template <typename Body> std::int32_t withModem(std::uint32_t handle, Body body);
    // As withModem, for a modem with the bus interface (else RAVON_ERR_NOT_SUPPORTED).
    template <typename Body> std::int32_t withBus(std::uint32_t handle, Body body);
    // body(const std::shared_ptr<Slot>&): the modem of a device instance id.
    template <typename Body> std::int32_t withNode(const char* instanceId, Body body);
    // body(RavonModem&, RavonModem::Child&): the adapter with that tag.
    template <typename Body> std::int32_t withAdapter(const char* tag, Body body);
    // As withAdapter for a PPPoE adapter and a block of need bytes: a null
    // buffer, an unknown tag, another adapter type, then size < need fail.
    template <typename Body>
    std::int32_t withPppoe(const char* tag, const void* buffer, std::uint32_t size, std::uint32_t need, Body body);
    // Control commands: body(const std::shared_ptr<Slot>&) for modem number
    // modem, else "no modem <n>".
    template <typename Body> std::string withModemNumber(int modem, Body body);

    static void queueDataLocked(Slot& slot, const EndpointHandle& ep, std::vector<std::uint8_t> data);
    static void endStandingReadLocked(Slot& slot, EndpointHandle& ep, std::int32_t error);
    static void endSyncReadsLocked(Slot& slot, std::int32_t error);
    std::string deliverToRunning(int modem, std::uint8_t address, std::vector<std::uint8_t> data);
    void closeEndpointLocked(Lock& lock, const std::shared_ptr<EndpointHandle>& ep);
    void deliverLocked(const std::shared_ptr<Slot>& slot, std::uint8_t address, std::vector<std::uint8_t> data);
    void endTransfersLocked(const std::shared_ptr<Slot>& slot, std::int32_t error);
    void notifyLocked(std::uint32_t code);
    void queueActionLocked(std::function<void()> action);
    void powerOffLocked(const std::shared_ptr<Slot>& slot);
    void unplugLocked(const std::shared_ptr<Slot>& slot, bool disable);
    RavonModem::Child* childByTag(const char* tag, std::shared_ptr<Slot>* slot);
    void startThreadsLocked();
    void workerLoop(std::shared_ptr<Slot> slot);
    void notifyLoop();
    void timelineLoop(std::uint64_t generation, std::shared_ptr<std::atomic<bool>> finished);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;          // in-flight callbacks, synchronous reads
    RavonFaults m_faults;
    std::vector<std::shared_ptr<Slot>> m_slots;
    std::map<std::uint32_t, DeviceHandle> m_devices;
    // Device handles of modems replaced by a replug load: stale until closed.
    std::set<std::uint32_t> m_retired;
    std::map<std::uint32_t, std::shared_ptr<EndpointHandle>> m_endpoints;
    std::uint32_t m_nextHandle = 0x100;
    std::uint64_t m_order = 0;

    std::map<std::uint32_t, Registration> m_registrations;
    std::uint32_t m_inFlightRegistration = 0;
    std::thread m_notifyThread;
    std::atomic<bool> m_notifyFinished{false};
    std::thread::id m_notifyThreadId;
    std::condition_variable m_notifyCv;
    std::deque<NotifyItem> m_notifyQueue;

    RavonScenario m_scenario;
    std::string m_scenarioError;
    std::thread m_timeline;
    std::shared_ptr<std::atomic<bool>> m_timelineFinished;
    std::condition_variable m_timelineCv;
    std::uint64_t m_timelineGeneration = 0;
    RavonTime::TimePoint m_loadTime;

    bool m_shutdown = false;
    std::unique_ptr<RavonControlServer> m_server;
};
