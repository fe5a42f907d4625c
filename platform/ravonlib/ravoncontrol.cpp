/*
 * Parses one line of a text control protocol, runs it against the RavonModel from
 * RavonModel::instance(), and answers with reply lines whose last line starts with OK or ERR.
 * execute checks the length and control characters, splits the line into words and takes an
 * optional @N modem prefix. It then dispatches on the first word and range-checks every number
 * before handing it to a model or RavonFaults method. Model methods return an error text, which
 * result turns into OK when empty. Listing commands return their data lines followed by OK. When
 * fromTimeline is set, reset and scenario are refused.
 */
#include "platform/ravonlib/ravoncontrol.h"

#include "platform/ravonlib/ravonmodel.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// Sent as the help reply, followed by a single OK line.
const char* const kHelp[] = {
    "[@N] plug | unplug | enable | disable",
    "[@N] line up | down | retrain",
    "[@N] line rates <down-kbit/s> <up-kbit/s>",
    "[@N] line training <ms>",
    "power query | suspend | suspend-failed | resume | event <code>",
    "[@N] state <0..10>",
    "[@N] iso <bytes per frame>",
    "[@N] irq <hex bytes>",
    "[@N] trace <text>",
    "[@N] traffic <down-kbit/s> <up-kbit/s>",
    "[@N] usberrors <rx> <tx>",
    "[@N] halt <endpoint address>",
    "[@N] ioerror <endpoint address> <code>",
    "[@N] adapter <name> start | stop",
    "fault add <function> [key=value ...] [once | always] [error=<code> | short=<bytes>]",
    "fault list | fault clear [<id>]",
    "log | log clear | log count <function> [key=value ...]",
    "dump | status | reset | scenario <path> | help",
};

// Splits on whitespace. A double quote toggles quoting, so spaces inside quotes stay in the word,
// and the quote characters remain in it: trace "a b" gives trace and "a b" with its quotes. An
// unmatched quote runs to the end of the line.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string t;
        bool quoted = false;
        while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
            if (line[i] == '"')
                quoted = !quoted;
            t += line[i++];
        }
        out.push_back(t);
    }
    return out;
}

// Parses a whole word as decimal, or as hex after 0x, within low..high inclusive. Trailing
// characters, overflow (seen through errno) and a bare "0x" fail. For example, "0x1F" gives 31 and
// "12ms" fails.
bool number(const std::string& text, long long low, long long high, long long* out)
{
    if (text.empty())
        return false;
    int base = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, base);
    if (errno != 0 || !end || *end != '\0' || v < low || v > high)
        return false;
    *out = v;
    return true;
}

std::vector<std::string> ok(const std::string& text = std::string())
{
    return {text.empty() ? "OK" : "OK " + text};
}

// A reply of data lines, then OK.
std::vector<std::string> okAfter(std::vector<std::string> lines)
{
    lines.push_back("OK");
    return lines;
}

std::vector<std::string> err(const std::string& text)
{
    return {"ERR " + text};
}

// Model calls return an error text; an empty text means success and becomes a plain OK.
std::vector<std::string> result(const std::string& error)
{
    return error.empty() ? ok() : err(error);
}

// The text after the first n words of the line.
std::string restAfter(const std::string& line, int words)
{
    std::size_t i = 0;
    for (int w = 0; w < words; ++w) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
    }
    // One separator after the last skipped word is dropped and the rest is kept raw. So "@2 trace
    // hello  world" with words 2 gives "hello  world", double space included.
    if (i < line.size())
        ++i;
    return line.substr(std::min(i, line.size()));
}

} // namespace

bool RavonControl::succeeded(const std::vector<std::string>& reply)
{
    // A reply succeeds when its last line starts with OK, which also covers replies of data lines
    // followed by OK.
    return !reply.empty() && reply.back().compare(0, 2, "OK") == 0;
}

