#pragma once

#include "service/console/cadslinfocommand.h"

class CCvUsb;

// "adsl log": switches the line-report stream of the first board-4 modem (its
// signal KDSLEchoStatus, when the device class has one) on or off, and with
// file=true copies every printed piece into the system log. The file-dump
// flag keeps its value from one call to the next.
//
// Threads: the slot is connected directly, because its argument is the
// address of a record that lives only during the emission; it copies the
// record at once and, when called on another thread, prints the copy on the
// command's own thread.
class CAdslLogCommand : public CAdslInfoCommand
{
    Q_OBJECT
public:
    explicit CAdslLogCommand(QObject* parent = nullptr, const char* name = nullptr);
    ~CAdslLogCommand() override;

    int execute(const QString& args) override;
    // The console output, and a system-log line while the file-dump flag is
    // set and the console has a service.
    void print(const QString& text) override;

    bool fileDump() const { return m_fileDump; }

public slots:
    // pKDSLMan is the address of a 540-byte line status record (0: ignored).
    void slotKDSLEchoStatus(CCvUsb* device, unsigned long pKDSLMan);

private:
    bool m_fileDump = false;
};
