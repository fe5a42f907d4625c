/*
 * Keeps fault rules and a call log for the simulated functions. add parses a rule's key=value
 * match text once into pairs. check turns a live call's arguments into text the same way. The
 * first fitting rule either supplies an error code or lowers a transfer length limit, and a
 * once-rule is removed after its first hit. log stores each call compactly: a shared signature
 * holds the function, argument names and kinds, and text arguments are interned into a pool that
 * compactTexts shrinks to what the log still uses. callLog and count rebuild text from these
 * entries. All rule and log state is guarded by m_mutex. m_haveRules mirrors whether any rule
 * exists, so check can skip the lock.
 */
#include "platform/ravonlib/ravonfaults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts the whole string as decimal, or as hex with 0x and an optional minus. "0x1F" gives 31,
// "-0x10" gives -16 and "010" gives 10 (never octal). "12ab", a lone "0x" and out-of-range values
// fail.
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

// Numbers compare by value, so "16" equals "0x10". "-1" does not equal "0xffffffff" (-1 versus
// 4294967295). Anything else compares as ASCII text, ignoring case, with equal lengths required.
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

// Argument names follow the same rule, so "Port" matches "port".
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

// Splits whitespace-separated key=value tokens: port=2 name="a b" gives {port,2} and {name,a b}.
// Empty or blank text gives no pairs, which matches any call. out is cleared first, and on failure
// it keeps the pairs parsed so far.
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
        // eq >= space means the '=' belongs to a later token, as in "abc def=1", which refuses
        // "abc". eq == i refuses an empty key, as in "=1".
        if (eq == std::string::npos || eq >= space || eq == i) {
            if (message)
                *message = "match token '" + text.substr(i, space - i) + "' is not key=value";
            return false;
        }
        std::string key = text.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        // Inside quotes a backslash takes the next character literally. A value left open at the
        // end of the text is an error.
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
            // An unquoted value runs to the next whitespace and may contain '=': "a=b=c" gives key
            // a and value "b=c". "a=" gives an empty value.
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i])))
                value += text[i++];
        }
        out->emplace_back(key, value);
        // Checked after adding, so the 33rd pair is what fails.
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

// Only the prefix is checked, and at least one character must follow it: "USB_" alone is refused,
// while any "USB_x" is accepted.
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

// The text checks and match parsing happen before the lock. Returns the new rule's id, or 0 with
// *message set when the rule is refused. A negative shortLength makes an error rule; 0 or more
// makes a short-transfer rule.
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
    // Keeps the length within int32 range before check casts it to uint32.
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
    // Set under the lock after the push, so check's lock-free test sees the new rule.
    m_haveRules = true;
    return rule.id;
}

bool RavonFaults::remove(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->id == id) {
            m_rules.erase(it);
            m_haveRules = !m_rules.empty();
            return true;
        }
    }
    return false;
}

void RavonFaults::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
    m_haveRules = false;
}

// One line per rule, in check order, for example "3 CV740_ReadEndpoint ep=0x81 once short=0
// hits=0". The error code is printed only for rules that are not short rules.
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

// For each wanted pair, only the first argument with that name is compared. A name the call lacks
// fails the match. An empty want matches every call.
bool RavonFaults::matches(const Pairs& want, const Pairs& args)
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

// The first rule in insertion order whose function and match fit is applied. An error rule sets
// *error and returns true. A short rule only lowers *limit (512 with short=64 gives 64; 32 stays
// 32) and returns false so the call proceeds. A short rule is skipped when no limit is passed,
// which lets a later rule match.
bool RavonFaults::check(const char* function, const Args& args, std::int32_t* error, std::uint32_t* limit)
{
    // Most calls meet no rule at all: they take no lock and format nothing.
    if (!m_haveRules.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked again under the lock, because the unlocked flag may be stale.
    if (m_rules.empty())
        return false;
    Pairs given;
    given.reserve(args.size());
    for (const Arg& a : args)
        given.emplace_back(a.name, argText(a));
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->function != function || !matches(it->match, given))
            continue;
        if (it->shortLength >= 0) {
            if (!limit)
                continue;
            *limit = std::min<std::uint32_t>(*limit, std::uint32_t(it->shortLength));
            // After erase the function returns at once, so the erased iterator is not used again.
            ++it->hits;
            if (it->once)
                m_rules.erase(it);
            m_haveRules = !m_rules.empty();
            return false;
        }
        *error = it->error;
        ++it->hits;
        if (it->once)
            m_rules.erase(it);
        m_haveRules = !m_rules.empty();
        return true;
    }
    return false;
}