std::vector<std::string> RavonControl::execute(const std::string& input, bool fromTimeline)
{
    // The length is checked on the raw input, before any line end is stripped.
    if (input.size() > MaxLine)
        return err("line too long");
    std::string line = input;
    // Trailing CR and LF are removed first so a line read with its line end passes the
    // control-character check below, which still allows tabs.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return err("control characters in the line");
    }
    std::vector<std::string> t = tokens(line);
    if (t.empty())
        return err("empty command");
    int modem = 1;
    int skip = 0;
    // A word "@N" with N from 1 to 64 picks the modem, and the default is 1. A lone "@" is not a
    // prefix and ends as an unknown command. skip counts the prefix because restAfter works on the
    // line that still holds it.
    if (t[0].size() > 1 && t[0][0] == '@') {
        long long m = 0;
        if (!number(t[0].substr(1), 1, 64, &m))
            return err("bad modem number " + t[0]);
        modem = int(m);
        t.erase(t.begin());
        skip = 1;
        if (t.empty())
            return err("no command after the modem number");
    }
    RavonModel& model = RavonModel::instance();
    const std::string& cmd = t[0];
    const std::size_t n = t.size();
    // Scratch values for the numbers parsed below.
    long long a = 0, b = 0;

    if (cmd == "help")
        return okAfter(std::vector<std::string>(std::begin(kHelp), std::end(kHelp)));
    if (cmd == "status") {
        std::string e = model.scenarioError();
        // scenario-error appears only when the model reports one.
        return ok("modems=" + std::to_string(model.modemCount()) + (e.empty() ? "" : " scenario-error=\"" + e + "\""));
    }
    // Most commands also need an exact word count. A wrong count falls through to the command's
    // usage text or to the unknown-command error.
    if ((cmd == "plug" || cmd == "unplug") && n == 1)
        return result(model.plug(modem, cmd == "plug"));
    if ((cmd == "enable" || cmd == "disable") && n == 1)
        return result(model.nodeEnable(modem, cmd == "enable"));
    if (cmd == "line") {
        // With one argument, the word after line goes to the model unchecked.
        if (n == 2)
            return result(model.line(modem, t[1]));
        if (n == 4 && t[1] == "rates" && number(t[2], 0, 65535, &a) && number(t[3], 0, 65535, &b))
            return result(model.lineRates(modem, std::uint32_t(a), std::uint32_t(b)));
        if (n == 3 && t[1] == "training" && number(t[2], 0, 3600000, &a))
            return result(model.lineTraining(modem, int(a)));
        return err("usage: [@N] line up|down|retrain | line rates <down> <up> | line training <ms>");
    }
    if (cmd == "power") {
        // power ignores the modem prefix. Event codes from 1 to 255 take the separate path.
        if (n == 2 && t[1] != "event")
            return result(model.power(t[1], 0));
        if (n == 3 && t[1] == "event" && number(t[2], 1, 255, &a))
            return result(model.power("event", int(a)));
        return err("usage: power query|suspend|suspend-failed|resume|event <code>");
    }
    if (cmd == "state") {
        if (n == 2 && number(t[1], 0, 10, &a))
            return result(model.forceState(modem, int(a)));
        return err("usage: [@N] state <0..10>");
    }
    if (cmd == "iso") {
        if (n == 2 && number(t[1], 0, 1024, &a))
            return result(model.isoBandwidth(modem, int(a)));
        return err("usage: [@N] iso <0..1024>");
    }
    if (cmd == "irq") {
        std::string hex;
        // All remaining words are joined, so "irq 0a FF" and "irq 0aFF" both give the bytes 0x0A
        // and 0xFF. At most 128 hex digits, or 64 bytes, are accepted.
        for (std::size_t i = 1; i < n; ++i)
            hex += t[i];
        if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 128)
            return err("usage: [@N] irq <1 to 64 hex bytes>");
        std::vector<std::uint8_t> bytes;
        // Each pair of hex digits becomes one byte, in order.
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            long long v = 0;
            if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))
                || !number("0x" + hex.substr(i, 2), 0, 255, &v))
                return err("irq bytes must be hexadecimal");
            bytes.push_back(std::uint8_t(v));
        }
        return result(model.interrupt(modem, bytes));
    }
    if (cmd == "trace") {
        // The text is taken raw from the line, not from the tokens, so its spacing and quotes are
        // kept.
        std::string text = restAfter(line, 1 + skip);
        if (text.empty())
            return err("usage: [@N] trace <text>");
        return result(model.modemTrace(modem, text));
    }
    if (cmd == "traffic") {
        if (n == 3 && number(t[1], 0, 65535, &a) && number(t[2], 0, 65535, &b))
            return result(model.traffic(modem, std::uint32_t(a), std::uint32_t(b)));
        return err("usage: [@N] traffic <down> <up>");
    }
    if (cmd == "usberrors") {
        // Counts are limited to non-negative 32-bit signed values, while ioerror's code below
        // takes the full signed range.
        if (n == 3 && number(t[1], 0, 2147483647LL, &a) && number(t[2], 0, 2147483647LL, &b))
            return result(model.setUsbErrors(modem, std::int32_t(a), std::int32_t(b)));
        return err("usage: [@N] usberrors <rx> <tx>");
    }
    if (cmd == "halt") {
        if (n == 2 && number(t[1], 0, 255, &a))
            return result(model.halt(modem, std::uint32_t(a)));
        return err("usage: [@N] halt <endpoint address>");
    }
    if (cmd == "ioerror") {
        if (n == 3 && number(t[1], 0, 255, &a) && number(t[2], -2147483648LL, 2147483647LL, &b))
            return result(model.ioError(modem, std::uint32_t(a), std::int32_t(b)));
        return err("usage: [@N] ioerror <endpoint address> <code>");
    }
    if (cmd == "adapter") {
        if (n == 3 && (t[2] == "start" || t[2] == "stop"))
            return result(model.adapterDriver(modem, t[1], t[2] == "start"));
        return err("usage: [@N] adapter <name> start|stop");
    }
    if (cmd == "fault") {
        RavonFaults& faults = model.faults();
        if (n >= 3 && t[1] == "add") {
            // Defaults are once, error code 31, and short length -1 when no short= is given.
            bool once = true;
            long long code = 31;
            long long shortLength = -1;
            std::string match;
            // Options follow the function name in any order, and a repeated option keeps its last
            // value. Every other word joins the match text, separated by single spaces.
            for (std::size_t i = 3; i < n; ++i) {
                if (t[i] == "once")
                    once = true;
                else if (t[i] == "always")
                    once = false;
                else if (t[i].compare(0, 6, "error=") == 0) {
                    if (!number(t[i].substr(6), -2147483648LL, 2147483647LL, &code))
                        return err("bad error code " + t[i].substr(6));
                } else if (t[i].compare(0, 6, "short=") == 0) {
                    if (!number(t[i].substr(6), 0, 2147483647LL, &shortLength))
                        return err("bad short length " + t[i].substr(6));
                } else
                    match += (match.empty() ? "" : " ") + t[i];
            }
            std::string message;
            int id = faults.add(t[2], match, once, std::int32_t(code), &message, shortLength);
            // An id of 0 means the rule was refused, with the reason in message.
            if (id == 0)
                return err(message);
            return ok(std::to_string(id));
        }
        if (n == 2 && t[1] == "list")
            return okAfter(faults.rules());
        if (n == 2 && t[1] == "clear") {
            faults.clear();
            return ok();
        }
        // Clearing by id accepts 1 up to the largest signed 32-bit value.
        if (n == 3 && t[1] == "clear" && number(t[2], 1, 2147483647LL, &a))
            return faults.remove(int(a)) ? ok() : err("no fault rule " + t[2]);
        return err("usage: fault add <function> [key=value ...] [once|always] [error=<code>|short=<bytes>] | "
                   "fault list | fault clear [<id>]");
    }
    if (cmd == "log") {
        RavonFaults& faults = model.faults();
        if (n == 1)
            return okAfter(faults.callLog());
        if (n == 2 && t[1] == "clear") {
            faults.clearLog();
            return ok();
        }
        // The words after the function name form the match text as in fault add. A negative count
        // is an error, with the reason in message.
        if (n >= 3 && t[1] == "count") {
            std::string match;
            for (std::size_t i = 3; i < n; ++i)
                match += (match.empty() ? "" : " ") + t[i];
            std::string message;
            int count = faults.count(t[2], match, &message);
            if (count < 0)
                return err(message);
            return ok(std::to_string(count));
        }
        return err("usage: log | log clear | log count <function> [key=value ...]");
    }
    if (cmd == "dump" && n == 1)
        return okAfter(model.dump());
    if (cmd == "reset" && n == 1) {
        // reset and scenario are both refused when the line comes from a timeline.
        if (fromTimeline)
            return err("reset is not allowed in a timeline");
        model.reload(true);
        return ok();
    }
    if (cmd == "scenario" && n >= 2) {
        if (fromTimeline)
            return err("scenario is not allowed in a timeline");
        // The path is the raw rest of the line, so a path containing spaces is kept whole.
        return result(model.loadFile(restAfter(line, 1 + skip), true));
    }
    // Also reached by known commands with the wrong word count, such as plug with an argument.
    return err("unknown command '" + cmd + "' (try help)");
}
