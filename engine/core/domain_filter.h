#pragma once

#include "core/blocklist_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halyard::engine {

// What a blocked name counts as on the counters.
enum class BlockKind { tracker, threat };

// The user's domain rules and the enabled blocklist tables, asked once per
// query. A rule is an exact name or "*." and a name, which covers every name
// under it (not the name itself); a table entry covers the name and every
// name under it. An allow rule that covers a name beats every block.
class DomainFilter {
public:
    // False when the pattern is not a name (nothing is added).
    bool addRule(std::string_view pattern, bool allow);
    void addTable(std::shared_ptr<const NameSet> names, BlockKind kind);

    // `name` as DnsQuery::lowerName has it. None: answer normally.
    std::optional<BlockKind> match(std::string_view name) const;

    std::size_t ruleCount() const { return m_rules.size(); }

private:
    enum Flags : std::uint8_t { allowExact = 1, allowBelow = 2, blockExact = 4, blockBelow = 8 };

    std::unordered_map<std::string, std::uint8_t> m_rules;
    std::vector<std::pair<std::shared_ptr<const NameSet>, BlockKind>> m_tables;
};

} // namespace halyard::engine
