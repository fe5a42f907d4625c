#ifndef RAVONLIB_H
#define RAVONLIB_H

/*
 * ravonlib: the C interface of the modem driver library.
 *
 * On Linux this is implemented by libravonlib.so, a simulated USB ADSL modem
 * (see README.md beside this file). The device layer of the host service calls
 * only the functions below.
 *
 * General rules
 * - Every function returning int32_t returns RAVON_OK (0) on success and a
 *   non-zero RAVON_ERR_* code on failure. Functions returning a handle return
 *   0 on failure. Output arguments are left untouched on failure unless a
 *   function says otherwise.
 * - Texts are 8-bit (Latin-1) and zero-terminated.
 * - Text outputs of the DMDEV_, DMDC_ and DMINT_ families go to a caller
 *   buffer with a 32-bit in/out size: in = the buffer capacity in bytes
 *   (callers preset RAVON_TEXT_SIZE = 260); out = on success the bytes written
 *   including the terminating zero, on RAVON_ERR_INSUFFICIENT_BUFFER the size
 *   needed (the buffer then holds an empty text when its capacity is > 0).
 * - A GUID passes as a pointer to its 16 bytes: a 32-bit number and two 16-bit
 *   numbers in host byte order, then 8 bytes.
 * - Handles (device, endpoint, notification) are non-zero 32-bit numbers that
 *   are never reused while the library is loaded. A call with handle 0, or a
 *   handle that was closed, fails with RAVON_ERR_INVALID_HANDLE. A device
 *   handle whose modem was unplugged or whose node was disabled after the
 *   handle was opened fails with RAVON_ERR_DEVICE_REMOVED (closing it still
 *   succeeds).
 * - While a modem's USB power is off, calls that reach the USB device
 *   (descriptors, control transfers, alternate settings, opening endpoints,
 *   transfers, USB reset) fail with RAVON_ERR_NOT_READY.
 * - Every function may be called from any thread. Callbacks arrive on the
 *   library's own threads (never on the caller's thread, never nested inside a
 *   library call of the same thread).
 * - Time inside the library (training delay, read time-outs, ...) is scaled by
 *   the environment variable CV_TIME_SCALE (default 1; 0.01 makes 2 s 20 ms).
 * - USB_Initialize() should be called once before any other call; the library
 *   also initialises itself on first use of any function.
 */

#include <stdint.h>

#if defined(__GNUC__)
#define RAVON_EXPORT __attribute__((visibility("default")))
#else
#define RAVON_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Result codes                                                              */
/* ------------------------------------------------------------------------ */

#define RAVON_OK                        0
#define RAVON_ERR_TRANSFER              (-1)  /* a USB transfer failed (write, read, control) */
#define RAVON_ERR_NOT_FOUND             2     /* no such instance id, path, GUID, tag, child, connection */
#define RAVON_ERR_INVALID_HANDLE        6     /* handle 0, closed, or of another device */
#define RAVON_ERR_NOT_READY             21    /* modem powered off, no firmware, line not in show time, driver not started */
#define RAVON_ERR_GEN_FAILURE           31    /* generic failure; the default error of a fault rule */
#define RAVON_ERR_NOT_SUPPORTED         50    /* "Remote" twins; operation the device does not have */
#define RAVON_ERR_INVALID_PARAMETER     87    /* bad argument (null pointer, value out of range) */
#define RAVON_ERR_TIMEOUT               121   /* a synchronous read got no data in time */
#define RAVON_ERR_INSUFFICIENT_BUFFER   122   /* output buffer too small; see the size rules */
#define RAVON_ERR_BUSY                  170   /* resource in use (second standing read, driver state locked) */
#define RAVON_ERR_ALREADY_EXISTS        183   /* bus child of that name exists */
#define RAVON_ERR_MORE_DATA             234   /* list cut to the buffer; whole entries only */
#define RAVON_ERR_STALL                 1000  /* the modem refused a control request or endpoint is halted */
#define RAVON_ERR_NO_BANDWIDTH          1001  /* isochronous setting refused: not enough bus bandwidth */
#define RAVON_ERR_CANCELLED             995   /* transfer ended by closing the endpoint or the device */
#define RAVON_ERR_DEVICE_NOT_CONNECTED  1167  /* the node is gone (unplugged) or disabled */
#define RAVON_ERR_DEVICE_REMOVED        1617  /* the handle outlived an unplug or disable of its modem */

/* ------------------------------------------------------------------------ */
/* Sizes, identities and constants                                          */
/* ------------------------------------------------------------------------ */

