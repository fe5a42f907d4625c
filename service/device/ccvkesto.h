#pragma once

#include "service/device/ccvusb.h"
#include "service/device/kdsl_status.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>

// The modem the host service manages itself (board types 0 to 3). It
// downloads the two firmware phases over the firmware endpoint, writes the
// DSL parameters from its configuration element, drives the modem's DSL line
// manager with vendor requests, polls the line once a second and keeps the
// line status record. It forwards the modem's interrupt records and trace
// texts and soft-resets the modem with a USB power cycle.
//
// Threads: initialize, the poll, the line-down handling and the soft reset
// run on the main thread (the event loop). slotReadEndpointDoneReceived is
// connected directly to the completion signal and so runs on a library
// thread: IRQReceived and modemTrace are emitted there (connect them queued
// or make the slots thread-safe), and its reset request goes through the
// queued event 1007. The endpoint handles and the modem traces flag are
// atomics because that thread reads them.
//
// Failures that a soft reset cannot cure (no device element, a firmware phase
// name that is not configured, a firmware file that is missing, unreadable or
// empty) are retried at most MaxInitAttempts times; then the device goes to
// eError with the reason in its "error" property. Every entry into eError
// emits deviceError once, for the system log.
class CCvKesto : public CCvUsb
{
    Q_OBJECT
    Q_PROPERTY(bool modemTraces READ modemTraces WRITE setModemTraces)

public:
    // KDSLStateNotify codes.
    enum {
        KDSLLineDown = 0,
        KDSLLineUp = 1,
        KDSLLineRetrain = 2,      // named by the system core; never sent here
        KDSLLineConfigured = 3,   // the line manager was started
        KDSLPollFailed = 5
    };

    // Line status byte of PHY command 7 while the line is in show time.
    static constexpr std::uint8_t LineStatusShowTime = 0x20;

    // PHY commands (vendor request 0x12) the device sends.
    enum {
        PhyStartLineManager = 4,
        PhyStopLineManager = 5,
        PhyGetStatus = 7,
        PhyLineData = 9,
        PhyRates = 11,
        PhyStatistics = 12
    };
    // Write parameters (vendor request 1) the device sends.
    enum { ParamDslMode = 17, ParamDslMax = 18, ParamModemOptions = 20 };

    // Results of a vendor request refused before any transfer.
    enum { RequestNotAvailable = 1, RequestBufferTooShort = 8 };

    static constexpr int ModemOptionsSize = 16;
    static constexpr int LineDataSize = 12;
    static constexpr int RatesSize = 8;
    static constexpr int StatisticsSize = 24;
    static constexpr int TraceReadSize = 512;
    static constexpr int FirmwareReplySize = 512;
    static constexpr int InterruptReadSize = 16;
    // Initialisations that fail for a reason a reset cannot cure before the
    // device gives up (the first attempt and the retries after soft resets).
    static constexpr int MaxInitAttempts = 3;
    // Largest firmware image read from a file.
    static constexpr qint64 MaxFirmwareFile = 16 * 1024 * 1024;

    // Opens the device (empty path: its modem interface path); the record
    // starts all zero.
    CCvKesto(const QString& instanceId, const QString& devicePath);
    // Closes the trace endpoint under the device lock, then the device.
    ~CCvKesto() override;

    // "modemTraces" given as text (a configuration element) is on only for
    // "enabled", "true", "yes", "on" or "1".
    bool setProperty(const char* name, const QVariant& value) override;
    using CCvUsb::property;

    // --- Operations of CCvUsb filled in here ------------------------------

    // Adds to the plain handler: giving up after too many hopeless
    // initialisations, and deviceError on entering eError.
    void handleState() override;
    // Drains the trace endpoint (board 0), downloads both firmware phases
    // from the directory (empty: "fw_dir", or the program's firmware
    // directory), writes the DSL parameters, starts the poll and moves to
    // eModemReady, whose handler starts the line manager.
    int initialize(const QString& firmwareDirectory) override;
    // PHY command 4; on success KDSLStateNotify(this, 3).
    int startLineManager() override;
    // Rates and line data into the record, the link speed to the driver. A
    // failed rate read is returned (and no link speed is set).
    int updateLinkSpeed() override;
    // PHY command 5.
    int stopLineManager() override;
    // The EEPROM through readEeromWord.
    int readEerom(int address, std::uint16_t& value) override;
    int writeEerom(int address, std::uint16_t value) override;
    // rx 7, tx 7, OAM 6.
    int aal5Endpoints(int& rxEndpoint, int& txEndpoint, int& oamEndpoint) override;
    KDSL_STATUS* lineStatus() override;
    bool closeDevice() override;
    // EEPROM registers 239 to 244 and 247 to 253, two characters each (low
    // byte first), up to the first zero byte.
    QString serial() override;
    QString qudor() override;
    // Soft reset: stops the data path and the line manager, sets the data
    // interface to setting 0 and power-cycles the modem, then eIdle.
    int resetDevice() override;
    // The plain choice, then the modem's software buffer (request 0x32).
    int selectAlternateSetting(int interfaceNumber) override;

