#pragma once

#include "platform/ravonlib/ravonlib.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Drives the driver library the way the device layer does: one device handle,
// vendor requests, the firmware endpoints and the data path set-up.
class RavonDriverClient
{
public:
    RavonDriverClient() = default;
    ~RavonDriverClient();
    RavonDriverClient(const RavonDriverClient&) = delete;
    RavonDriverClient& operator=(const RavonDriverClient&) = delete;

    static QByteArray guid(const char* text);
    // Modem interface paths (present modems only).
    static QStringList modemPaths();
    static QString instanceOf(const QString& path);
    static QString nodeText(int32_t (*getter)(const char*, char*, uint32_t*), const QString& instanceId,
                            int32_t* result = nullptr);

    bool open(const QString& path = QString()); // the first modem when empty
    void close();
    uint32_t handle() const { return m_handle; }
    QString path() const { return m_path; }

    int32_t control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                    uint8_t* data, uint32_t* transferred = nullptr);
    int32_t phy(int command, QByteArray* reply, int length);
    int32_t writeParameter(int number, const QByteArray& data);
    int32_t readEeprom(int address, uint16_t* value);
    int32_t writeEeprom(int address, uint16_t value);
    int32_t state(int32_t* out);
    int32_t setState(int32_t state);

    uint32_t openEndpoint(int interfaceNumber, int index, int flag = 1);
    // Reads away what waits on the trace endpoint (board 0 leaves a boot record there).
    void drainTrace();
    // One firmware phase: write the image on (2,0), read the reply on (2,1).
    int32_t downloadPhase(const QByteArray& image);
    int32_t downloadFirmware(const QByteArray& phase1, const QByteArray& phase2);
    // Firmware, line manager start; returns the result of the first failure.
    int32_t bringUp(const QByteArray& phase1, const QByteArray& phase2);
    // Show time set-up: bulk setting, AAL5 init and start, connect every adapter.
    int32_t startWan(bool withOam);
    uint8_t lineStatus();
    QByteArray atmInfo(bool reset = false);
    static uint32_t word(const QByteArray& block, int index);

    static QByteArray readFile(const QString& name);
    static QByteArray samplePhase(int phase);

private:
    uint32_t m_handle = 0;
    QString m_path;
};
