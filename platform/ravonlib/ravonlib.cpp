// The C entry points of the driver library: each logs its call, applies the
// fault rules and hands the call to the simulated world.

#include "platform/ravonlib/ravonlib.h"

#include "platform/ravonlib/ravonmodel.h"

#include <cstdio>
#include <cstring>

namespace {

using Arg = RavonFaults::Arg;

// Arguments as the log keeps them: numbers as they are, texts by reference.
Arg num(const char* name, int32_t v)
{
    // The int32_t overload logs the value as Signed and the uint32_t one as Unsigned, so the C
    // type of the passed expression picks the kind; an int expression such as a sum of promoted
    // bytes resolves to this one.
    return Arg::number(name, v);
}

Arg num(const char* name, uint32_t v)
{
    // device, handle and other uint32_t arguments take this overload, so they never log as
    // negative.
    return Arg::number(name, v);
}

// Hex arguments appear in hexadecimal, but a rule can still match them as "0xC0" or "192", since
// numbers compare by value.
Arg hex(const char* name, uint32_t v)
{
    return Arg::hex(name, v);
}

// Only the pointer is kept, so the text must stay valid until the call has been checked and
// logged; the entry points meet this by passing their own arguments.
Arg text(const char* name, const char* s)
{
    return Arg::string(name, s);
}

// A GUID as text, for the few calls that take one.
struct GuidText {
    // A fixed array returned by value: guid(g).text used in a call's argument list lives until the
    // end of that full expression, so through both check and log. 48 bytes hold the 38 characters
    // and the terminator.
    char text[48];
};

GuidText guid(const uint8_t* g)
{
    GuidText out;
    if (!g) {
        std::snprintf(out.text, sizeof out.text, "(null)");
        return out;
    }
    uint32_t a;
    uint16_t b, c;
    // The first three fields are copied in host byte order and printed as numbers, while the last
    // eight bytes are printed as they lie. A null pointer logs as "(null)", like a null text
    // argument.
    std::memcpy(&a, g, 4);
    std::memcpy(&b, g + 4, 2);
    std::memcpy(&c, g + 6, 2);
    std::snprintf(out.text, sizeof out.text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(a),
                  unsigned(b), unsigned(c), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return out;
}

// One call of an entry point: unless a fault rule fires for it (the call then
// returns the rule's error), body does the call on the model; the result is
// logged either way.
template <typename Body>
int32_t call(const char* function, const RavonFaults::Args& args, Body body)
{
    RavonModel& model = RavonModel::instance();
    int32_t result = 0;
    // check runs first: when a rule fires, the body never runs, so the model is untouched and
    // result holds the rule's error. Otherwise the body's return value becomes the result.
    if (!model.faults().check(function, args, &result))
        result = body(model);
    // Logging after the body records the value actually returned, faulted calls included, so the
    // log and count see every call.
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
    // NoLimit means uncapped. A matching short rule lowers limit and makes check return false, so
    // the body still runs but moves at most that many bytes.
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
    // A fault yields handle 0 and the rule's error stays in the local, so the caller learns only
    // that the open failed; the log also records 0.
    const uint32_t handle = model.faults().check(function, args, &error) ? 0 : body(model);
    // The handle widens to long long without sign, so 0xFFFFFFFF is passed as 4294967295, not -1.
    model.faults().log(function, args, handle);
    return handle;
}

int32_t nodeText(const char* function, const char* id, RavonModel::NodeText which, char* buffer, uint32_t* size)
{
    // Shared by the six property getters. Only id is logged and matched, not the buffer size, and
    // the NodeText value picks which property the model copies out.
    return call(function, {text("id", id)},
                [&](RavonModel& model) { return model.nodeText(id, which, buffer, size); });
}

int32_t remote(const char* function, const char* id, const char* host)
{
    // Every remote variant returns RAVON_ERR_NOT_SUPPORTED, or a rule's error when one fires, and
    // writes none of its outputs. Both arguments are logged as "id" and "host", so the GUID and
    // path variants put their GUID text or path under the key id.
    return call(function, {text("id", id), text("host", host)},
                [](RavonModel&) { return RAVON_ERR_NOT_SUPPORTED; });
}

} // namespace

extern "C" {

int32_t USB_Initialize(void)
{
    // Returns RAVON_OK unless a fault rule fires; no model state is involved.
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
    // Both id and the new name are logged, so a rule can fail renaming to one particular name.
    return call("DMDEV_SetFriendlyName", {text("id", id), text("name", name)},
                [&](RavonModel& model) { return model.setFriendlyName(id, name); });
}

int32_t DMDEV_Enable(const char* id)
{
    // Enable and Disable share setNodeEnabled and differ only in the flag and the logged function
    // name.
    return call("DMDEV_Enable", {text("id", id)},
                [&](RavonModel& model) { return model.setNodeEnabled(id, true); });
}

int32_t DMDEV_Disable(const char* id)
{
    return call("DMDEV_Disable", {text("id", id)},
                [&](RavonModel& model) { return model.setNodeEnabled(id, false); });
}

int32_t DMDEV_GetStatus(const char* id, int32_t* status, int32_t* problem)
{
    // When a rule fires, status and problem are left as the caller set them, because the body
    // never runs.
    return call("DMDEV_GetStatus", {text("id", id)},
                [&](RavonModel& model) { return model.nodeStatus(id, status, problem); });
}

int32_t DMDEV_ProblemCodeToString(int32_t code, char* buffer)
{
    // code is logged as a signed number; problemText is static and needs no model state.
    return call("DMDEV_ProblemCodeToString", {num("code", code)},
                [&](RavonModel&) { return RavonModel::problemText(code, buffer); });
}

int32_t DMDEV_InstanceIdToInterface(const char* id, const uint8_t* interfaceGuid, char* path, uint32_t* size)
{
    // The interface GUID is matched as braced text under the key guid, not as raw bytes.
    return call("DMDEV_InstanceIdToInterface", {text("id", id), text("guid", guid(interfaceGuid).text)},
                [&](RavonModel& model) { return model.instanceToInterface(id, interfaceGuid, path, size); });
}

int32_t DMDC_GetDescription(const uint8_t* classGuid, char* buffer, uint32_t* size)
{
    // classDescription is static, so the answer depends only on the GUID, not on model state.
    return call("DMDC_GetDescription", {text("guid", guid(classGuid).text)},
                [&](RavonModel&) { return RavonModel::classDescription(classGuid, buffer, size); });
}

int32_t DMINT_Enumerate(const uint8_t* interfaceGuid, char* buffer, uint32_t* count, int32_t presentOnly)
{
    // buffer is logged as 1 or 0 rather than as an address, so a rule can fail the call with a
    // null buffer apart from the one with a buffer; presentOnly is logged under the key flag.
    return call("DMINT_Enumerate",
                {text("guid", guid(interfaceGuid).text), num("buffer", buffer ? 1 : 0), num("flag", presentOnly)},
                [&](RavonModel& model) {
                    // presentOnly becomes a bool, so any nonzero value, not just 1, passes true.
                    return model.enumerateInterfaces(interfaceGuid, buffer, count, presentOnly != 0);
                });
}

int32_t DMINT_InterfaceToInstanceId(const char* path, char* buffer, uint32_t* size)
{
    return call("DMINT_InterfaceToInstanceId", {text("path", path)},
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
    return remote("DMDC_GetDescriptionRemote", guid(classGuid).text, host);
}

int32_t DMINT_EnumerateRemote(const uint8_t* interfaceGuid, const char* host, char*, uint32_t*, int32_t)
{
    return remote("DMINT_EnumerateRemote", guid(interfaceGuid).text, host);
}

int32_t DMINT_InterfaceToInstanceIdRemote(const char* path, const char* host, char*, uint32_t*)
{
    return remote("DMINT_InterfaceToInstanceIdRemote", path, host);
}

uint32_t DMMSG_RegisterNotify(DMMSG_CALLBACK callback, void* context)
{
    // No arguments are logged, so a fault here cannot single out one callback or context.
    return openCall("DMMSG_RegisterNotify", {},
                    [&](RavonModel& model) { return model.registerNotify(callback, context); });
}

int32_t DMMSG_ReleaseNotify(uint32_t handle)
{
    return call("DMMSG_ReleaseNotify", {num("handle", handle)},
                [&](RavonModel& model) { return model.releaseNotify(handle); });
}

uint32_t CV740_OpenDevice(const char* path)
{
    // The path goes to the model unchanged; the log records the handle it returns, or 0 on a
    // fault.
    return openCall("CV740_OpenDevice", {text("path", path)},
                    [&](RavonModel& model) { return model.openDevice(path); });
}

int32_t CV740_CloseDevice(uint32_t device)
{
    return call("CV740_CloseDevice", {num("device", device)},
                [&](RavonModel& model) { return model.closeDevice(device); });
}

int32_t CV740_GetState(uint32_t device, int32_t* state)
{
    return call("CV740_GetState", {num("device", device)},
                [&](RavonModel& model) { return model.getState(device, state); });
}

int32_t CV740_SetState(uint32_t device, int32_t state)
{
    // state is int32_t and logs as Signed, while device logs as Unsigned.
    return call("CV740_SetState", {num("device", device), num("state", state)},
                [&](RavonModel& model) { return model.setState(device, state); });
}

int32_t CV740_UsbReset(uint32_t device)
{
    return call("CV740_UsbReset", {num("device", device)},
                [&](RavonModel& model) { return model.usbReset(device); });
}

int32_t CV740_UsbPower(uint32_t device, int32_t mode)
{
    return call("CV740_UsbPower", {num("device", device), num("mode", mode)},
                [&](RavonModel& model) { return model.usbPower(device, mode); });
}

int32_t CV740_UsbControl(uint32_t device, const uint8_t* setup, uint8_t* data, uint32_t* transferred)
{
    // Built argument by argument: with a null setup only device is logged, so a rule that names
    // type, request, value, index or length cannot fire for that call.
    RavonFaults::Args args{num("device", device)};
    if (setup) {
        // The eight setup bytes are type, request and three little-endian 16-bit fields; type and
        // request are logged as hex.
        args.add(hex("type", setup[0]));
        args.add(hex("request", setup[1]));
        // The byte sum is an int, so the Signed overload is used; bytes 0x00 and 0x02 give value
        // 512.
        args.add(num("value", setup[2] | (setup[3] << 8)));
        args.add(num("index", setup[4] | (setup[5] << 8)));
        args.add(num("length", setup[6] | (setup[7] << 8)));
    }
    // A short rule caps, through limit, the bytes the model moves for this control transfer.
    return transferCall("CV740_UsbControl", args, [&](RavonModel& model, uint32_t limit) {
        return model.control(device, setup, data, transferred, limit);
    });
}

int32_t CV740_GetMacAddress(uint32_t device, uint8_t* mac)
{
    return call("CV740_GetMacAddress", {num("device", device)},
                [&](RavonModel& model) { return model.macAddress(device, mac); });
}

int32_t CV740_UsbErrors(uint32_t device, int32_t* rxErrors, int32_t* txErrors)
{
    return call("CV740_UsbErrors", {num("device", device)},
                [&](RavonModel& model) { return model.usbErrors(device, rxErrors, txErrors); });
}

int32_t CV740_GetDescriptor(uint32_t device, uint8_t* buffer, uint32_t length, uint32_t* returned)
{
    // GetDescriptor and GetDeviceDescriptor share the model's descriptor call; the bool is true
    // here and false in the next, and only the function name in the log tells them apart.
    return call("CV740_GetDescriptor", {num("device", device), num("length", length)},
                [&](RavonModel& model) { return model.descriptor(device, true, buffer, length, returned); });
}

int32_t CV740_GetDeviceDescriptor(uint32_t device, uint8_t* buffer, uint32_t length, uint32_t* returned)
{
    return call("CV740_GetDeviceDescriptor", {num("device", device), num("length", length)},
                [&](RavonModel& model) { return model.descriptor(device, false, buffer, length, returned); });
}

int32_t CV740_SetAlternateSetting(uint32_t device, int32_t interfaceNumber, int32_t alternateSetting)
{
    return call("CV740_SetAlternateSetting",
                {num("device", device), num("interface", interfaceNumber), num("alternate", alternateSetting)},
                [&](RavonModel& model) { return model.setAlternate(device, interfaceNumber, alternateSetting); });
}

int32_t CV740_GetAlternateSetting(uint32_t device, int32_t interfaceNumber, int32_t* alternateSetting)
{
    // alternateSetting is an output only, so just device and interface are logged.
    return call("CV740_GetAlternateSetting", {num("device", device), num("interface", interfaceNumber)},
                [&](RavonModel& model) { return model.getAlternate(device, interfaceNumber, alternateSetting); });
}

int32_t CV740_ClearEndpointHalt(uint32_t device, uint32_t endpointAddress)
{
    // The endpoint address is logged as hex, so 0x81 can be matched as address=0x81 or
    // address=129.
    return call("CV740_ClearEndpointHalt", {num("device", device), hex("address", endpointAddress)},
                [&](RavonModel& model) { return model.clearHalt(device, endpointAddress); });
}

uint32_t CV740_OpenEndpoint(uint32_t device, const char* path, int32_t interfaceNumber, int32_t endpointIndex,
                            int32_t flag)
{
    // OpenEndpoint and Aal5Open pass the same arguments to openEndpoint; the final bool is false
    // here and true for Aal5Open.
    return openCall("CV740_OpenEndpoint",
                    {num("device", device),
                     text("path", path),
                     num("interface", interfaceNumber),
                     num("index", endpointIndex),
                     num("flag", flag)},
                    [&](RavonModel& model) {
                        return model.openEndpoint(device, path, interfaceNumber, endpointIndex, flag, false);
                    });
}

int32_t CV740_CloseEndpoint(uint32_t device, uint32_t endpoint)
{
    // Both the device and the endpoint handle are logged, so a rule can fail closing one endpoint
    // only.
    return call("CV740_CloseEndpoint", {num("device", device), num("endpoint", endpoint)},
                [&](RavonModel& model) { return model.closeEndpoint(device, endpoint); });
}

int32_t CV740_ReadEndpoint(uint32_t device, uint32_t endpoint, uint8_t* buffer, uint32_t length,
                           uint32_t* transferred, CV740_READ_CALLBACK callback, void* context)
{
    // standing is 1 exactly when buffer is null, so rules can tell the two ways of reading apart;
    // the callback and context reach the model but not the log.
    return transferCall("CV740_ReadEndpoint",
                        {num("device", device),
                         num("endpoint", endpoint),
                         num("standing", buffer ? 0 : 1),
                         num("length", length)},
                        [&](RavonModel& model, uint32_t limit) {
                            // limit is the cap from a short rule, or NoLimit otherwise; length is
                            // still passed as the caller gave it.
                            return model.readEndpoint(device, endpoint, buffer, length, transferred, callback,
                                                      context, limit);
                        });
}

int32_t CV740_WriteEndpoint(uint32_t device, uint32_t endpoint, const uint8_t* buffer, uint32_t length,
                            uint32_t* transferred, CV740_WRITE_CALLBACK, void*)
{
    // The write callback and its context are unnamed and never reach the model.
    return transferCall("CV740_WriteEndpoint",
                        {num("device", device), num("endpoint", endpoint), num("length", length)},
                        [&](RavonModel& model, uint32_t limit) {
                            return model.writeEndpoint(device, endpoint, buffer, length, transferred, limit);
                        });
}

int32_t CV740_SetLinkSpeed(uint32_t device, uint32_t kbitPerSecond)
{
    return call("CV740_SetLinkSpeed", {num("device", device), num("kbps", kbitPerSecond)},
                [&](RavonModel& model) { return model.setLinkSpeed(device, kbitPerSecond); });
}

int32_t CV740_Aal5Init(uint32_t device, int32_t rxInterface, int32_t txInterface, int32_t rxEndpointIndex,
                       int32_t txEndpointIndex)
{
    // All five arguments are logged, so a rule can pick one interface and endpoint pairing.
    return call("CV740_Aal5Init",
                {num("device", device),
                 num("rxinterface", rxInterface),
                 num("txinterface", txInterface),
                 num("rxindex", rxEndpointIndex),
                 num("txindex", txEndpointIndex)},
                [&](RavonModel& model) {
                    return model.aal5Init(device, rxInterface, txInterface, rxEndpointIndex, txEndpointIndex);
                });
}

int32_t CV740_Aal5Start(uint32_t device)
{
    return call("CV740_Aal5Start", {num("device", device)},
                [&](RavonModel& model) { return model.aal5Start(device); });
}

int32_t CV740_Aal5Stop(uint32_t device)
{
    return call("CV740_Aal5Stop", {num("device", device)},
                [&](RavonModel& model) { return model.aal5Stop(device); });
}

int32_t CV740_Aal5State(uint32_t device, int32_t* state)
{
    return call("CV740_Aal5State", {num("device", device)},
                [&](RavonModel& model) { return model.aal5State(device, state); });
}

int32_t CV740_Aal5Info(uint32_t device, uint32_t vpi, uint32_t vci, uint8_t* buffer, uint32_t size, uint32_t flags)
{
    // The buffer is not logged, but size and flags are, so a rule can target one VPI/VCI pair or
    // one buffer size.
    return call("CV740_Aal5Info",
                {num("device", device),
                 num("vpi", vpi),
                 num("vci", vci),
                 num("size", size),
                 num("flags", flags)},
                [&](RavonModel& model) { return model.aal5Info(device, vpi, vci, buffer, size, flags); });
}

int32_t CV740_Aal5Connections(uint32_t device, uint32_t* count)
{
    // count is an output and is not logged; a fault leaves it untouched.
    return call("CV740_Aal5Connections", {num("device", device)},
                [&](RavonModel& model) { return model.aal5Connections(device, count); });
}

int32_t CV740_Aal5GetConnections(uint32_t device, uint8_t* buffer, uint32_t size)
{
    return call("CV740_Aal5GetConnections", {num("device", device), num("size", size)},
                [&](RavonModel& model) { return model.aal5GetConnections(device, buffer, size); });
}

uint32_t CV740_Aal5Open(uint32_t device, const char* path, int32_t interfaceNumber, int32_t endpointIndex,
                        int32_t flag)
{
    return openCall("CV740_Aal5Open",
                    {num("device", device),
                     text("path", path),
                     num("interface", interfaceNumber),
                     num("index", endpointIndex),
                     num("flag", flag)},
                    [&](RavonModel& model) {
                        return model.openEndpoint(device, path, interfaceNumber, endpointIndex, flag, true);
                    });
}

int32_t CV740_AtmInfo(uint32_t device, uint8_t* buffer, uint32_t size, int32_t reset)
{
    // reset becomes a bool, so any nonzero value passes true.
    return call("CV740_AtmInfo", {num("device", device), num("size", size), num("reset", reset)},
                [&](RavonModel& model) { return model.atmInfo(device, buffer, size, reset != 0); });
}

int32_t CV740_StartOam(uint32_t device, int32_t interfaceNumber, int32_t endpointIndex)
{
    return call("CV740_StartOam",
                {num("device", device), num("interface", interfaceNumber), num("index", endpointIndex)},
                [&](RavonModel& model) { return model.startOam(device, interfaceNumber, endpointIndex); });
}

int32_t CV740_StopOam(uint32_t device)
{
    return call("CV740_StopOam", {num("device", device)},
                [&](RavonModel& model) { return model.stopOam(device); });
}

int32_t CVBUS_EnumerateChilds(uint32_t device, uint8_t* buffer, uint32_t* count)
{
    // As in DMINT_Enumerate, buffer is logged as 1 or 0, so the call without a buffer can be
    // failed on its own.
    return call("CVBUS_EnumerateChilds", {num("device", device), num("buffer", buffer ? 1 : 0)},
                [&](RavonModel& model) { return model.enumerateChildren(device, buffer, count); });
}

int32_t CVBUS_AddChildDevice(uint32_t device, const char* hardwareId, const char* name, uint32_t* childId)
{
    // hardwareId and name are logged as texts, cut to MaxTextLength, and rules compare them
    // without case.
    return call("CVBUS_AddChildDevice", {num("device", device), text("hwid", hardwareId), text("name", name)},
                [&](RavonModel& model) { return model.addChild(device, hardwareId, name, childId); });
}

int32_t CVBUS_RemoveChildDevice(uint32_t device, uint32_t childId)
{
    return call("CVBUS_RemoveChildDevice", {num("device", device), num("child", childId)},
                [&](RavonModel& model) { return model.removeChild(device, childId); });
}

int32_t CVBUS_EjectChildDevice(uint32_t device, uint32_t childId)
{
    // Eject does the same removeChild as Remove; only the logged function name differs, so a rule
    // can fail one and not the other.
    return call("CVBUS_EjectChildDevice", {num("device", device), num("child", childId)},
                [&](RavonModel& model) { return model.removeChild(device, childId); });
}

int32_t CVBUS_GetChildData(uint32_t device, uint32_t index, char* hardwareId, char* name, char* tag, int32_t* type)
{
    // The four outputs are written only by the model, so on a fault they keep the caller's values.
    return call("CVBUS_GetChildData", {num("device", device), num("index", index)},
                [&](RavonModel& model) { return model.childData(device, index, hardwareId, name, tag, type); });
}

int32_t CVETH_Config(const char* tag, const char* destination, int32_t vpi, int32_t vci, int32_t encapsulation,
                     int32_t fcs)
{
    // All six configuration values are logged, with tag and destination as texts that rules
    // compare without case.
    return call("CVETH_Config",
                {text("tag", tag),
                 text("destination", destination),
                 num("vpi", vpi),
                 num("vci", vci),
                 num("encapsulation", encapsulation),
                 num("fcs", fcs)},
                [&](RavonModel& model) {
                    return model.adapterConfig(tag, destination, vpi, vci, encapsulation, fcs);
                });
}

int32_t CVETH_getConfig(const char* tag, char* destination, int32_t* vpi, int32_t* vci, int32_t* encapsulation,
                        int32_t* fcs)
{
    return call("CVETH_getConfig", {text("tag", tag)}, [&](RavonModel& model) {
        return model.adapterGetConfig(tag, destination, vpi, vci, encapsulation, fcs);
    });
}

int32_t CVETH_getLinkState(const char* tag, int32_t* state)
{
    return call("CVETH_getLinkState", {text("tag", tag)},
                [&](RavonModel& model) { return model.adapterLinkState(tag, state); });
}

int32_t CVETH_Connect(const char* tag)
{
    // Connect and Disconnect share adapterConnect and differ only in the flag and the logged
    // function name.
    return call("CVETH_Connect", {text("tag", tag)},
                [&](RavonModel& model) { return model.adapterConnect(tag, true); });
}

int32_t CVETH_Disconnect(const char* tag)
{
    return call("CVETH_Disconnect", {text("tag", tag)},
                [&](RavonModel& model) { return model.adapterConnect(tag, false); });
}

int32_t CVPPPOE_getCounters(const char* tag, uint8_t* buffer, uint32_t size)
{
    // Both PPPoE readers log tag and size but not the buffer, so a rule can fail one tag or one
    // buffer size.
    return call("CVPPPOE_getCounters", {text("tag", tag), num("size", size)},
                [&](RavonModel& model) { return model.pppoeCounters(tag, buffer, size); });
}

int32_t CVPPPOE_getInfo(const char* tag, uint8_t* buffer, uint32_t size)
{
    return call("CVPPPOE_getInfo", {text("tag", tag), num("size", size)},
                [&](RavonModel& model) { return model.pppoeInfo(tag, buffer, size); });
}

} // extern "C"
