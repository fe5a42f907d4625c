/*
 * Turns one KDSL_STATUS record into the printed report through tables of names indexed by state
 * value or bit number. printLineStatus always prints the header fields. It stops early when the
 * line monitor is inactive or when the modem is not in showtime. Otherwise it goes on through the
 * modes, rates, latency paths, measurements, bearer counters, failures, errored seconds and vendor
 * words. Errored-seconds blocks are addressed by byte offset through blockOffset, with two bytes
 * per counter.
 */
#include "service/console/adslreport.h"

namespace adslreport {

namespace {

// Indexed by the modem state value; eleven names, so states 0 to 10 have one.
const char* const ModemStateNames[] = {
    "RESET", "READY", "FAIL", "IDLE", "QUIET", "GHS", "FULL INITIALIZATION",
    "SHOWTIME", "RETRAIN", "DIAGNOSTIC MODE", "SHORT INITIALIZATION",
};
const int ModemStateCount = int(sizeof ModemStateNames / sizeof ModemStateNames[0]);
// Index of "SHOWTIME" in ModemStateNames; only this state gets the detailed part of the report.
const int ShowTimeState = 7;

// Indexed by bit number of the mode word. Sixteen entries cover bits 0 to 15, so every set bit
// prints a name, "Reserved" included.
const char* const ModeNames[] = {
    "T1.413",   "G992_2_AB", "G992_1_A", "G992_1_B", "G992_1_C", "G992_2_C",
    "Reserved", "Reserved",  "G992_3_A", "G992_3_B", "G992_3_I", "G992_3_J",
    "G992_3_L", "Reserved",  "Reserved", "G992_5_A",
};
const int ModeCount = int(sizeof ModeNames / sizeof ModeNames[0]);

// Bit names of the near-end and far-end failure words; twelve entries, for bits 0 to 11.
const char* const FailureNames[] = {
    "LOS Failure",     "LOF Failure",     "LPR Failure",     "RFI Failure",
    "NCD Failure LP0", "NCD Failure LP1", "LCD Failure LP0", "LCD Failure LP1",
    "NCD Failure BC0", "NCD Failure BC1", "LCD Failure BC0", "LCD Failure BC1",
};
const int FailureCount = int(sizeof FailureNames / sizeof FailureNames[0]);

// Latency-path bits of the two latency words.
const int LatencyBits[] = {0, 1, 8, 9};
// Paired entry by entry with LatencyBits: bits 0 and 1 give the LP0 and LP1 lines, and bits 8 and
// 9 give the BC0 and BC1 lines. The last line carries an extra newline that closes the block.
const char* const LatencyLines[] = {
    "LATNECY-LP0\t\t%1\t\t\t%2\n",
    "LATNECY-LP1\t\t%1\t\t\t%2\n",
    "LATNECY-BC0\t\t%1\t\t\t%2\n",
    "LATNECY-BC1\t\t%1\t\t\t%2\n\n",
};
// The BC0 and BC1 bits of the latency words. A bearer's counters are printed when either direction
// has its bit set, e.g. down 0x0100 with up 0 prints PLAM B0 only.
const quint16 BearerBit[] = {1u << 8, 1u << 9};

const char* const NearEndNames[] = {"FECS_L", "ES_L", "SES_L", "LOSS_L", "UAS_L"};
const char* const FarEndNames[] = {"FECS_LFE", "ES_LFE", "SES_LFE", "LOSS_LFE", "UAS_LFE"};
// Each block holds five near-end counters followed by five far-end counters, each one a 16-bit
// word.
const int KindsPerEnd = 5;

// One vendor identifier in the record: its label with tabs, its byte offset, and the number of
// 16-bit words printed.
struct VendorField
{
    const char* label;
    int offset;
    int words;
};
const VendorField VendorFields[] = {
    {"vendorCPE_id\t\t\t", KDSL_STATUS::OffVendorCpeId, 4},
    {"vendorCPE_version\t\t", KDSL_STATUS::OffVendorCpeVersion, 8},
    {"vendorCPE_serialNum\t\t", KDSL_STATUS::OffVendorCpeSerialNum, 16},
    {"vendorCPE_G9941ID\t\t", KDSL_STATUS::OffVendorCpeG9941Id, 4},
    {"vendorCO_id\t\t\t", KDSL_STATUS::OffVendorCoId, 4},
    {"vendorCO_version\t\t", KDSL_STATUS::OffVendorCoVersion, 8},
    {"vendorCO_serialNum\t\t", KDSL_STATUS::OffVendorCoSerialNum, 16},
    {"vendorCO_G9941ID\t\t", KDSL_STATUS::OffVendorCoG9941Id, 4},
};

// A measured value in the general floating form: at most six significant
// digits, no trailing zeros (12.5, 3, 0.5, -1.5).
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// Byte offset of an errored-seconds block. Blocks are numbered by RunningTotals, Period15Minutes
// and Period24Hours and lie one after another, each ErroredSecondsBlockSize bytes long.
int blockOffset(int block)
{
    return KDSL_STATUS::OffErroredSeconds + block * KDSL_STATUS::ErroredSecondsBlockSize;
}

// A line with a downstream and an upstream column.
QString columns(const char* format, const QString& down, const QString& up)
{
    return text(format).arg(down, up);
}

void printBearer(const KDSL_STATUS& r, int bearer, const Printer& print)
{
    // Bearer 0 prints B0, and any other bearer prints B1.
    print(text(bearer == 0 ? "PLAM B0\n" : "PLAM B1\n"));
    print(columns("FEC\t\t\t%1\t\t\t%2\n", QString::number(r.fecDown(bearer)),
                  QString::number(r.fecUp(bearer))));
    print(columns("HEC\t\t\t%1\t\t\t%2\n", QString::number(r.hecDown(bearer)),
                  QString::number(r.hecUp(bearer))));
    print(columns("CRC\t\t\t%1\t\t\t%2\n", QString::number(r.crcDown(bearer)),
                  QString::number(r.crcUp(bearer))));
    print(text("\n"));
}

} // namespace

QString modemStateName(int state)
{
    // A value outside the table gives an empty text instead of reading past the end; modeName and
    // failureName behave the same way.
    return state >= 0 && state < ModemStateCount ? text(ModemStateNames[state]) : QString();
}

QString modeName(int bit)
{
    return bit >= 0 && bit < ModeCount ? text(ModeNames[bit]) : QString();
}

QString failureName(int bit)
{
    return bit >= 0 && bit < FailureCount ? text(FailureNames[bit]) : QString();
}

void printFailures(quint16 bits, const Printer& print)
{
    // From bit 0 upward, until no higher bit is set. Bits 12 to 15 have no
    // name and print nothing.
    for (int bit = 0; bit < 16 && (bits >> bit) != 0; ++bit) {
        // For example, bits 0x0005 prints LOS and then LPR, and the loop stops at bit 3 because no
        // higher bit is set.
        if ((bits & (1u << bit)) == 0)
            continue;
        const QString name = failureName(bit);
        if (!name.isEmpty())
            print(QStringLiteral("%1\n").arg(name));
    }
}

void printErroredSeconds(const KDSL_STATUS& record, int block, const Printer& print)
{
    const int offset = blockOffset(block);
    for (int k = 0; k < KindsPerEnd; ++k) {
        // Far-end counter k sits five words after its near-end partner: for k = 2 (SES) the near
        // value is at offset+4 and the far value at offset+14.
        const uint nearEnd = record.u16(offset + 2 * k);
        const uint farEnd = record.u16(offset + 2 * (k + KindsPerEnd));
        // The negative field width left-justifies the name in 15 characters, and the count is
        // right-justified in 10.
        print(QStringLiteral("%1%2\t").arg(text(NearEndNames[k]), -15).arg(nearEnd, 10));
        print(QStringLiteral("%1%2\t").arg(text(FarEndNames[k]), -15).arg(farEnd, 10));
        print(QStringLiteral("\n"));
    }
}

void printErroredSecondsDelta(KDSL_STATUS& record, int block, const Printer& print)
{
    const int totals = blockOffset(KDSL_STATUS::RunningTotals);
    const int offset = blockOffset(block);
    for (int i = 0; i < KDSL_STATUS::ErroredSecondsCounters; ++i) {
        // The cast back to 16 bits keeps the count right across a wrap: a total of 5 and a block
        // value of 65534 give 7.
        const quint16 delta = quint16(record.u16(totals + 2 * i) - record.u16(offset + 2 * i));
        // The difference is written into the record because printErroredSeconds reads from the
        // record; the caller's record keeps the differences afterwards.
        record.setU16(offset + 2 * i, delta);
    }
    printErroredSeconds(record, block, print);
}

int printLineStatus(KDSL_STATUS& r, const Printer& print)
{
    print(QString(62, QLatin1Char('-')) + QLatin1Char('\n'));
    print(QStringLiteral("LABEL : %1\n").arg(QString::fromLatin1(r.label())));

    print(QStringLiteral("AFE : "));
    // Each AFE byte is printed in hex, right-justified in two characters and padded with a space
    // rather than a zero, so 0x5 prints " 5".
    for (int i = 0; i < KDSL_STATUS::AfeSize; ++i)
        print(QStringLiteral("%1 ").arg(uint(r.afe(i)), 2, 16));
    print(QStringLiteral("\n"));

    print(QStringLiteral("BUILD DATE : "));
    // The placeholders are filled by number, so %3 takes the minute and %4 the hour, and the line
    // reads hour:minute. Day 3, month 7, hour 14 and minute 5 print "day/mon 3/7 hr:min 14:5".
    print(QStringLiteral("day/mon %1/%2 hr:min %4:%3\n")
              .arg(QString::number(r.buildDay()), QString::number(r.buildMonth()),
                   QString::number(r.buildMinute()), QString::number(r.buildHour())));

    print(QStringLiteral("#iteration %1\n").arg(uint(r.iterationCount())));
    print(QStringLiteral("#failures %1\n").arg(uint(r.failureCount())));

    // Without an active line monitor, only the header lines above are printed.
    if (r.lineMonitorActive() == 0) {
        print(QStringLiteral("monitor not active\n"));
        return 0;
    }

    const int state = r.modemState();
    // A state beyond the table prints no state line, but the report continues.
    if (state < ModemStateCount)
        print(QStringLiteral("modem state %1\n").arg(modemStateName(state)));
    if (r.failureFlag() != 0)
        print(QStringLiteral("failure : exit code %1\n").arg(uint(r.failureExitCode())));
    // Every state other than showtime ends the report after the state and failure lines.
    if (state != ShowTimeState)
        return 0;

    const quint16 mode = r.mode();
    for (int bit = 0; bit < ModeCount; ++bit) {
        // Each set mode bit gets its own line, so a word with several bits set prints several MODE
        // lines.
        if (mode & (1u << bit))
            print(QStringLiteral("MODE %1\n\n").arg(modeName(bit)));
    }

    print(QStringLiteral("L-PATH\t\t\tDS\t\t\tUS\n"));
    print(columns("FAST\t\t\t%1\t\t\t%2\n", QString::number(r.rateDownFast()),
                  QString::number(r.rateUpFast())));
    print(columns("INTL\t\t\t%1\t\t\t%2\n\n", QString::number(r.rateDownInterleaved()),
                  QString::number(r.rateUpInterleaved())));

    const quint16 down = r.latencyPathsDown();
    const quint16 up = r.latencyPathsUp();
    for (int i = 0; i < 4; ++i) {
        const int bit = LatencyBits[i];
        // Each direction prints 1 or 0 for the path's bit.
        print(columns(LatencyLines[i], QString::number((down >> bit) & 1),
                      QString::number((up >> bit) & 1)));
    }

    // Downstream SNR arrives in half units and every other value in tenths: a raw 25 down and a
    // raw 125 up both print 12.5.
    print(columns("SNR\t\t\t%1\t\t\t%2\n", general(r.snrDown() * 0.5), general(r.snrUp() / 10.0)));
    print(columns("ATT\t\t\t%1\t\t\t%2\n", general(r.attenuationDown() / 10.0),
                  general(r.attenuationUp() / 10.0)));
    print(columns("PWR\t\t\t%1\t\t\t%2\n\n", general(r.powerDown() / 10.0),
                  general(r.powerUp() / 10.0)));

    for (int bearer = 0; bearer < 2; ++bearer) {
        if ((down | up) & BearerBit[bearer])
            printBearer(r, bearer, print);
    }

    // A failure section appears only when its word is non-zero.
    if (const quint16 nearEnd = r.nearEndFailures()) {
        print(QStringLiteral("PLAM NE ... \n"));
        printFailures(nearEnd, print);
    }
    if (const quint16 farEnd = r.farEndFailures()) {
        print(QStringLiteral("PLAM FE ... \n"));
        printFailures(farEnd, print);
    }

    print(QStringLiteral("ERRORED SECONDS :\n"));
    // The running totals print as stored. The two period blocks print as differences from them,
    // which changes the record.
    printErroredSeconds(r, KDSL_STATUS::RunningTotals, print);
    print(QStringLiteral("ERRORED SECONDS 15 min:\n"));
    printErroredSecondsDelta(r, KDSL_STATUS::Period15Minutes, print);
    print(QStringLiteral("ERRORED SECONDS 24 hrs:\n"));
    printErroredSecondsDelta(r, KDSL_STATUS::Period24Hours, print);

    for (const VendorField& field : VendorFields) {
        print(text(field.label));
        for (int i = 0; i < field.words; ++i)
            print(QStringLiteral("%1 ").arg(uint(r.u16(field.offset + 2 * i)), 4, 16));
        print(QStringLiteral("\n"));
    }
    // Every path of the report returns 0.
    return 0;
}

} // namespace adslreport