// Signed reads the low 32 bits as int32, so 0xFFFFFFFF gives "-1". Hex prints lowercase without
// padding, so 255 gives "0xff". Text is cut at MaxTextLength bytes, and a null pointer gives
// "(null)".
std::string RavonFaults::argText(const Arg& a)
{
    switch (a.kind) {
    case Arg::Signed:
        return std::to_string(std::int32_t(a.bits));
    case Arg::Unsigned:
        return std::to_string(a.bits);
    case Arg::Hex: {
        // "0x" plus 8 hex digits plus the NUL is 11 bytes, which fits.
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", unsigned(a.bits));
        return buf;
    }
    case Arg::Text:
        break;
    }
    if (!a.text)
        return "(null)";
    return std::string(a.text, strnlen(a.text, MaxTextLength));
}

// Text values are ids into m_texts. An id outside the pool yields an empty string.
std::string RavonFaults::valueText(const Signature& s, std::size_t i, std::uint32_t value) const
{
    if (s.kinds[i] == Arg::Text)
        return value < m_texts.size() ? m_texts[value] : std::string();
    Arg a;
    a.kind = s.kinds[i];
    a.bits = value;
    return argText(a);
}

// Rebuilds name and value text exactly as argText does for live calls, so count matches logged
// calls the same way check matches live ones.
RavonFaults::Pairs RavonFaults::entryPairs(const Entry& e) const
{
    const Signature& s = m_signatures[e.signature];
    Pairs pairs;
    pairs.reserve(s.argc);
    for (std::size_t i = 0; i < s.argc; ++i)
        pairs.emplace_back(s.names[i], valueText(s, i, e.values[i]));
    return pairs;
}

// Formats "function name=value ... -> result". A result logged above INT32_MAX prints unsigned
// (3000000000); anything else prints as int32, so a logged -1 prints "-1".
std::string RavonFaults::entryLine(const Entry& e) const
{
    const Signature& s = m_signatures[e.signature];
    std::string line = s.function;
    for (std::size_t i = 0; i < s.argc; ++i)
        line += " " + s.names[i] + "=" + quoted(valueText(s, i, e.values[i]));
    line += " -> ";
    line += e.unsignedResult ? std::to_string(e.result) : std::to_string(std::int32_t(e.result));
    return line;
}

// Reuses a signature with the same function, argument count, and name and kind at each position.
// Otherwise one is appended. At MaxSignatures it returns false, and log then drops the call.
bool RavonFaults::signatureOf(const char* function, const Args& args, std::uint16_t* index)
{
    const std::string_view name(function ? function : "");
    const auto found = m_signaturesByFunction.find(name);
    if (found != m_signaturesByFunction.end()) {
        for (std::uint16_t candidate : found->second) {
            const Signature& s = m_signatures[candidate];
            if (s.argc != args.size())
                continue;
            std::size_t i = 0;
            for (const Arg& a : args) {
                if (s.kinds[i] != a.kind || s.names[i] != a.name)
                    break;
                ++i;
            }
            if (i == s.argc) {
                *index = candidate;
                return true;
            }
        }
    }
    if (m_signatures.size() >= MaxSignatures)
        return false;
    Signature s;
    s.function = std::string(name);
    s.argc = args.size();
    std::size_t i = 0;
    for (const Arg& a : args) {
        s.names[i] = a.name;
        s.kinds[i] = a.kind;
        ++i;
    }
    *index = std::uint16_t(m_signatures.size());
    m_signatures.push_back(std::move(s));
    m_signaturesByFunction[std::string_view(m_signatures.back().function)].push_back(*index);
    return true;
}