#define RAVON_TEXT_SIZE          260   /* DMDEV_/DMDC_/DMINT_ text buffers and path entries */
#define RAVON_PROBLEM_TEXT_SIZE  256   /* DMDEV_ProblemCodeToString buffer */
#define RAVON_GUID_SIZE          16
#define RAVON_MAC_SIZE           6     /* CV740_GetMacAddress */
#define RAVON_DEVICE_DESCRIPTOR_SIZE 18
#define RAVON_SETUP_PACKET_SIZE  8     /* CV740_UsbControl setup packet */
#define RAVON_ATM_INFO_SIZE      52    /* CV740_AtmInfo: 13 x uint32, host order */
#define RAVON_AAL5_INFO_SIZE     16    /* CV740_Aal5Info: 4 x uint32, host order */
#define RAVON_AAL5_CONNECTION_SIZE 8   /* CV740_Aal5GetConnections entry: uint32 vpi, uint32 vci */
#define RAVON_PPPOE_COUNTERS_SIZE 44   /* CVPPPOE_getCounters: 11 x uint32, host order */
#define RAVON_PPPOE_INFO_SIZE    2304  /* CVPPPOE_getInfo */
#define RAVON_ATM_DEST_SIZE      32    /* CVETH_getConfig destination buffer; longer texts are cut */

/* Accepted modems: two USB id pairs. Board type by bcdDevice (first pair):
 * 0x0000 board 0 "pirlu1", 0x0001 board 1 "pirlu1-isdn", 0x0200 board 2
 * "pirlu2", 0x0400 board 3 "pirlu3", 0x0500 board 4 "pirlu4"; second pair with
 * 0x200B board 5 "gavril3". Bit 0 of bcdDevice marks an ISDN board. */
#define RAVON_VENDOR_ID_1   0x3A74
#define RAVON_PRODUCT_ID_1  0x0740
#define RAVON_VENDOR_ID_2   0x3A74
#define RAVON_PRODUCT_ID_2  0x0750
#define RAVON_VENDOR_ID_1_TEXT  "3A74"
#define RAVON_PRODUCT_ID_1_TEXT "0740"
#define RAVON_VENDOR_ID_2_TEXT  "3A74"
#define RAVON_PRODUCT_ID_2_TEXT "0750"

/* USB layout of the modem (one configuration, three interfaces; packet sizes
 * full speed / high speed):
 *   interface 0, alt 0: index 0 = 0x81 interrupt IN (16 / 512)
 *   interface 1, alt 0: no endpoints
 *                alt 1: index 0 = 0x87 bulk IN, 1 = 0x07 bulk OUT, 2 = 0x06 bulk
 *                       OUT (OAM) (64 / 512)
 *                alt 2..5: index 0 = 0x87 isochronous IN of 256, 512, 768, 1023
 *                       bytes (high speed: 256, 512, 768, 1024), 1 and 2 as alt 1
 *   interface 2, alt 0 and 1: index 0 = 0x02 bulk OUT (firmware images),
 *                index 1 = 0x82 bulk IN (firmware replies, modem traces)
 * Interrupt records (16 bytes) arrive on 0x81, trace records on 0x82. */

/* Device interface classes of the modem driver and of its bus driver. */
#define RAVON_MODEM_INTERFACE_GUID_TEXT "{E209164A-6A2C-4400-9280-49CE29971DAF}"
#define RAVON_BUS_INTERFACE_GUID_TEXT   "{4B8E539A-DD90-47B4-9CDE-E59E2C88A54F}"
/* Device setup class of the modem node ("Network adapters"). */
#define RAVON_NET_CLASS_GUID_TEXT       "{4D36E972-E325-11CE-BFC1-08002BE10318}"

/* DMDEV_GetStatus: status is a set of node flags, 0 = gone (unplugged but
 * known), -1 = not queried; problem is one of the codes below. */
#define RAVON_DN_PRESENT        0x00000001
#define RAVON_DN_DRIVER_LOADED  0x00000002
#define RAVON_DN_STARTED        0x00000008
#define RAVON_DN_HAS_PROBLEM    0x00000400
#define RAVON_DN_DISABLEABLE    0x00002000
#define RAVON_DN_REMOVABLE      0x00004000
#define RAVON_PROBLEM_NONE          0
#define RAVON_PROBLEM_FAILED_START  10
#define RAVON_PROBLEM_DISABLED      22
#define RAVON_PROBLEM_NOT_PRESENT   24
#define RAVON_PROBLEM_NO_DRIVER     28

