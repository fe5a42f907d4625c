#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Fault rules and the call log of the driver library's entry points.
// A rule names a function, optional key=value tokens that the call's
// arguments must match (numbers compare by value, "0x12" equals "18"; texts
// compare without case), once or always, and the error the call returns.
// A short rule (shortLength >= 0) fails nothing: the transfer call it matches
// runs but moves at most that many bytes, as a transfer that ends early.
class RavonFaults
{
public:
    using Args = std::vector<std::pair<const char*, std::string>>;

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

    void log(const char* function, const Args& args, long long result);
    std::vector<std::string> callLog() const;
    void clearLog();
    // Number of logged calls of a function whose arguments match the tokens.
    int count(const std::string& function, const std::string& match, std::string* message = nullptr) const;

    // Splits "key=value key2=\"a b\"" into pairs; false on a token without '='.
    static bool parseMatch(const std::string& text, std::vector<std::pair<std::string, std::string>>* out,
                           std::string* message);
    static std::string format(const char* function, const Args& args, long long result);

private:
    struct Entry {
        std::string function;
        std::vector<std::pair<std::string, std::string>> args;
        long long result = 0;
    };

    static bool matches(const std::vector<std::pair<std::string, std::string>>& want,
                        const std::vector<std::pair<std::string, std::string>>& args);

    mutable std::mutex m_mutex;
    std::vector<Rule> m_rules;
    int m_nextId = 1;
    std::deque<Entry> m_log;
};