// The same text always gets the same id. Texts are cut at MaxTextLength, and a null pointer is
// stored as "(null)". When the pool is full, compactTexts renumbers ids first, so the new id is
// taken after compaction.
std::uint32_t RavonFaults::intern(const char* text)
{
    const std::string_view value = text ? std::string_view(text, strnlen(text, MaxTextLength))
                                        : std::string_view("(null)");
    const auto found = m_textIds.find(value);
    if (found != m_textIds.end())
        return found->second;
    if (m_texts.size() >= m_textLimit)
        compactTexts();
    const std::uint32_t id = std::uint32_t(m_texts.size());
    m_texts.emplace_back(value);
    // The map's key views the string now stored in the deque. push_back on a deque leaves existing
    // elements in place, so earlier keys stay valid.
    m_textIds.emplace(std::string_view(m_texts.back()), id);
    return id;
}

// Keeps only the texts that log entries still refer to, numbered in order of first use along the
// log, and rewrites each entry's ids. If the log uses ids 7 then 3, they become 0 and 1.
void RavonFaults::compactTexts()
{
    const std::uint32_t none = 0xFFFFFFFFu;
    std::vector<std::uint32_t> moved(m_texts.size(), none);
    std::deque<std::string> texts;
    for (Entry& e : m_log) {
        const Signature& s = m_signatures[e.signature];
        for (std::size_t i = 0; i < s.argc; ++i) {
            if (s.kinds[i] != Arg::Text)
                continue;
            std::uint32_t& value = e.values[i];
            if (moved[value] == none) {
                moved[value] = std::uint32_t(texts.size());
                texts.push_back(std::move(m_texts[value]));
            }
            value = moved[value];
        }
    }
    // The old keys viewed strings that have just been moved out, so the map is rebuilt over the
    // new pool.
    m_textIds.clear();
    m_texts.swap(texts);
    for (std::uint32_t id = 0; id < m_texts.size(); ++id)
        m_textIds.emplace(std::string_view(m_texts[id]), id);
    // Room for as many new texts again as are kept, so compacting stays rare.
    m_textLimit = std::max(MinTextPool, 2 * m_texts.size());
}

// A result above INT32_MAX is flagged unsigned. Otherwise its low 32 bits are read back as int32,
// so -5 is stored as 0xFFFFFFFB and prints "-5".
void RavonFaults::log(const char* function, const Args& args, long long result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry e;
    if (!signatureOf(function, args, &e.signature))
        return;
    e.unsignedResult = result > 0x7FFFFFFFLL;
    e.result = std::uint32_t(result);
    std::size_t i = 0;
    for (const Arg& a : args)
        e.values[i++] = a.kind == Arg::Text ? intern(a.text) : a.bits;
    // At MaxLogEntries the oldest entry is dropped. Its texts stay in the pool until the next
    // compaction.
    if (m_log.size() >= MaxLogEntries)
        m_log.pop_front();
    m_log.push_back(e);
}

std::vector<std::string> RavonFaults::callLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_log.size());
    for (const Entry& e : m_log)
        out.push_back(entryLine(e));
    return out;
}

// The text pool is cleared with the log because only log entries refer to it. Signatures are kept.
void RavonFaults::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
    m_texts.clear();
    m_textIds.clear();
    m_textLimit = MinTextPool;
}

// Counts the logged calls of function whose arguments fit match, or returns -1 for bad match text.
// The match is parsed before taking the lock.
int RavonFaults::count(const std::string& function, const std::string& match, std::string* message) const
{
    Pairs want;
    if (!parseMatch(match, &want, message))
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Deciding once per signature whether it names the function makes each entry one lookup. An
    // empty match skips rebuilding the entry's pairs.
    std::vector<bool> named(m_signatures.size(), false);
    for (std::size_t i = 0; i < m_signatures.size(); ++i)
        named[i] = m_signatures[i].function == function;
    int n = 0;
    for (const Entry& e : m_log) {
        if (named[e.signature] && (want.empty() || matches(want, entryPairs(e))))
            ++n;
    }
    return n;
}