/* DMMSG_ notification codes. */
#define RAVON_NOTIFY_NODE_CHANGED       1  /* a device node was added, removed, enabled or disabled */
#define RAVON_NOTIFY_QUERY_SUSPEND      2
#define RAVON_NOTIFY_SUSPEND            3
#define RAVON_NOTIFY_SUSPEND_FAILED     4
#define RAVON_NOTIFY_RESUME_AUTOMATIC   5
#define RAVON_NOTIFY_RESUME             6

/* Driver state of a modem (CV740_GetState/SetState), kept per modem across
 * all its handles. 7 and 8 are set by the driver only; while the state is 7 or
 * 8, CV740_SetState fails with RAVON_ERR_BUSY. */
#define RAVON_STATE_IDLE          0
#define RAVON_STATE_INITIALIZING  1
#define RAVON_STATE_CONFIGURED    2
#define RAVON_STATE_MODEM_READY   3
#define RAVON_STATE_LINE_SYNCING  4
#define RAVON_STATE_SHOW_TIME     5
#define RAVON_STATE_NEED_REBOOT   6
#define RAVON_STATE_STOPPING      7   /* modem unplugged or driver stopping */
#define RAVON_STATE_POWERED_OFF   8   /* USB power off, system suspended */
#define RAVON_STATE_POWERED_ON    9   /* power restored; firmware is lost */
#define RAVON_STATE_ERROR         10

/* AAL5 engine states (CV740_Aal5State). */
#define RAVON_AAL5_NOT_INITIALIZED 0
#define RAVON_AAL5_INITIALIZED     1
#define RAVON_AAL5_RUNNING         2
#define RAVON_AAL5_STOPPED         3

/* CV740_UsbPower modes. */
#define RAVON_POWER_OFF 1
#define RAVON_POWER_ON  2

/* Bus child adapter types (CVBUS_CHILD type, CVBUS_GetChildData). */
#define RAVON_ADAPTER_NOT_STARTED 0   /* driver not installed or not started */
#define RAVON_ADAPTER_ETHERNET    1
#define RAVON_ADAPTER_PPPOA       2
#define RAVON_ADAPTER_PPPOE       3
#define RAVON_HWID_ETHERNET "CVETHID"
#define RAVON_HWID_PPPOA    "CVPPPOAID"
#define RAVON_HWID_PPPOE    "CVPPPOEID"

/* Link state (CVETH_getLinkState). */
#define RAVON_LINK_CONNECTED     0
#define RAVON_LINK_NOT_CONNECTED 1

/* CVBUS_CHILD record, one per child, filled by CVBUS_EnumerateChilds.
 * Offsets in bytes; texts zero-terminated; type is int32 in host order. */
#define RAVON_CHILD_RECORD_SIZE   9224
#define RAVON_CHILD_HWID_OFFSET   0
#define RAVON_CHILD_HWID_SIZE     4096
#define RAVON_CHILD_NAME_OFFSET   4096
#define RAVON_CHILD_NAME_SIZE     4096
#define RAVON_CHILD_ID_OFFSET     8192   /* uint32 child id (as CVBUS_AddChildDevice gave it) */
#define RAVON_CHILD_TAG_OFFSET    8196
#define RAVON_CHILD_TAG_SIZE      1024
#define RAVON_CHILD_TYPE_OFFSET   9220

/* CV740_AtmInfo words (uint32, host order). Cell words 0 to 2 grow while
 * the line is in show time, the AAL5 engine runs and at least one bus adapter
 * of the modem is connected; word 3 counts transmit cells dropped (none).
 * Words 4 to 12 are the OAM counters: loopback and continuity check cells
 * grow while OAM runs in show time; alarm (AIS) and defect (RDI) cells and
 * the transmit errors stay 0 on a healthy line. */
#define RAVON_ATM_RX_CELLS              0
#define RAVON_ATM_TX_CELLS              1
#define RAVON_ATM_RX_DROPPED_CELLS      2
#define RAVON_ATM_TX_DROPPED_CELLS      3
#define RAVON_ATM_OAM_RX_LOOPBACK_CELLS 4
#define RAVON_ATM_OAM_TX_LOOPBACK_CELLS 5
#define RAVON_ATM_OAM_RX_AIS_CELLS      6
#define RAVON_ATM_OAM_RX_RDI_CELLS      7
#define RAVON_ATM_OAM_TX_RDI_CELLS      8
#define RAVON_ATM_OAM_RX_CC_CELLS       9
#define RAVON_ATM_OAM_TX_CC_CELLS       10
#define RAVON_ATM_OAM_TX_ERRORS         11
#define RAVON_ATM_OAM_TX_CRC_ERRORS     12

