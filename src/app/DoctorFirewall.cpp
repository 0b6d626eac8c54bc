// Reading the firewall's rules for the doctor: does the input hook drop
// what no rule accepts, and does some rule accept the appliances' answers?
// A reading of the rules' text, never proof: conditions on addresses,
// interfaces or connection state are not weighed.
#include <sstream>

#include "app/Doctor.h"

namespace ostrel::app {

namespace {

// Turns the text that nft and iptables-save print into a FirewallView: whether the input hook
// drops what no rule accepts, and which rule, if any, accepts UDP from the management port or to
// the source port. Both readers walk the text a line at a time. Words splits each line on blanks
// and keeps set braces and commas as words of their own, which the brace counting and the
// port-list scanning rely on. NftablesView keeps a stack of open blocks to know when a line sits
// in a chain, and judges each chain when its closing brace pops it. IptablesView judges the filter
// table when the next table starts, at COMMIT or at the end of the text. Both keep only the first
// dropping chain and the first accepting rule they meet.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        // Set braces and commas stand apart from the values they hold.
        if (c == '{' || c == '}' || c == ',') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
            words.emplace_back(1, c);
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// Strips blanks at both ends; a line of nothing but blanks becomes empty, so the readers skip it
// like an empty line.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Only plain digits, at most five of them, so std::stol cannot throw or overflow; a value above
// 65535 is still accepted and simply never equals or brackets a 16-bit port.
bool ParseNumber(const std::string& text, long& value) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stol(text);
    return true;
}

// "20010", "20000-20020" (nft) or "20000:20020" (iptables) holds `port`.
bool PortItemHolds(const std::string& item, uint16_t port) {
    // Either separator splits a range: for "20000-20020" and port 20010, low is 20000 and high
    // 20020, so it holds. A bad half, such as "a-5" or a lone ",", makes the whole item fail.
    const auto dash = item.find_first_of("-:");
    long low = 0;
    long high = 0;
    if (dash == std::string::npos) {
        return ParseNumber(item, low) && low == port;
    }
    return ParseNumber(item.substr(0, dash), low) && ParseNumber(item.substr(dash + 1), high) &&
           low <= port && port <= high;
}

// The values after a port match in nft: one item or a { set }; from
// `words[at]`.
bool NftValueHolds(const std::vector<std::string>& words, size_t at, uint16_t port) {
    // A negated match ("!=") never counts as accepting. In "{ 53 , 20010 }" each item between the
    // braces is tried, and the commas simply fail PortItemHolds.
    if (at >= words.size() || words[at] == "!=") {
        return false;
    }
    if (words[at] != "{") {
        return PortItemHolds(words[at], port);
    }
    for (size_t i = at + 1; i < words.size() && words[i] != "}"; ++i) {
        if (PortItemHolds(words[i], port)) {
            return true;
        }
    }
    return false;
}

// An nft rule accepting UDP from `managementPort` or to `sourcePort`.
bool NftRuleAccepts(const std::vector<std::string>& words, uint16_t managementPort,
                    uint16_t sourcePort) {
    // The verdict may sit anywhere on the line. Only a sport or dport right after "udp" or "th" is
    // weighed, so "udp sport 20010 accept" matches. A dport is weighed only when sourcePort is not
    // 0.
    bool accepts = false;
    bool matches = false;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "accept") {
            accepts = true;
        }
        if (i == 0 || (words[i - 1] != "udp" && words[i - 1] != "th")) {
            continue;
        }
        if (words[i] == "sport" && NftValueHolds(words, i + 1, managementPort)) {
            matches = true;
        }
        if (words[i] == "dport" && sourcePort != 0 && NftValueHolds(words, i + 1, sourcePort)) {
            matches = true;
        }
    }
    return accepts && matches;
}

// A rule that drops or rejects whatever reaches it: nothing but counters,
// a log or a comment before its verdict.
bool NftRuleEndsAll(const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "drop" || word == "reject") {
            return true;
        }
        if (word == "counter" || word == "log") {
            continue;
        }
        if ((word == "packets" || word == "bytes" || word == "prefix" || word == "level") &&
            i + 1 < words.size()) {
            ++i;
            continue;
        }
        return false;
    }
    return false;
}

// Other stands for any block that is neither a table nor a chain directly inside a table, such as
// sets, maps or flowtables, so their lines are never read as rules.
enum class Block { Table, Chain, Other };

}  // namespace

