#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Fault rules and the call log of the driver library's entry points.
// A rule names a function, optional key=value tokens that the call's
// arguments must match (numbers compare by value, "0x12" equals "18"; texts
// compare without case), once or always, and the error the call returns.
// A short rule (shortLength >= 0) fails nothing: the transfer call it matches
// runs but moves at most that many bytes, as a transfer that ends early.
//
// The log keeps each call compactly (the call's shape, its arguments as
// numbers, texts as references into a shared pool, the result) and makes the
// text lines only when it is read, so a call costs no formatting.
class RavonFaults
{
public:
    // One argument of a call, as the entry point passes it; it becomes text
    // only when a rule is matched against it or the log is read. The name
    // and a text need to live only for the call.
    struct Arg {
        enum Kind : std::uint8_t { Signed, Unsigned, Hex, Text };
        const char* name = "";
        Kind kind = Signed;
        std::uint32_t bits = 0;        // Signed, Unsigned, Hex
        const char* text = nullptr;    // Text: shown as "(null)" when null

        static Arg number(const char* name, std::int32_t value)
        {
            return {name, Signed, std::uint32_t(value), nullptr};
        }
        static Arg number(const char* name, std::uint32_t value) { return {name, Unsigned, value, nullptr}; }
        static Arg hex(const char* name, std::uint32_t value) { return {name, Hex, value, nullptr}; }
        static Arg string(const char* name, const char* value) { return {name, Text, 0, value}; }
    };

    // The arguments of one call, at most MaxArgs of them.
    class Args
    {
    public:
        static constexpr std::size_t MaxArgs = 6;
        Args() = default;
        Args(std::initializer_list<Arg> list)
        {
            for (const Arg& a : list)
                add(a);
        }
        void add(const Arg& a)
        {
            if (m_size < MaxArgs)
                m_items[m_size++] = a;
        }
        std::size_t size() const { return m_size; }
        const Arg* begin() const { return m_items; }
        const Arg* end() const { return m_items + m_size; }

    private:
        Arg m_items[MaxArgs];
        std::size_t m_size = 0;
    };

    // A text argument is cut to this many bytes.
    static constexpr std::size_t MaxTextLength = 300;

    // No cap on the bytes a transfer moves.
    static constexpr std::uint32_t NoLimit = 0xFFFFFFFFu;

    struct Rule {
        int id = 0;
        std::string function;
        std::vector<std::pair<std::string, std::string>> match;
        bool once = true;
        std::int32_t error = 31;
        std::int64_t shortLength = -1;  // >= 0: a short rule
        int hits = 0;
    };

    static constexpr std::size_t MaxRules = 256;
    static constexpr std::size_t MaxLogEntries = 20000;

    // Adds a rule; returns its id (> 0), or 0 with a message for a bad match
    // text, or a short rule for a function that moves no data.
    int add(const std::string& function, const std::string& match, bool once, std::int32_t error,
            std::string* message, std::int64_t shortLength = -1);
    bool remove(int id);
    void clear();
    std::vector<std::string> rules() const;

    // True when a rule fires for this call; *error is the rule's error. A
    // once rule is removed when it fires. A short rule fires only for a call
    // that passes limit: it lowers *limit and the call runs (false).
    bool check(const char* function, const Args& args, std::int32_t* error, std::uint32_t* limit = nullptr);
    // The entry points that move data and so take short rules.
    // Whether the name belongs to one of the library's function families; a
    // misspelt family would make a rule that never fires.
    static bool knownFunction(const std::string& function);
    static bool transfers(const std::string& function);

    // Logs one call; the result is a 32-bit value, signed or unsigned (a
    // handle).
    void log(const char* function, const Args& args, long long result);
    // One line per call, oldest first: "FUNCTION key=value ... -> result".
    std::vector<std::string> callLog() const;
    void clearLog();
    // Number of logged calls of a function whose arguments match the tokens.
    int count(const std::string& function, const std::string& match, std::string* message = nullptr) const;

    // Splits "key=value key2=\"a b\"" into pairs; false on a token without '='.
    static bool parseMatch(const std::string& text, std::vector<std::pair<std::string, std::string>>* out,
                           std::string* message);

private:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // The shape of a call: its function and its arguments' names and kinds.
    struct Signature {
        std::string function;
        std::size_t argc = 0;
        std::string names[Args::MaxArgs];
        Arg::Kind kinds[Args::MaxArgs] = {};
    };

    // One logged call: its shape, the arguments (a text as its index in the
    // text pool) and the result.
    struct Entry {
        std::uint16_t signature = 0;
        bool unsignedResult = false;
        std::uint32_t result = 0;
        std::uint32_t values[Args::MaxArgs] = {};
    };

    static constexpr std::size_t MaxSignatures = 0xFFFF;
    static constexpr std::size_t MinTextPool = 4096;

    static bool matches(const Pairs& want, const Pairs& args);
    static std::string argText(const Arg& a);
    std::string valueText(const Signature& s, std::size_t i, std::uint32_t value) const;
    Pairs entryPairs(const Entry& e) const;
    std::string entryLine(const Entry& e) const;
    // Under the lock: the index of the call's shape, added when new; false
    // when the table is full.
    bool signatureOf(const char* function, const Args& args, std::uint16_t* index);
    // Under the lock: the pool index of a text (cut to MaxTextLength).
    std::uint32_t intern(const char* text);
    // Under the lock: keeps only the texts the log still refers to.
    void compactTexts();

    mutable std::mutex m_mutex;
    std::vector<Rule> m_rules;
    std::atomic<bool> m_haveRules{false};
    int m_nextId = 1;
    std::deque<Entry> m_log;
    std::deque<Signature> m_signatures;
    std::unordered_map<std::string_view, std::vector<std::uint16_t>> m_signaturesByFunction;
    std::deque<std::string> m_texts;
    std::unordered_map<std::string_view, std::uint32_t> m_textIds;
    std::size_t m_textLimit = MinTextPool;
};