/* CVPPPOE_getInfo block: uint32 session state at 0 (0 idle, 2 session),
 * uint32 session id at 4, access concentrator MAC at 8 (6 bytes), access
 * concentrator name at 64 and service name at 128 (zero-terminated, 64 bytes
 * each); the rest is zero. */
#define RAVON_PPPOE_INFO_AC_NAME_OFFSET      64
#define RAVON_PPPOE_INFO_SERVICE_NAME_OFFSET 128

/* ------------------------------------------------------------------------ */
/* Callbacks                                                                 */
/* ------------------------------------------------------------------------ */

/* Notification callback: code is one of RAVON_NOTIFY_*. Called on the
 * library's notification thread, one call at a time, in the order the events
 * happened. A power event callback may block (the library waits for it before
 * it powers the modems down or up). */
typedef void (*DMMSG_CALLBACK)(uint32_t code, void* context);

/* Read completion of a standing read: endpoint handle, data in the library's
 * buffer (valid only during the call; NULL when error != 0), its length,
 * the context given to CV740_ReadEndpoint, and error (0 = data, else a
 * RAVON_ERR_* code; an error ends the standing read). Called on a worker
 * thread of the modem. */
typedef void (*CV740_READ_CALLBACK)(uint32_t endpoint, uint8_t* data, uint32_t length,
                                    void* context, int32_t error);

/* Write completion: endpoint handle, bytes written, context, error. Kept for
 * the contract; the library's writes are synchronous and never call it. */
typedef void (*CV740_WRITE_CALLBACK)(uint32_t endpoint, uint32_t bytesWritten,
                                     void* context, int32_t error);

/* ------------------------------------------------------------------------ */
/* Start-up                                                                  */
/* ------------------------------------------------------------------------ */

/* Loads the scenario (RAVONLIB_SCENARIO) and starts the control socket
 * (RAVONLIB_CONTROL) when not done yet. Idempotent; returns RAVON_OK. */
RAVON_EXPORT int32_t USB_Initialize(void);

/* ------------------------------------------------------------------------ */
/* Device manager: nodes (DMDEV_), classes (DMDC_), interfaces (DMINT_)      */
/* ------------------------------------------------------------------------ */

/* Text getters (instance id, buffer, size in/out). Unknown instance id:
 * RAVON_ERR_NOT_FOUND. They answer for gone and disabled nodes too.
 * GetFriendlyName fails with RAVON_ERR_NOT_FOUND while no friendly name is set.
 * GetClassGUID gives the GUID in braces, upper case.
 * GetHardwareID gives the upper-case hardware id "USB\VID_xxxx&PID_xxxx&REV_xxxx". */
