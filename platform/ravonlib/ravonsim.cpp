/*
 * Plain functions over the shared RavonModel instance and RavonControl, for tests in the same
 * process. Most of them forward to a model method that returns a message and report success when
 * that message is empty. Loading, resetting and fault calls all act on that one instance, so every
 * call after a load or reset sees the new world. Text commands go through RavonControl::execute,
 * so command() and run() give what the control lines give.
 */
#include "platform/ravonlib/ravonsim.h"

#include "platform/ravonlib/ravoncontrol.h"
#include "platform/ravonlib/ravonfirmware.h"
#include "platform/ravonlib/ravonmodel.h"
#include "platform/ravonlib/ravontime.h"

namespace ravonsim {

std::vector<std::string> command(const std::string& line)
{
    return RavonControl::execute(line);
}

bool run(const std::string& line, std::string* reply)
{
    // Success is judged on the reply lines by RavonControl::succeeded, not by their count.
    std::vector<std::string> lines = RavonControl::execute(line);
    if (reply) {
        reply->clear();
        // Lines are joined without a trailing newline: {"a", "OK"} gives "a\nOK".
        for (std::size_t i = 0; i < lines.size(); ++i)
            *reply += (i ? "\n" : "") + lines[i];
    }
    return RavonControl::succeeded(lines);
}

void resetToDefaults()
{
    RavonModel::instance().load(RavonScenario::defaults());
}

void reset()
{
    RavonModel::instance().reload();
}

bool loadScenario(const std::string& path, std::string* error)
{
    // loadFile returns the reason for a failure, or an empty string once loaded.
    std::string e = RavonModel::instance().loadFile(path);
    if (error)
        *error = e;
    return e.empty();
}

bool loadScenarioText(const std::string& xml, std::string* error)
{
    RavonScenario s;
    std::string e;
    // The model is only replaced after a clean parse, so bad text leaves the current world as it
    // was.
    if (!RavonScenario::parse(xml, &s, &e)) {
        if (error)
            *error = e;
        return false;
    }
    RavonModel::instance().load(s);
    // Cleared on success so the caller never sees text left from an earlier call.
    if (error)
        error->clear();
    return true;
}

int modemCount()
{
    return RavonModel::instance().modemCount();
}

bool plug(int modem)
{
    return RavonModel::instance().plug(modem, true).empty();
}

bool unplug(int modem)
{
    return RavonModel::instance().plug(modem, false).empty();
}

bool lineUp(int modem)
{
    return RavonModel::instance().line(modem, "up").empty();
}

bool lineDown(int modem)
{
    return RavonModel::instance().line(modem, "down").empty();
}

bool lineRetrain(int modem)
{
    return RavonModel::instance().line(modem, "retrain").empty();
}

bool powerEvent(const std::string& what)
{
    // "event" is refused here and never reaches the model; every other word goes to power with 0.
    if (what == "event")
        return false;
    return RavonModel::instance().power(what, 0).empty();
}

bool setDriverState(int modem, int state)
{
    return RavonModel::instance().forceState(modem, state).empty();
}

bool setIsoBandwidth(int modem, int bytesPerFrame)
{
    return RavonModel::instance().isoBandwidth(modem, bytesPerFrame).empty();
}

bool interrupt(int modem, const std::vector<std::uint8_t>& record)
{
    // Only records of 1 to 64 bytes are passed on; others return false without touching the model.
    if (record.empty() || record.size() > 64)
        return false;
    return RavonModel::instance().interrupt(modem, record).empty();
}

bool trace(int modem, const std::string& text)
{
    return RavonModel::instance().modemTrace(modem, text).empty();
}

bool setTraffic(int modem, std::uint32_t downKbps, std::uint32_t upKbps)
{
    return RavonModel::instance().traffic(modem, downKbps, upKbps).empty();
}

int addFault(const std::string& function, const std::string& match, bool once, std::int32_t error)
{
    return RavonModel::instance().faults().add(function, match, once, error, nullptr);
}

void clearFaults()
{
    RavonModel::instance().faults().clear();
}

std::vector<std::string> callLog()
{
    return RavonModel::instance().faults().callLog();
}

void clearCallLog()
{
    RavonModel::instance().faults().clearLog();
}

int callCount(const std::string& function, const std::string& match)
{
    return RavonModel::instance().faults().count(function, match);
}

std::string modemInfo(int modem)
{
    return RavonModel::instance().modemLine(modem);
}

std::string modemField(int modem, const std::string& key)
{
    // Both the dump line and the key get a leading space, so a key matches only at the start of a
    // token. With "xrate=1 rate=8128" and key "rate", " rate=" skips "xrate=" and yields "8128" up
    // to the next space. A missing key and an empty value both give an empty string.
    const std::string line = " " + modemInfo(modem);
    const std::string want = " " + key + "=";
    std::size_t at = line.find(want);
    if (at == std::string::npos)
        return std::string();
    at += want.size();
    std::size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool guidFromText(const char* text, std::uint8_t out[16])
{
    return RavonModel::guidFromText(text, out);
}

std::vector<std::uint8_t> firmwareImage(int phase, int boardType, std::uint32_t payloadSize)
{
    return RavonFirmware::make(phase, boardType, payloadSize);
}

void setTimeScale(double factor)
{
    RavonTime::setScale(factor);
}

double timeScale()
{
    return RavonTime::scale();
}

} // namespace ravonsim
