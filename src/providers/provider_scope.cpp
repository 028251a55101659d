#include "providers/provider_scope.h"

#include <algorithm>

namespace halyard {

ProviderScope::~ProviderScope()
{
    // Dispose in reverse order of creation: a holder goes before the ones it read.
    for (auto it = m_creationOrder.rbegin(); it != m_creationOrder.rend(); ++it)
        m_entries[*it].instance.reset();
}

bool ProviderScope::isCreated(const std::type_info &type) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry &e) { return e.type == std::type_index(type) && e.instance; });
}

QObject *ProviderScope::readEntry(const std::type_info &type)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry &e) { return e.type == std::type_index(type); });
    if (it == m_entries.end())
        throw ProviderScopeError(std::string("no holder of type ") + type.name() + " in the scope");
    const std::size_t index = std::size_t(it - m_entries.begin());

    // A factory may read only holders registered above its own.
    if (!m_creating.empty() && index >= m_creating.back())
        throw ProviderScopeError(std::string("a holder read ") + type.name() + ", which is not listed above it");

    Entry &entry = m_entries[index];
    if (!entry.instance) {
        m_creating.push_back(index);
        try {
            auto instance = m_entries[index].factory(*this);
            m_creating.pop_back();
            m_entries[index].instance = std::move(instance);
        } catch (...) {
            m_creating.pop_back();
            throw;
        }
        m_creationOrder.push_back(index);
    }
    return m_entries[index].instance.get();
}

} // namespace halyard
