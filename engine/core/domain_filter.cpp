/*
 * Decides whether a queried name is blocked by looking up each of its suffixes, from the whole
 * name down to the last label, in the user's rules and in the tables. addRule folds every pattern
 * on one name into flag bits under a single key. In match, an allow hit ends the walk at once,
 * while a block is only remembered, because a shorter suffix may still allow the name.
 */
#include "core/domain_filter.h"

namespace halyard::engine {

bool DomainFilter::addRule(std::string_view pattern, bool allow)
{
    const auto first = pattern.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    pattern.remove_prefix(first);
    const bool below = pattern.substr(0, 2) == "*.";
    if (below)
        pattern.remove_prefix(2);
    std::string name = normalisedName(pattern);
    if (name.empty())
        return false;
    const std::uint8_t flag = allow ? (below ? allowBelow : allowExact) : (below ? blockBelow : blockExact);
    // Flags add up: blocking "*.a.com" and allowing "a.com" leaves 8 | 1 = 9 under the key
    // "a.com".
    m_rules[std::move(name)] |= flag;
    return true;
}

void DomainFilter::addTable(std::shared_ptr<const NameSet> names, BlockKind kind)
{
    if (names && !names->empty())
        m_tables.emplace_back(std::move(names), kind);
}

std::optional<BlockKind> DomainFilter::match(std::string_view name) const
{
    if (m_rules.empty() && m_tables.empty())
        return std::nullopt;
    bool blockedByRule = false;
    std::optional<BlockKind> byTable;
    std::string suffix;
    std::size_t at = 0;
    bool whole = true;
    while (true) {
        const std::string_view part = name.substr(at);
        if (part.empty())
            break;
        suffix.assign(part);
        if (!m_rules.empty()) {
            if (const auto it = m_rules.find(suffix); it != m_rules.end()) {
                // Only the first suffix is the name itself. A rule "*.a.com" therefore misses
                // "a.com" but catches "x.a.com" on the second round.
                const std::uint8_t allowMask = whole ? allowExact : allowBelow;
                const std::uint8_t blockMask = whole ? blockExact : blockBelow;
                if (it->second & allowMask)
                    return std::nullopt;
                if (it->second & blockMask)
                    blockedByRule = true;
            }
        }
        // A threat cannot be outranked, so later suffixes skip the tables; the walk still goes on
        // for allow rules.
        if (byTable != BlockKind::threat) {
            for (const auto &[names, kind] : m_tables) {
                if (names->count(suffix)) {
                    byTable = byTable == BlockKind::threat ? byTable : kind;
                    if (kind == BlockKind::threat)
                        break;
                }
            }
        }
        // The next label: a dot escaped inside one ("x\.y") is no boundary.
        std::size_t dot = at;
        while (dot < name.size() && name[dot] != '.')
            dot += name[dot] == '\\' ? 2 : 1;
        if (dot >= name.size())
            break;
        at = dot + 1;
        whole = false;
    }
    if (byTable)
        return byTable;
    if (blockedByRule)
        return BlockKind::tracker;
    return std::nullopt;
}

} // namespace halyard::engine
