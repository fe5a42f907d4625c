#pragma once

#include "service/device/kdsl_status.h"

#include <QString>

#include <functional>

// The ADSL line report of "adsl info" and "adsl log": a fixed sequence of
// labelled lines made from one line status record. Every piece of text goes
// to the printer in a call of its own (a copy into the system log makes one
// line per piece).
namespace adslreport {

using Printer = std::function<void(const QString& piece)>;

// Prints the report of the record. The 15-minute and 24-hour errored-seconds
// blocks of the record are replaced by the differences that were printed, so
// callers hand in a copy of a device's record. Returns 0.
int printLineStatus(KDSL_STATUS& record, const Printer& print);

// One errored-seconds block (five lines: FECS, ES, SES, LOSS, UAS; near end
// then far end on each).
void printErroredSeconds(const KDSL_STATUS& record, int block, const Printer& print);

// Replaces each counter of the block by the running total minus the block's
// value (16-bit, wrapping), then prints the block.
void printErroredSecondsDelta(KDSL_STATUS& record, int block, const Printer& print);

// One line per named set bit, lowest first.
void printFailures(quint16 bits, const Printer& print);

// Names used by the report; empty outside their tables.
QString modemStateName(int state);
QString modeName(int bit);
QString failureName(int bit);

} // namespace adslreport