    // --- Operations of the managed modem -----------------------------------

    // One 16-bit EEPROM register (request 0x26); a reply shorter than two
    // bytes is a failure.
    virtual int readEeromWord(int address, std::uint16_t& value);
    virtual bool modemTraces() const;
    // Below eModemReady only the flag is stored; otherwise the trace
    // endpoint is opened with a standing read, or closed.
    virtual void setModemTraces(bool on);
    // Both phases, in eInitialzing only.
    virtual int downloadFirmware(const QString& phase1File, const QString& phase2File);
    // Vendor requests by table: a number beyond its table or not available
    // gives 1, a buffer shorter than the table's length 8, both without a
    // transfer; otherwise the table's length is transferred.
    virtual int readParameter(int number, std::uint8_t* buffer, int length);
    virtual int writeParameter(int number, const std::uint8_t* buffer, int length);
    virtual int phyCommand(int command, std::uint8_t* buffer, int length);
    virtual int vendorRequest2();
    // One phase: the image over the firmware endpoint, then the modem's reply.
    virtual int downloadFirmwareFile(const QString& fileName);
    // Parameter 17 from "dsl_pots_mode" (11) or, on an ISDN board,
    // "dsl_isdn_mode" (3).
    virtual int applyDslMode();
    // Parameter 18 from "dsl_max", when present.
    virtual int applyDslMax();
    // Parameter 20 from "dsl_modem_options" (hexadecimal bytes separated by
    // ";"): fewer than 16 are padded with zeros, more are refused.
    virtual int applyDslModemOptions();

    // The firmware directory beside the program ("firmware/").
    static QString programFirmwareDirectory();
    bool pollRunning() const { return m_pollTimer.isActive(); }
    // Why the last initialisation failed ("" after a successful download).
    QString lastInitError() const { return m_initError; }

signals:
    void modemTrace(CCvUsb*, const QString& trace);
    void KDSLStateNotify(CCvUsb*, unsigned char KDSLState);
    // The device entered eError; error is its "error" property. The system
    // core writes it to the system log.
    void deviceError(CCvUsb*, const QString& error);

protected slots:
    // Library thread: trace records and interrupt records.
    virtual void slotReadEndpointDoneReceived(unsigned long handle, unsigned char* data, unsigned long length);
    // Line down (0) and failed poll (5): stop the data path and restart the
    // line manager.
    virtual void slotKDSLStateNotify(CCvUsb* device, unsigned char code);
    // The one-second status poll.
    virtual void slotTimer();

protected:
    // A PHY command that reports how many bytes the modem returned.
    int phyTransfer(int command, std::uint8_t* buffer, int length, std::uint32_t& transferred);

private:
    enum Table { ReadTable, WriteTable, PhyTable };

    // One vendor request; transferred gets the bytes moved (0 on failure).
    int vendorTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                       std::uint16_t length, std::uint8_t* data, std::uint32_t* transferred);
    int tableTransfer(Table table, int number, std::uint8_t* buffer, int length, std::uint32_t* transferred);

    void startPoll();
    void stopPoll();
    void drainTraceEndpoint();
    // Opens an endpoint, keeps its handle in slot and starts its standing
    // read (the data arrive through ReadEndpointDoneReceived). Either failure
    // is traced with the endpoint's name; a refused read calls close.
    void startStandingRead(std::atomic<unsigned long>& slot, int interfaceNumber, int endpointIndex,
                           std::uint32_t readSize, const char* name, void (CCvKesto::*close)());
    void openInterruptEndpoint();
    void closeTraceEndpoint();
    void closeInterruptEndpoint();
    // Rates, line data and the sync rate back to 0.
    void clearLineFigures();
    // A failure a reset cannot cure: counts the attempt and asks for the
    // soft reset, or for eError after the last attempt. Returns result.
    int failHopeless(const QString& reason, int result);
    void countHopelessAttempt();
    // Notes a failed phase; hopeless marks one a reset cannot cure.
    int failPhase(const QString& reason, bool hopeless);
    int softReset();
    QString propertyText(const char* name) const;
    // An optional byte-sized or 16-bit number property; false with a trace
    // when present but not a number in range.
    bool numberProperty(const char* name, int defaultValue, int maximum, int& value) const;

    std::atomic<unsigned long> m_traceHandle{0};
    std::atomic<unsigned long> m_interruptHandle{0};
    std::atomic<bool> m_modemTraces{false};
    QTimer m_pollTimer;
    KDSL_STATUS m_status;

    int m_hopelessAttempts = 0;
    bool m_giveUp = false;
    bool m_phaseHopeless = false;
    bool m_errorReported = false;
    bool m_resetFailed = false;
    QString m_initError;
};
