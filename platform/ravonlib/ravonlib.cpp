// The C entry points of the driver library: each logs its call, applies the
// fault rules and hands the call to the simulated world.

#include "platform/ravonlib/ravonlib.h"

#include "platform/ravonlib/ravonmodel.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string num(long long v)
{
    return std::to_string(v);
}

std::string hex(unsigned long long v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", v);
    return buf;
}

std::string text(const char* s)
{
    if (!s)
        return "(null)";
    std::string t(s);
    if (t.size() > 300)
        t.resize(300);
    return t;
}

std::string guid(const uint8_t* g)
{
    if (!g)
        return "(null)";
    uint32_t a;
    uint16_t b, c;
    std::memcpy(&a, g, 4);
    std::memcpy(&b, g + 4, 2);
    std::memcpy(&c, g + 6, 2);
    char buf[48];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(a), unsigned(b),
                  unsigned(c), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return buf;
}

// One call of an entry point: unless a fault rule fires for it (the call then
// returns the rule's error), body does the call on the model; the result is
// logged either way.
template <typename Body>
int32_t call(const char* function, const RavonFaults::Args& args, Body body)
{
    RavonModel& model = RavonModel::instance();
    int32_t result = 0;
    if (!model.faults().check(function, args, &result))
        result = body(model);
    model.faults().log(function, args, result);
    return result;
}

// The same for a call that moves data: a short rule lets it run with a cap
// on the bytes it moves.
template <typename Body>
int32_t transferCall(const char* function, const RavonFaults::Args& args, Body body)
{
    RavonModel& model = RavonModel::instance();
    int32_t result = 0;
    uint32_t limit = RavonFaults::NoLimit;
    if (!model.faults().check(function, args, &result, &limit))
        result = body(model, limit);
    model.faults().log(function, args, result);
    return result;
}

// The same for a call that returns a handle: a fault gives handle 0.
template <typename Body>
uint32_t openCall(const char* function, const RavonFaults::Args& args, Body body)
{
    RavonModel& model = RavonModel::instance();
    int32_t error = 0;
    const uint32_t handle = model.faults().check(function, args, &error) ? 0 : body(model);
    model.faults().log(function, args, handle);
    return handle;
}

int32_t nodeText(const char* function, const char* id, RavonModel::NodeText which, char* buffer, uint32_t* size)
{
    return call(function, {{"id", text(id)}},
                [&](RavonModel& model) { return model.nodeText(id, which, buffer, size); });
}

int32_t remote(const char* function, const char* id, const char* host)
{
    return call(function, {{"id", text(id)}, {"host", text(host)}},
                [](RavonModel&) { return RAVON_ERR_NOT_SUPPORTED; });
}

} // namespace