// The rules in any chain can supply AcceptsAnswers, but only base chains whose "type" line names
// hook input can set InputDrops.
FirewallView NftablesView(const std::string& ruleset, uint16_t managementPort,
                          uint16_t sourcePort) {
    FirewallView view;
    std::istringstream lines(ruleset);
    std::vector<Block> blocks;
    std::string table;
    std::string chain;
    bool inputHook = false;
    std::string policy;
    std::string lastRule;
    // Runs as a chain's block is popped. Policy drop wins over the last rule, and only the first
    // dropping chain is recorded. It then resets the per-chain state so the next chain starts
    // clean.
    auto endChain = [&] {
        if (inputHook && view.DropsWhere.empty()) {
            const std::string where = "chain " + chain + " of table " + table;
            if (policy == "drop") {
                view.InputDrops = true;
                view.DropsWhere = where + " (policy drop)";
            } else if (!lastRule.empty() && NftRuleEndsAll(Words(lastRule))) {
                view.InputDrops = true;
                view.DropsWhere = where + " (last rule: " + lastRule + ")";
            }
        }
        inputHook = false;
        policy.clear();
        lastRule.clear();
    };
    // For "table inet filter {", the table is named "inet filter". Inside it, "chain input {"
    // opens a chain, and "type filter hook input priority filter; policy drop;" marks the hook and
    // policy. The closing "}" judges the chain.
    for (std::string line; std::getline(lines, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> words = Words(line);
        // A line such as "udp dport { 53, 123 } accept" opens and closes as many braces as it
        // holds, so it leaves the block stack alone and is read as a rule.
        int opens = 0;
        int closes = 0;
        for (const auto& word : words) {
            opens += word == "{" ? 1 : 0;
            closes += word == "}" ? 1 : 0;
        }
        // Taken before any push or pop, so a line that opens or closes a block is never itself
        // read as a rule.
        const bool inChain = !blocks.empty() && blocks.back() == Block::Chain;
        if (opens > closes) {
            Block kind = Block::Other;
            if (words.size() >= 2 && words[0] == "table") {
                kind = Block::Table;
                table.clear();
                // The table's family and name are joined up to the brace.
                for (size_t i = 1; i < words.size() && words[i] != "{"; ++i) {
                    table += (table.empty() ? "" : " ") + words[i];
                }
            } else if (words.size() >= 2 && words[0] == "chain" && !blocks.empty() &&
                       blocks.back() == Block::Table) {
                kind = Block::Chain;
                chain = words[1];
                inputHook = false;
                policy.clear();
                lastRule.clear();
            }
            blocks.push_back(kind);
            // A line that opens two blocks, such as a chain with its brace and a nested one,
            // pushes Other for each extra brace, so the closing lines pop back to the right level.
            for (int extra = opens - closes - 1; extra > 0; --extra) {
                blocks.push_back(Block::Other);
            }
            continue;
        }
        // Each closing brace that pops a chain ends it, so several blocks closed on one line are
        // each judged.
        if (closes > opens) {
            for (int count = closes - opens; count > 0 && !blocks.empty(); --count) {
                if (blocks.back() == Block::Chain) {
                    endChain();
                }
                blocks.pop_back();
            }
            continue;
        }
        // Lines in tables, sets and other blocks are neither rules nor chain headers.
        if (!inChain) {
            continue;
        }
        if (words[0] == "type") {
            for (size_t i = 0; i + 1 < words.size(); ++i) {
                if (words[i] == "hook") {
                    inputHook = words[i + 1] == "input";
                }
                if (words[i] == "policy") {
                    policy = words[i + 1];
                    // nft prints "policy drop;", and the trailing semicolon would keep the
                    // comparison with "drop" from matching.
                    if (!policy.empty() && policy.back() == ';') {
                        policy.pop_back();
                    }
                }
            }
            continue;
        }
        // Every line of a chain that is not its "type" line counts as a rule, so the last one read
        // is the chain's final rule when the chain closes.
        lastRule = line;
        if (!view.AcceptsAnswers && NftRuleAccepts(words, managementPort, sourcePort)) {
            view.AcceptsAnswers = true;
            view.AcceptedBy = line;
        }
    }
    return view;
}

// Counts accepting rules from any chain of the filter table, but drops only from chain INPUT.
// Tables other than filter are skipped.
FirewallView IptablesView(const std::string& saved, uint16_t managementPort, uint16_t sourcePort) {
    FirewallView view;
    std::istringstream lines(saved);
    bool filter = false;
    std::string inputPolicy;
    std::string lastInputRule;
    // Judges the filter table once. Policy DROP wins over the last INPUT rule, and once InputDrops
    // is set later tables change nothing.
    auto endTable = [&] {
        if (!filter || view.InputDrops) {
            return;
        }
        if (inputPolicy == "DROP") {
            view.InputDrops = true;
            view.DropsWhere = "chain INPUT of table filter (policy DROP)";
        } else if (!lastInputRule.empty()) {
            // "-A INPUT -j REJECT --reject-with icmp-host-prohibited": no
            // match before the target.
            const auto words = Words(lastInputRule);
            // Drops "-A INPUT" and any "-m comment --comment TEXT"; from -m, adding 3 lands on
            // TEXT and the loop's increment steps past it. If anything else is left before the
            // "-j", the rule has a condition and does not end all.
            std::vector<std::string> rest;
            for (size_t i = 2; i < words.size(); ++i) {
                if (words[i] == "-m" && i + 1 < words.size() && words[i + 1] == "comment") {
                    i += 3;  // -m comment --comment TEXT
                    continue;
                }
                rest.push_back(words[i]);
            }
            if (rest.size() >= 2 && rest[0] == "-j" && (rest[1] == "DROP" || rest[1] == "REJECT")) {
                view.InputDrops = true;
                view.DropsWhere = "chain INPUT of table filter (last rule: " + lastInputRule + ")";
            }
        }
    };
    for (std::string line; std::getline(lines, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Each "*table" line starts a table and judges the one before it, which only matters when
        // COMMIT is missing.
        if (line[0] == '*') {
            endTable();
            filter = line == "*filter";
            inputPolicy.clear();
            lastInputRule.clear();
            continue;
        }
        // filter is cleared after judging, so the endTable at the end of the text does not judge
        // the same table twice.
        if (line == "COMMIT") {
            endTable();
            filter = false;
            continue;
        }
        if (!filter) {
            continue;
        }
        const auto words = Words(line);
        // Chain lines look like ":INPUT DROP [0:0]"; the second word is the policy.
        if (line[0] == ':') {
            if (words.size() >= 2 && words[0] == ":INPUT") {
                inputPolicy = words[1];
            }
            continue;
        }
        if (words.size() < 2 || words[0] != "-A") {
            continue;
        }
        // Later -A INPUT lines replace this one, so at the end of the table it holds the chain's
        // final rule.
        if (words[1] == "INPUT") {
            lastInputRule = line;
        }
        bool udp = false;
        bool accepts = false;
        bool matches = false;
        // Options are read in option-value pairs. "-p udp" and "-j ACCEPT" may come before or
        // after the port option, and the last -p or -j on the line decides.
        for (size_t i = 2; i + 1 < words.size(); ++i) {
            const std::string& option = words[i];
            const std::string& value = words[i + 1];
            if (option == "-p" || option == "--protocol") {
                udp = value == "udp";
            } else if (option == "-j" || option == "--jump") {
                accepts = value == "ACCEPT";
            }
            const bool negated = i > 0 && words[i - 1] == "!";
            const bool source = option == "--sport" || option == "--source-port" ||
                                option == "--sports" || option == "--source-ports";
            const bool destination = option == "--dport" || option == "--destination-port" ||
                                     option == "--dports" || option == "--destination-ports";
            if (negated || (!source && !destination)) {
                continue;
            }
            // A source-port option is checked against managementPort and a destination-port option
            // against sourcePort; port 0 means there is nothing to look for.
            const uint16_t port = source ? managementPort : sourcePort;
            if (port == 0) {
                continue;
            }
            // A multiport list: "20010,20011:20015".
            for (size_t at = i + 1; at < words.size(); ++at) {
                if (words[at] == ",") {
                    continue;
                }
                // For "--sports 20010 , 20011:20015 -j ACCEPT" the first value and each value
                // after a comma are tried, and "-j", which does not follow a comma, ends the list.
                if (at != i + 1 && words[at - 1] != ",") {
                    break;
                }
                if (PortItemHolds(words[at], port)) {
                    matches = true;
                }
            }
        }
        // Only the first rule that is UDP, has a matching port and jumps to ACCEPT is kept,
        // whatever chain it is in.
        if (udp && accepts && matches && !view.AcceptsAnswers) {
            view.AcceptsAnswers = true;
            view.AcceptedBy = line;
        }
    }
    // Judges the filter table when the text ends without a COMMIT.
    endTable();
    return view;
}

}  // namespace ostrel::app
