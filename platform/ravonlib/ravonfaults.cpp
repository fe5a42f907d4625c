#include "platform/ravonlib/ravonfaults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool toNumber(const std::string& text, long long* out)
{
    if (text.empty())
        return false;
    const char* s = text.c_str();
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        base = 16;
    else if (text.size() > 3 && text[0] == '-' && text[1] == '0' && (text[2] == 'x' || text[2] == 'X'))
        base = 16;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, base);
    if (errno != 0 || !end || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool sameValue(const std::string& a, const std::string& b)
{
    long long x = 0;
    long long y = 0;
    if (toNumber(a, &x) && toNumber(b, &y))
        return x == y;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool sameName(const std::string& a, const std::string& b)
{
    return sameValue(a, b);
}

std::string quoted(const std::string& value)
{
    bool plain = !value.empty();
    for (char c : value) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || static_cast<unsigned char>(c) < 0x20)
            plain = false;
    }
    if (plain)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += '?';
        else
            out += c;
    }
    out += '"';
    return out;
}

} // namespace

bool RavonFaults::parseMatch(const std::string& text, std::vector<std::pair<std::string, std::string>>* out,
                             std::string* message)
{
    out->clear();
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= n)
            break;
        std::size_t eq = text.find('=', i);
        std::size_t space = i;
        while (space < n && !std::isspace(static_cast<unsigned char>(text[space])))
            ++space;
        if (eq == std::string::npos || eq >= space || eq == i) {
            if (message)
                *message = "match token '" + text.substr(i, space - i) + "' is not key=value";
            return false;
        }
        std::string key = text.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < n && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = text[i++];
                if (c == '\\' && i < n) {
                    value += text[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) {
                if (message)
                    *message = "unterminated quote in match";
                return false;
            }
        } else {
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i])))
                value += text[i++];
        }
        out->emplace_back(key, value);
        if (out->size() > 32) {
            if (message)
                *message = "too many match tokens";
            return false;
        }
    }
    return true;
}

bool RavonFaults::transfers(const std::string& function)
{
    return function == "CV740_UsbControl" || function == "CV740_ReadEndpoint" || function == "CV740_WriteEndpoint";
}

bool RavonFaults::knownFunction(const std::string& function)
{
    static const char* const families[] = { "DMDEV_", "DMDC_", "DMINT_", "DMMSG_", "USB_",
                                            "CV740_", "CVBUS_", "CVETH_", "CVPPPOE_" };
    for (const char* family : families) {
        const std::size_t length = std::strlen(family);
        if (function.size() > length && function.compare(0, length, family) == 0)
            return true;
    }
    return false;
}

int RavonFaults::add(const std::string& function, const std::string& match, bool once, std::int32_t error,
                     std::string* message, std::int64_t shortLength)
{
    Rule rule;
    if (function.empty()) {
        if (message)
            *message = "no function named";
        return 0;
    }
    if (!knownFunction(function)) {
        if (message)
            *message = "unknown function " + function;
        return 0;
    }
    if (shortLength >= 0 && !transfers(function)) {
        if (message)
            *message = "short= applies to CV740_UsbControl, CV740_ReadEndpoint and CV740_WriteEndpoint only";
        return 0;
    }
    if (shortLength > 0x7FFFFFFF) {
        if (message)
            *message = "short length out of range";
        return 0;
    }
    if (!parseMatch(match, &rule.match, message))
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rules.size() >= MaxRules) {
        if (message)
            *message = "too many fault rules";
        return 0;
    }
    rule.id = m_nextId++;
    rule.function = function;
    rule.once = once;
    rule.error = error;
    rule.shortLength = shortLength < 0 ? -1 : shortLength;
    m_rules.push_back(rule);
    return rule.id;
}

bool RavonFaults::remove(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->id == id) {
            m_rules.erase(it);
            return true;
        }
    }
    return false;
}

void RavonFaults::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

std::vector<std::string> RavonFaults::rules() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const Rule& r : m_rules) {
        std::string line = std::to_string(r.id) + " " + r.function;
        for (const auto& m : r.match)
            line += " " + m.first + "=" + quoted(m.second);
        line += r.once ? " once" : " always";
        if (r.shortLength >= 0)
            line += " short=" + std::to_string(r.shortLength);
        else
            line += " error=" + std::to_string(r.error);
        line += " hits=" + std::to_string(r.hits);
        out.push_back(line);
    }
    return out;
}

bool RavonFaults::matches(const std::vector<std::pair<std::string, std::string>>& want,
                          const std::vector<std::pair<std::string, std::string>>& args)
{
    for (const auto& w : want) {
        bool found = false;
        for (const auto& a : args) {
            if (sameName(w.first, a.first)) {
                found = sameValue(w.second, a.second);
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool RavonFaults::check(const char* function, const Args& args, std::int32_t* error, std::uint32_t* limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rules.empty())
        return false;
    std::vector<std::pair<std::string, std::string>> given;
    given.reserve(args.size());
    for (const auto& a : args)
        given.emplace_back(a.first, a.second);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->function != function || !matches(it->match, given))
            continue;
        if (it->shortLength >= 0) {
            if (!limit)
                continue;
            *limit = std::min<std::uint32_t>(*limit, std::uint32_t(it->shortLength));
            ++it->hits;
            if (it->once)
                m_rules.erase(it);
            return false;
        }
        *error = it->error;
        ++it->hits;
        if (it->once)
            m_rules.erase(it);
        return true;
    }
    return false;
}

std::string RavonFaults::format(const char* function, const Args& args, long long result)
{
    std::string line = function;
    for (const auto& a : args)
        line += std::string(" ") + a.first + "=" + quoted(a.second);
    line += " -> " + std::to_string(result);
    return line;
}

void RavonFaults::log(const char* function, const Args& args, long long result)
{
    Entry e;
    e.function = function;
    e.args.reserve(args.size());
    for (const auto& a : args)
        e.args.emplace_back(a.first, a.second);
    e.result = result;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_log.size() >= MaxLogEntries)
        m_log.pop_front();
    m_log.push_back(std::move(e));
}

std::vector<std::string> RavonFaults::callLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_log.size());
    for (const Entry& e : m_log) {
        std::string line = e.function;
        for (const auto& a : e.args)
            line += " " + a.first + "=" + quoted(a.second);
        line += " -> " + std::to_string(e.result);
        out.push_back(line);
    }
    return out;
}

void RavonFaults::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

int RavonFaults::count(const std::string& function, const std::string& match, std::string* message) const
{
    std::vector<std::pair<std::string, std::string>> want;
    if (!parseMatch(match, &want, message))
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Entry& e : m_log) {
        if (e.function == function && matches(want, e.args))
            ++n;
    }
    return n;
}