extern "C" {

int32_t USB_Initialize(void)
{
    return call("USB_Initialize", {}, [](RavonModel&) { return RAVON_OK; });
}

int32_t DMDEV_GetDeviceDescription(const char* id, char* buffer, uint32_t* size)
{
    return nodeText("DMDEV_GetDeviceDescription", id, RavonModel::Description, buffer, size);
}

int32_t DMDEV_GetFriendlyName(const char* id, char* buffer, uint32_t* size)
{
    return nodeText("DMDEV_GetFriendlyName", id, RavonModel::FriendlyName, buffer, size);
}

int32_t DMDEV_GetClassGUID(const char* id, char* buffer, uint32_t* size)
{
    return nodeText("DMDEV_GetClassGUID", id, RavonModel::ClassGuid, buffer, size);
}

int32_t DMDEV_GetHardwareID(const char* id, char* buffer, uint32_t* size)
{
    return nodeText("DMDEV_GetHardwareID", id, RavonModel::HardwareId, buffer, size);
}

int32_t DMDEV_GetDriverKey(const char* id, char* buffer, uint32_t* size)
{
    return nodeText("DMDEV_GetDriverKey", id, RavonModel::DriverKey, buffer, size);
}

int32_t DMDEV_GetServiceName(const char* id, char* buffer, uint32_t* size)
{
    return nodeText("DMDEV_GetServiceName", id, RavonModel::ServiceName, buffer, size);
}

int32_t DMDEV_SetFriendlyName(const char* id, const char* name)
{
    return call("DMDEV_SetFriendlyName", {{"id", text(id)}, {"name", text(name)}},
                [&](RavonModel& model) { return model.setFriendlyName(id, name); });
}

int32_t DMDEV_Enable(const char* id)
{
    return call("DMDEV_Enable", {{"id", text(id)}},
                [&](RavonModel& model) { return model.setNodeEnabled(id, true); });
}

int32_t DMDEV_Disable(const char* id)
{
    return call("DMDEV_Disable", {{"id", text(id)}},
                [&](RavonModel& model) { return model.setNodeEnabled(id, false); });
}

int32_t DMDEV_GetStatus(const char* id, int32_t* status, int32_t* problem)
{
    return call("DMDEV_GetStatus", {{"id", text(id)}},
                [&](RavonModel& model) { return model.nodeStatus(id, status, problem); });
}

int32_t DMDEV_ProblemCodeToString(int32_t code, char* buffer)
{
    return call("DMDEV_ProblemCodeToString", {{"code", num(code)}},
                [&](RavonModel&) { return RavonModel::problemText(code, buffer); });
}

int32_t DMDEV_InstanceIdToInterface(const char* id, const uint8_t* interfaceGuid, char* path, uint32_t* size)
{
    return call("DMDEV_InstanceIdToInterface", {{"id", text(id)}, {"guid", guid(interfaceGuid)}},
                [&](RavonModel& model) { return model.instanceToInterface(id, interfaceGuid, path, size); });
}

int32_t DMDC_GetDescription(const uint8_t* classGuid, char* buffer, uint32_t* size)
{
    return call("DMDC_GetDescription", {{"guid", guid(classGuid)}},
                [&](RavonModel&) { return RavonModel::classDescription(classGuid, buffer, size); });
}

int32_t DMINT_Enumerate(const uint8_t* interfaceGuid, char* buffer, uint32_t* count, int32_t presentOnly)
{
    return call("DMINT_Enumerate",
                {{"guid", guid(interfaceGuid)}, {"buffer", buffer ? "1" : "0"}, {"flag", num(presentOnly)}},
                [&](RavonModel& model) {
                    return model.enumerateInterfaces(interfaceGuid, buffer, count, presentOnly != 0);
                });
}

int32_t DMINT_InterfaceToInstanceId(const char* path, char* buffer, uint32_t* size)
{
    return call("DMINT_InterfaceToInstanceId", {{"path", text(path)}},
                [&](RavonModel& model) { return model.interfaceToInstance(path, buffer, size); });
}

int32_t DMDEV_GetDeviceDescriptionRemote(const char* id, const char* host, char*, uint32_t*)
{
    return remote("DMDEV_GetDeviceDescriptionRemote", id, host);
}

int32_t DMDEV_GetFriendlyNameRemote(const char* id, const char* host, char*, uint32_t*)
{
    return remote("DMDEV_GetFriendlyNameRemote", id, host);
}

int32_t DMDEV_GetClassGUIDRemote(const char* id, const char* host, char*, uint32_t*)
{
    return remote("DMDEV_GetClassGUIDRemote", id, host);
}

int32_t DMDEV_GetHardwareIDRemote(const char* id, const char* host, char*, uint32_t*)
{
    return remote("DMDEV_GetHardwareIDRemote", id, host);
}

int32_t DMDEV_GetDriverKeyRemote(const char* id, const char* host, char*, uint32_t*)
{
    return remote("DMDEV_GetDriverKeyRemote", id, host);
}

int32_t DMDEV_GetServiceNameRemote(const char* id, const char* host, char*, uint32_t*)
{
    return remote("DMDEV_GetServiceNameRemote", id, host);
}

int32_t DMDEV_SetFriendlyNameRemote(const char* id, const char* host, const char*)
{
    return remote("DMDEV_SetFriendlyNameRemote", id, host);
}

int32_t DMDEV_EnableRemote(const char* id, const char* host)
{
    return remote("DMDEV_EnableRemote", id, host);
}

int32_t DMDEV_DisableRemote(const char* id, const char* host)
{
    return remote("DMDEV_DisableRemote", id, host);
}

int32_t DMDEV_GetStatusRemote(const char* id, const char* host, int32_t*, int32_t*)
{
    return remote("DMDEV_GetStatusRemote", id, host);
}

int32_t DMDEV_InstanceIdToInterfaceRemote(const char* id, const char* host, const uint8_t*, char*, uint32_t*)
{
    return remote("DMDEV_InstanceIdToInterfaceRemote", id, host);
}

int32_t DMDC_GetDescriptionRemote(const uint8_t* classGuid, const char* host, char*, uint32_t*)
{
    return remote("DMDC_GetDescriptionRemote", guid(classGuid).c_str(), host);
}

int32_t DMINT_EnumerateRemote(const uint8_t* interfaceGuid, const char* host, char*, uint32_t*, int32_t)
{
    return remote("DMINT_EnumerateRemote", guid(interfaceGuid).c_str(), host);
}

int32_t DMINT_InterfaceToInstanceIdRemote(const char* path, const char* host, char*, uint32_t*)
{
    return remote("DMINT_InterfaceToInstanceIdRemote", path, host);
}

uint32_t DMMSG_RegisterNotify(DMMSG_CALLBACK callback, void* context)
{
    return openCall("DMMSG_RegisterNotify", {},
                    [&](RavonModel& model) { return model.registerNotify(callback, context); });
}

int32_t DMMSG_ReleaseNotify(uint32_t handle)
{
    return call("DMMSG_ReleaseNotify", {{"handle", num(handle)}},
                [&](RavonModel& model) { return model.releaseNotify(handle); });
}

uint32_t CV740_OpenDevice(const char* path)
{
    return openCall("CV740_OpenDevice", {{"path", text(path)}},
                    [&](RavonModel& model) { return model.openDevice(path); });
}

int32_t CV740_CloseDevice(uint32_t device)
{
    return call("CV740_CloseDevice", {{"device", num(device)}},
                [&](RavonModel& model) { return model.closeDevice(device); });
}

int32_t CV740_GetState(uint32_t device, int32_t* state)
{
    return call("CV740_GetState", {{"device", num(device)}},
                [&](RavonModel& model) { return model.getState(device, state); });
}

int32_t CV740_SetState(uint32_t device, int32_t state)
{
    return call("CV740_SetState", {{"device", num(device)}, {"state", num(state)}},
                [&](RavonModel& model) { return model.setState(device, state); });
}

int32_t CV740_UsbReset(uint32_t device)
{
    return call("CV740_UsbReset", {{"device", num(device)}},
                [&](RavonModel& model) { return model.usbReset(device); });
}

int32_t CV740_UsbPower(uint32_t device, int32_t mode)
{
    return call("CV740_UsbPower", {{"device", num(device)}, {"mode", num(mode)}},
                [&](RavonModel& model) { return model.usbPower(device, mode); });
}

int32_t CV740_UsbControl(uint32_t device, const uint8_t* setup, uint8_t* data, uint32_t* transferred)
{
    RavonFaults::Args args{{"device", num(device)}};
    if (setup) {
        args.push_back({"type", hex(setup[0])});
        args.push_back({"request", hex(setup[1])});
        args.push_back({"value", num(setup[2] | (setup[3] << 8))});
        args.push_back({"index", num(setup[4] | (setup[5] << 8))});
        args.push_back({"length", num(setup[6] | (setup[7] << 8))});
    }
    return transferCall("CV740_UsbControl", args, [&](RavonModel& model, uint32_t limit) {
        return model.control(device, setup, data, transferred, limit);
    });
}

int32_t CV740_GetMacAddress(uint32_t device, uint8_t* mac)
{
    return call("CV740_GetMacAddress", {{"device", num(device)}},
                [&](RavonModel& model) { return model.macAddress(device, mac); });
}

int32_t CV740_UsbErrors(uint32_t device, int32_t* rxErrors, int32_t* txErrors)
{
    return call("CV740_UsbErrors", {{"device", num(device)}},
                [&](RavonModel& model) { return model.usbErrors(device, rxErrors, txErrors); });
}

int32_t CV740_GetDescriptor(uint32_t device, uint8_t* buffer, uint32_t length, uint32_t* returned)
{
    return call("CV740_GetDescriptor", {{"device", num(device)}, {"length", num(length)}},
                [&](RavonModel& model) { return model.descriptor(device, true, buffer, length, returned); });
}

int32_t CV740_GetDeviceDescriptor(uint32_t device, uint8_t* buffer, uint32_t length, uint32_t* returned)
{
    return call("CV740_GetDeviceDescriptor", {{"device", num(device)}, {"length", num(length)}},
                [&](RavonModel& model) { return model.descriptor(device, false, buffer, length, returned); });
}

int32_t CV740_SetAlternateSetting(uint32_t device, int32_t interfaceNumber, int32_t alternateSetting)
{
    return call("CV740_SetAlternateSetting",
                {{"device", num(device)}, {"interface", num(interfaceNumber)}, {"alternate", num(alternateSetting)}},
                [&](RavonModel& model) { return model.setAlternate(device, interfaceNumber, alternateSetting); });
}

int32_t CV740_GetAlternateSetting(uint32_t device, int32_t interfaceNumber, int32_t* alternateSetting)
{
    return call("CV740_GetAlternateSetting", {{"device", num(device)}, {"interface", num(interfaceNumber)}},
                [&](RavonModel& model) { return model.getAlternate(device, interfaceNumber, alternateSetting); });
}

int32_t CV740_ClearEndpointHalt(uint32_t device, uint32_t endpointAddress)
{
    return call("CV740_ClearEndpointHalt", {{"device", num(device)}, {"address", hex(endpointAddress)}},
                [&](RavonModel& model) { return model.clearHalt(device, endpointAddress); });
}

uint32_t CV740_OpenEndpoint(uint32_t device, const char* path, int32_t interfaceNumber, int32_t endpointIndex,
                            int32_t flag)
{
    return openCall("CV740_OpenEndpoint",
                    {{"device", num(device)},
                     {"path", text(path)},
                     {"interface", num(interfaceNumber)},
                     {"index", num(endpointIndex)},
                     {"flag", num(flag)}},
                    [&](RavonModel& model) {
                        return model.openEndpoint(device, path, interfaceNumber, endpointIndex, flag, false);
                    });
}

int32_t CV740_CloseEndpoint(uint32_t device, uint32_t endpoint)
{
    return call("CV740_CloseEndpoint", {{"device", num(device)}, {"endpoint", num(endpoint)}},
                [&](RavonModel& model) { return model.closeEndpoint(device, endpoint); });
}

int32_t CV740_ReadEndpoint(uint32_t device, uint32_t endpoint, uint8_t* buffer, uint32_t length,
                           uint32_t* transferred, CV740_READ_CALLBACK callback, void* context)
{
    return transferCall("CV740_ReadEndpoint",
                        {{"device", num(device)},
                         {"endpoint", num(endpoint)},
                         {"standing", buffer ? "0" : "1"},
                         {"length", num(length)}},
                        [&](RavonModel& model, uint32_t limit) {
                            return model.readEndpoint(device, endpoint, buffer, length, transferred, callback,
                                                      context, limit);
                        });
}

int32_t CV740_WriteEndpoint(uint32_t device, uint32_t endpoint, const uint8_t* buffer, uint32_t length,
                            uint32_t* transferred, CV740_WRITE_CALLBACK, void*)
{
    return transferCall("CV740_WriteEndpoint",
                        {{"device", num(device)}, {"endpoint", num(endpoint)}, {"length", num(length)}},
                        [&](RavonModel& model, uint32_t limit) {
                            return model.writeEndpoint(device, endpoint, buffer, length, transferred, limit);
                        });
}

int32_t CV740_SetLinkSpeed(uint32_t device, uint32_t kbitPerSecond)
{
    return call("CV740_SetLinkSpeed", {{"device", num(device)}, {"kbps", num(kbitPerSecond)}},
                [&](RavonModel& model) { return model.setLinkSpeed(device, kbitPerSecond); });
}

int32_t CV740_Aal5Init(uint32_t device, int32_t rxInterface, int32_t txInterface, int32_t rxEndpointIndex,
                       int32_t txEndpointIndex)
{
    return call("CV740_Aal5Init",
                {{"device", num(device)},
                 {"rxinterface", num(rxInterface)},
                 {"txinterface", num(txInterface)},
                 {"rxindex", num(rxEndpointIndex)},
                 {"txindex", num(txEndpointIndex)}},
                [&](RavonModel& model) {
                    return model.aal5Init(device, rxInterface, txInterface, rxEndpointIndex, txEndpointIndex);
                });
}

int32_t CV740_Aal5Start(uint32_t device)
{
    return call("CV740_Aal5Start", {{"device", num(device)}},
                [&](RavonModel& model) { return model.aal5Start(device); });
}

int32_t CV740_Aal5Stop(uint32_t device)
{
    return call("CV740_Aal5Stop", {{"device", num(device)}},
                [&](RavonModel& model) { return model.aal5Stop(device); });
}

int32_t CV740_Aal5State(uint32_t device, int32_t* state)
{
    return call("CV740_Aal5State", {{"device", num(device)}},
                [&](RavonModel& model) { return model.aal5State(device, state); });
}

int32_t CV740_Aal5Info(uint32_t device, uint32_t vpi, uint32_t vci, uint8_t* buffer, uint32_t size, uint32_t flags)
{
    return call("CV740_Aal5Info",
                {{"device", num(device)},
                 {"vpi", num(vpi)},
                 {"vci", num(vci)},
                 {"size", num(size)},
                 {"flags", num(flags)}},
                [&](RavonModel& model) { return model.aal5Info(device, vpi, vci, buffer, size, flags); });
}

int32_t CV740_Aal5Connections(uint32_t device, uint32_t* count)
{
    return call("CV740_Aal5Connections", {{"device", num(device)}},
                [&](RavonModel& model) { return model.aal5Connections(device, count); });
}

int32_t CV740_Aal5GetConnections(uint32_t device, uint8_t* buffer, uint32_t size)
{
    return call("CV740_Aal5GetConnections", {{"device", num(device)}, {"size", num(size)}},
                [&](RavonModel& model) { return model.aal5GetConnections(device, buffer, size); });
}

uint32_t CV740_Aal5Open(uint32_t device, const char* path, int32_t interfaceNumber, int32_t endpointIndex,
                        int32_t flag)
{
    return openCall("CV740_Aal5Open",
                    {{"device", num(device)},
                     {"path", text(path)},
                     {"interface", num(interfaceNumber)},
                     {"index", num(endpointIndex)},
                     {"flag", num(flag)}},
                    [&](RavonModel& model) {
                        return model.openEndpoint(device, path, interfaceNumber, endpointIndex, flag, true);
                    });
}

int32_t CV740_AtmInfo(uint32_t device, uint8_t* buffer, uint32_t size, int32_t reset)
{
    return call("CV740_AtmInfo", {{"device", num(device)}, {"size", num(size)}, {"reset", num(reset)}},
                [&](RavonModel& model) { return model.atmInfo(device, buffer, size, reset != 0); });
}

int32_t CV740_StartOam(uint32_t device, int32_t interfaceNumber, int32_t endpointIndex)
{
    return call("CV740_StartOam",
                {{"device", num(device)}, {"interface", num(interfaceNumber)}, {"index", num(endpointIndex)}},
                [&](RavonModel& model) { return model.startOam(device, interfaceNumber, endpointIndex); });
}

int32_t CV740_StopOam(uint32_t device)
{
    return call("CV740_StopOam", {{"device", num(device)}},
                [&](RavonModel& model) { return model.stopOam(device); });
}

int32_t CVBUS_EnumerateChilds(uint32_t device, uint8_t* buffer, uint32_t* count)
{
    return call("CVBUS_EnumerateChilds", {{"device", num(device)}, {"buffer", buffer ? "1" : "0"}},
                [&](RavonModel& model) { return model.enumerateChildren(device, buffer, count); });
}

int32_t CVBUS_AddChildDevice(uint32_t device, const char* hardwareId, const char* name, uint32_t* childId)
{
    return call("CVBUS_AddChildDevice", {{"device", num(device)}, {"hwid", text(hardwareId)}, {"name", text(name)}},
                [&](RavonModel& model) { return model.addChild(device, hardwareId, name, childId); });
}

int32_t CVBUS_RemoveChildDevice(uint32_t device, uint32_t childId)
{
    return call("CVBUS_RemoveChildDevice", {{"device", num(device)}, {"child", num(childId)}},
                [&](RavonModel& model) { return model.removeChild(device, childId); });
}

int32_t CVBUS_EjectChildDevice(uint32_t device, uint32_t childId)
{
    return call("CVBUS_EjectChildDevice", {{"device", num(device)}, {"child", num(childId)}},
                [&](RavonModel& model) { return model.removeChild(device, childId); });
}

int32_t CVBUS_GetChildData(uint32_t device, uint32_t index, char* hardwareId, char* name, char* tag, int32_t* type)
{
    return call("CVBUS_GetChildData", {{"device", num(device)}, {"index", num(index)}},
                [&](RavonModel& model) { return model.childData(device, index, hardwareId, name, tag, type); });
}

int32_t CVETH_Config(const char* tag, const char* destination, int32_t vpi, int32_t vci, int32_t encapsulation,
                     int32_t fcs)
{
    return call("CVETH_Config",
                {{"tag", text(tag)},
                 {"destination", text(destination)},
                 {"vpi", num(vpi)},
                 {"vci", num(vci)},
                 {"encapsulation", num(encapsulation)},
                 {"fcs", num(fcs)}},
                [&](RavonModel& model) {
                    return model.adapterConfig(tag, destination, vpi, vci, encapsulation, fcs);
                });
}

int32_t CVETH_getConfig(const char* tag, char* destination, int32_t* vpi, int32_t* vci, int32_t* encapsulation,
                        int32_t* fcs)
{
    return call("CVETH_getConfig", {{"tag", text(tag)}}, [&](RavonModel& model) {
        return model.adapterGetConfig(tag, destination, vpi, vci, encapsulation, fcs);
    });
}

int32_t CVETH_getLinkState(const char* tag, int32_t* state)
{
    return call("CVETH_getLinkState", {{"tag", text(tag)}},
                [&](RavonModel& model) { return model.adapterLinkState(tag, state); });
}

int32_t CVETH_Connect(const char* tag)
{
    return call("CVETH_Connect", {{"tag", text(tag)}},
                [&](RavonModel& model) { return model.adapterConnect(tag, true); });
}

int32_t CVETH_Disconnect(const char* tag)
{
    return call("CVETH_Disconnect", {{"tag", text(tag)}},
                [&](RavonModel& model) { return model.adapterConnect(tag, false); });
}

int32_t CVPPPOE_getCounters(const char* tag, uint8_t* buffer, uint32_t size)
{
    return call("CVPPPOE_getCounters", {{"tag", text(tag)}, {"size", num(size)}},
                [&](RavonModel& model) { return model.pppoeCounters(tag, buffer, size); });
}

int32_t CVPPPOE_getInfo(const char* tag, uint8_t* buffer, uint32_t size)
{
    return call("CVPPPOE_getInfo", {{"tag", text(tag)}, {"size", num(size)}},
                [&](RavonModel& model) { return model.pppoeInfo(tag, buffer, size); });
}

} // extern "C"