RAVON_EXPORT int32_t DMDEV_GetDeviceDescription(const char* instanceId, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetFriendlyName(const char* instanceId, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetClassGUID(const char* instanceId, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetHardwareID(const char* instanceId, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetDriverKey(const char* instanceId, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetServiceName(const char* instanceId, char* buffer, uint32_t* size);

/* Sets the friendly name (at most 259 bytes; empty clears it). */
RAVON_EXPORT int32_t DMDEV_SetFriendlyName(const char* instanceId, const char* name);

/* Disable: the node stays known with RAVON_PROBLEM_DISABLED, its interfaces go
 * away, open handles of the modem become stale, the driver state goes back to
 * idle and the firmware and line are lost. Enable: the node is enumerated
 * again (fresh modem, driver state idle). Both send RAVON_NOTIFY_NODE_CHANGED
 * when they change something; both succeed when nothing changes. A gone node:
 * RAVON_ERR_DEVICE_NOT_CONNECTED. */
RAVON_EXPORT int32_t DMDEV_Enable(const char* instanceId);
RAVON_EXPORT int32_t DMDEV_Disable(const char* instanceId);

/* Status and problem of a node. Unknown instance id: RAVON_ERR_NOT_FOUND,
 * outputs untouched (callers preset -1). Present: RAVON_DN_* flags, problem 0;
 * disabled: present flags with RAVON_DN_HAS_PROBLEM, problem 22; gone
 * (unplugged): status 0, problem 24. */
RAVON_EXPORT int32_t DMDEV_GetStatus(const char* instanceId, int32_t* status, int32_t* problem);

/* Text of a problem code into a buffer of RAVON_PROBLEM_TEXT_SIZE bytes.
 * Unknown code: RAVON_ERR_NOT_FOUND. */
RAVON_EXPORT int32_t DMDEV_ProblemCodeToString(int32_t problemCode, char* buffer);

/* Path of the node's device interface of the given class (modem or bus GUID).
 * RAVON_OK when the node has that interface enabled, else RAVON_ERR_NOT_FOUND. */
RAVON_EXPORT int32_t DMDEV_InstanceIdToInterface(const char* instanceId, const uint8_t* interfaceGuid,
                                                 char* path, uint32_t* size);

/* Description of a device setup class. Unknown GUID: RAVON_ERR_NOT_FOUND. */
RAVON_EXPORT int32_t DMDC_GetDescription(const uint8_t* classGuid, char* buffer, uint32_t* size);

/* Interface paths of a class. buffer NULL: *count = number of paths. Else
 * *count in = capacity in entries of RAVON_TEXT_SIZE bytes each, out = entries
 * written; more paths than capacity: RAVON_ERR_INSUFFICIENT_BUFFER with *count
 * = the number needed. presentOnly non-zero (the host passes true): interfaces
 * of present, enabled nodes only; 0: also those of gone and disabled nodes. */
RAVON_EXPORT int32_t DMINT_Enumerate(const uint8_t* interfaceGuid, char* buffer, uint32_t* count,
                                     int32_t presentOnly);

/* Instance id of the node owning an interface path (compared case-insensitively). */
RAVON_EXPORT int32_t DMINT_InterfaceToInstanceId(const char* path, char* buffer, uint32_t* size);

/* "Remote" twins: host name second; remote machines are not supported, every
 * twin fails with RAVON_ERR_NOT_SUPPORTED. */
RAVON_EXPORT int32_t DMDEV_GetDeviceDescriptionRemote(const char* instanceId, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetFriendlyNameRemote(const char* instanceId, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetClassGUIDRemote(const char* instanceId, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetHardwareIDRemote(const char* instanceId, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetDriverKeyRemote(const char* instanceId, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_GetServiceNameRemote(const char* instanceId, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMDEV_SetFriendlyNameRemote(const char* instanceId, const char* host, const char* name);
RAVON_EXPORT int32_t DMDEV_EnableRemote(const char* instanceId, const char* host);
RAVON_EXPORT int32_t DMDEV_DisableRemote(const char* instanceId, const char* host);
RAVON_EXPORT int32_t DMDEV_GetStatusRemote(const char* instanceId, const char* host, int32_t* status, int32_t* problem);
RAVON_EXPORT int32_t DMDEV_InstanceIdToInterfaceRemote(const char* instanceId, const char* host,
                                                       const uint8_t* interfaceGuid, char* path, uint32_t* size);
RAVON_EXPORT int32_t DMDC_GetDescriptionRemote(const uint8_t* classGuid, const char* host, char* buffer, uint32_t* size);
RAVON_EXPORT int32_t DMINT_EnumerateRemote(const uint8_t* interfaceGuid, const char* host, char* buffer,
                                           uint32_t* count, int32_t presentOnly);
RAVON_EXPORT int32_t DMINT_InterfaceToInstanceIdRemote(const char* path, const char* host, char* buffer, uint32_t* size);

/* ------------------------------------------------------------------------ */
/* Notifications (DMMSG_)                                                    */
/* ------------------------------------------------------------------------ */

/* Registers a callback for node changes and power events; returns a handle,
 * 0 on failure (NULL callback, too many registrations, fault rule). */
RAVON_EXPORT uint32_t DMMSG_RegisterNotify(DMMSG_CALLBACK callback, void* context);

/* Releases a registration. When a callback of it is running on the
 * notification thread, waits until it returns (unless called from that
 * callback's own thread). No callback of the handle starts afterwards. */
RAVON_EXPORT int32_t DMMSG_ReleaseNotify(uint32_t handle);

/* ------------------------------------------------------------------------ */
/* USB modem (CV740_): every call takes the device handle first              */
/* ------------------------------------------------------------------------ */

/* Opens a handle on the modem whose modem interface path is given (compared
 * case-insensitively). Several handles per modem are allowed. Returns 0 when
 * the path is unknown, the node is gone or disabled. */
RAVON_EXPORT uint32_t CV740_OpenDevice(const char* devicePath);

/* Closes the handle and every endpoint opened through it (waiting for their
 * callbacks in flight, except on the callback's own thread). */
RAVON_EXPORT int32_t CV740_CloseDevice(uint32_t device);

/* Driver state (RAVON_STATE_*) of the modem. An unplugged modem reads
 * RAVON_STATE_STOPPING through a handle opened before the unplug. */
RAVON_EXPORT int32_t CV740_GetState(uint32_t device, int32_t* state);
/* Stores the driver state 0..10 (others: RAVON_ERR_INVALID_PARAMETER); fails
 * with RAVON_ERR_BUSY while the state is 7 or 8. */
RAVON_EXPORT int32_t CV740_SetState(uint32_t device, int32_t state);

/* USB port reset: alternate settings back to 0, endpoint halts and USB error
 * counters cleared. Firmware, line and driver state are kept. */
RAVON_EXPORT int32_t CV740_UsbReset(uint32_t device);

/* USB power, RAVON_POWER_OFF or RAVON_POWER_ON. Off: firmware, line, AAL5,
 * OAM, alternate settings and standing reads are lost (standing reads end
 * with RAVON_ERR_NOT_READY), driver state 8, every transfer fails with
 * RAVON_ERR_NOT_READY. On: driver state 9 (the host then sets 0 or 6 and
 * initialises again). No node change is reported. */
RAVON_EXPORT int32_t CV740_UsbPower(uint32_t device, int32_t mode);

/* Control transfer. setup: 8 bytes (request type, request, value LE, index
 * LE, length LE). data: wLength bytes (may be NULL when wLength is 0).
 * transferred: out, bytes moved (may be NULL). Vendor requests understood:
 * 0xC0/1 read parameter 0..16, 0x40/1 write parameter (0-4, 8-13, 17, 18, 20),
 * 0xC0/0x12 PHY command (value = command 4..13, index 1), 0xC0/0x26 read and
 * 0x40/0x25 write EEPROM word (value = register 0..255, length 2),
 * 0x40/0x32 software buffer (value 0/1), 0x40/2. Parameter and PHY requests
 * need the firmware running. Anything else, or a wrong length: RAVON_ERR_STALL. */
RAVON_EXPORT int32_t CV740_UsbControl(uint32_t device, const uint8_t* setup, uint8_t* data,
                                      uint32_t* transferred);

/* MAC address into RAVON_MAC_SIZE bytes. */
RAVON_EXPORT int32_t CV740_GetMacAddress(uint32_t device, uint8_t* mac);

/* USB error counters: receive errors, transmit errors. */
RAVON_EXPORT int32_t CV740_UsbErrors(uint32_t device, int32_t* rxErrors, int32_t* txErrors);

/* Configuration descriptor (with its interfaces and endpoints): copies up to
 * length bytes, *returned = bytes copied. A length shorter than the whole
 * descriptor is fine (the first bytes give wTotalLength). */
RAVON_EXPORT int32_t CV740_GetDescriptor(uint32_t device, uint8_t* buffer, uint32_t length, uint32_t* returned);
/* Device descriptor (18 bytes), same rules. */
RAVON_EXPORT int32_t CV740_GetDeviceDescriptor(uint32_t device, uint8_t* buffer, uint32_t length,
                                               uint32_t* returned);

/* Alternate settings. Interfaces 0 (interrupt), 1 (data: 0 none, 1 bulk,
 * 2..5 isochronous) and 2 (firmware and traces: 0, 1). A setting the
 * configuration descriptor lacks: RAVON_ERR_INVALID_PARAMETER. An
 * isochronous setting whose packet size exceeds the bus bandwidth left
 * (settable in the simulator): RAVON_ERR_NO_BANDWIDTH, setting unchanged. */
RAVON_EXPORT int32_t CV740_SetAlternateSetting(uint32_t device, int32_t interfaceNumber, int32_t alternateSetting);
RAVON_EXPORT int32_t CV740_GetAlternateSetting(uint32_t device, int32_t interfaceNumber, int32_t* alternateSetting);

/* Clears a halt on the endpoint with this address (e.g. 0x82). */
RAVON_EXPORT int32_t CV740_ClearEndpointHalt(uint32_t device, uint32_t endpointAddress);

/* Opens an endpoint: the endpointIndex-th endpoint of the interface's current
 * alternate setting. path must begin with the device's modem interface path
 * (the host appends "\USB\<interface>\<index>"). flag is recorded and has no
 * further effect. Returns an endpoint handle, 0 on failure. */
RAVON_EXPORT uint32_t CV740_OpenEndpoint(uint32_t device, const char* path, int32_t interfaceNumber,
                                         int32_t endpointIndex, int32_t flag);

/* Closes an endpoint. A running standing read ends (no further callbacks);
 * waits for a callback in flight unless called from that callback's thread. */
RAVON_EXPORT int32_t CV740_CloseEndpoint(uint32_t device, uint32_t endpoint);

/* Reads from an IN endpoint.
 * buffer != NULL: synchronous. Waits up to 3000 ms (scaled) for one transfer,
 * copies at most length bytes, *transferred = bytes copied; no data in time:
 * RAVON_ERR_TIMEOUT. The callback is not called.
 * buffer == NULL: standing read. Returns at once; every transfer then arrives
 * through callback (required) in the library's buffer, at most length bytes
 * each, until the endpoint or device is closed or an error completion ends
 * it. One standing read per endpoint handle (a second: RAVON_ERR_BUSY).
 * Data goes to a waiting synchronous read first, then to the oldest standing
 * read; with no reader it waits in the endpoint's queue (8 transfers, the
 * oldest dropped). */
RAVON_EXPORT int32_t CV740_ReadEndpoint(uint32_t device, uint32_t endpoint, uint8_t* buffer, uint32_t length,
                                        uint32_t* transferred, CV740_READ_CALLBACK callback, void* context);

/* Writes to an OUT endpoint, synchronously; *transferred = bytes written.
 * A write to the firmware endpoint (interface 2, index 0) is one firmware
 * image (README.md): a valid phase is answered by a reply transfer on
 * interface 2, index 1; a bad or out-of-order phase gets no reply. The
 * callback is not called. */
RAVON_EXPORT int32_t CV740_WriteEndpoint(uint32_t device, uint32_t endpoint, const uint8_t* buffer,
                                         uint32_t length, uint32_t* transferred,
                                         CV740_WRITE_CALLBACK callback, void* context);

/* Link speed in kbit/s the driver uses for its transmit pacing (stored). */
RAVON_EXPORT int32_t CV740_SetLinkSpeed(uint32_t device, uint32_t kbitPerSecond);

/* AAL5 engine. Init: receive and transmit endpoints of the data interface's
 * current alternate setting (an IN and an OUT endpoint), firmware running;
 * state 0 -> 1. Start: state 1 or 3 -> 2. Stop: 2 -> 3 (1 and 3 unchanged;
 * 0: RAVON_ERR_NOT_READY). */
RAVON_EXPORT int32_t CV740_Aal5Init(uint32_t device, int32_t rxInterface, int32_t txInterface,
                                    int32_t rxEndpointIndex, int32_t txEndpointIndex);
RAVON_EXPORT int32_t CV740_Aal5Start(uint32_t device);
RAVON_EXPORT int32_t CV740_Aal5Stop(uint32_t device);
RAVON_EXPORT int32_t CV740_Aal5State(uint32_t device, int32_t* state);

/* Counters of one AAL5 connection (vpi, vci) into RAVON_AAL5_INFO_SIZE bytes:
 * uint32 received cells, transmitted cells, received frames, transmitted
 * frames. flags bit 0: reset the connection's counters after reading.
 * No such connection: RAVON_ERR_NOT_FOUND. */
RAVON_EXPORT int32_t CV740_Aal5Info(uint32_t device, uint32_t vpi, uint32_t vci, uint8_t* buffer,
                                    uint32_t size, uint32_t flags);

/* AAL5 connections: one per configured bus adapter with a distinct vpi/vci.
 * Connections: *count out = their number (in: ignored).
 * GetConnections: RAVON_AAL5_CONNECTION_SIZE bytes each; a buffer too small
 * for all: whole entries written, RAVON_ERR_MORE_DATA. */
RAVON_EXPORT int32_t CV740_Aal5Connections(uint32_t device, uint32_t* count);
RAVON_EXPORT int32_t CV740_Aal5GetConnections(uint32_t device, uint8_t* buffer, uint32_t size);

/* Opens an AAL5 channel endpoint like CV740_OpenEndpoint; needs the AAL5
 * engine initialised (state >= 1). */
RAVON_EXPORT uint32_t CV740_Aal5Open(uint32_t device, const char* path, int32_t interfaceNumber,
                                     int32_t endpointIndex, int32_t flag);

/* ATM information block, RAVON_ATM_INFO_SIZE bytes (RAVON_ATM_* words).
 * reset non-zero: the counters restart after this read. */
RAVON_EXPORT int32_t CV740_AtmInfo(uint32_t device, uint8_t* buffer, uint32_t size, int32_t reset);

/* OAM on the OUT endpoint (interface, index) of the current alternate
 * setting; needs the firmware running. Stop succeeds when OAM is not running. */
RAVON_EXPORT int32_t CV740_StartOam(uint32_t device, int32_t interfaceNumber, int32_t endpointIndex);
RAVON_EXPORT int32_t CV740_StopOam(uint32_t device);

/* ------------------------------------------------------------------------ */
/* Bus of network children (CVBUS_): device handle first                     */
/* ------------------------------------------------------------------------ */

/* Children of the modem's bus. buffer NULL: *count = number of children.
 * Else *count in = capacity in records of RAVON_CHILD_RECORD_SIZE bytes, out
 * = records written; more children than capacity:
 * RAVON_ERR_INSUFFICIENT_BUFFER with *count = the number needed. A modem
 * without the bus interface: RAVON_ERR_NOT_SUPPORTED. */
RAVON_EXPORT int32_t CVBUS_EnumerateChilds(uint32_t device, uint8_t* buffer, uint32_t* count);

/* Adds a child (hardware id, interface name); *childId out = its id (in:
 * ignored). Children with RAVON_HWID_* ids start their driver shortly after
 * (type 0 until then); other ids keep type 0. Name taken:
 * RAVON_ERR_ALREADY_EXISTS. At most 16 children per modem. */
RAVON_EXPORT int32_t CVBUS_AddChildDevice(uint32_t device, const char* hardwareId, const char* name,
                                          uint32_t* childId);
RAVON_EXPORT int32_t CVBUS_RemoveChildDevice(uint32_t device, uint32_t childId);
RAVON_EXPORT int32_t CVBUS_EjectChildDevice(uint32_t device, uint32_t childId);

/* Data of the child at a list position: hardware id (4096 bytes), name (4096
 * bytes), tag (1024 bytes), *type in/out. Position past the end:
 * RAVON_ERR_NOT_FOUND. */
RAVON_EXPORT int32_t CVBUS_GetChildData(uint32_t device, uint32_t index, char* hardwareId, char* name,
                                        char* tag, int32_t* type);

/* ------------------------------------------------------------------------ */
/* Adapters (CVETH_, CVPPPOE_): the adapter's tag first                      */
/* ------------------------------------------------------------------------ */

/* ATM configuration of an adapter: destination (the host's ATM interface name,
 * cut to RAVON_ATM_DEST_SIZE - 1 bytes), vpi 0..4095, vci 0..65535,
 * encapsulation 0 none / 1 LLC-SNAP / 2 VC-MUX, fcs 0 disabled / 1 enabled /
 * 2 auto. Refused with RAVON_ERR_BUSY while connected and with
 * RAVON_ERR_NOT_READY while the adapter's driver is not started. Unknown tag
 * (or its modem gone): RAVON_ERR_NOT_FOUND. */
RAVON_EXPORT int32_t CVETH_Config(const char* tag, const char* destination, int32_t vpi, int32_t vci,
                                  int32_t encapsulation, int32_t fcs);
/* destination: a buffer of RAVON_ATM_DEST_SIZE bytes. An adapter never
 * configured answers an empty destination and leaves vpi, vci, encapsulation
 * and fcs as passed in. */
RAVON_EXPORT int32_t CVETH_getConfig(const char* tag, char* destination, int32_t* vpi, int32_t* vci,
                                     int32_t* encapsulation, int32_t* fcs);
/* RAVON_LINK_CONNECTED or RAVON_LINK_NOT_CONNECTED. */
RAVON_EXPORT int32_t CVETH_getLinkState(const char* tag, int32_t* state);
/* Connect needs the modem's line in show time, the adapter's driver started
 * and a configuration (vci != 0), else RAVON_ERR_NOT_READY. Connecting a
 * connected adapter and disconnecting a disconnected one succeed. A line that
 * leaves show time disconnects the modem's adapters. */
RAVON_EXPORT int32_t CVETH_Connect(const char* tag);
RAVON_EXPORT int32_t CVETH_Disconnect(const char* tag);

/* PPPoE adapters only (others: RAVON_ERR_NOT_SUPPORTED). Counters: 11 uint32
 * (PADI sent, PADO received, PADR sent, PADS received, PADT sent, PADT
 * received, session frames received, sent, session bytes received, sent,
 * errors) into RAVON_PPPOE_COUNTERS_SIZE bytes. Info: RAVON_PPPOE_INFO_SIZE
 * bytes (layout above). A smaller size: RAVON_ERR_INSUFFICIENT_BUFFER. */
RAVON_EXPORT int32_t CVPPPOE_getCounters(const char* tag, uint8_t* buffer, uint32_t size);
RAVON_EXPORT int32_t CVPPPOE_getInfo(const char* tag, uint8_t* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* RAVONLIB_H */
