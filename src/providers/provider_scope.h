#pragma once

#include "services/app_services.h"

#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace halyard {

// Offers the service container and the state holders to every screen. Holders
// are registered in their fixed order; each is created the first time anyone
// reads it (a screen or another holder's factory), exactly once, and may only
// read holders registered before it. Leaving the scope disposes the created
// holders, last created first. The services themselves outlive the scope.
class ProviderScope {
public:
    explicit ProviderScope(std::shared_ptr<AppServices> services) : m_services(std::move(services)) {}
    ~ProviderScope();

    ProviderScope(const ProviderScope &) = delete;
    ProviderScope &operator=(const ProviderScope &) = delete;

    AppServices &services() { return *m_services; }

    template <typename Holder> void add(std::function<std::unique_ptr<Holder>(ProviderScope &)> factory)
    {
        Entry entry;
        entry.type = std::type_index(typeid(Holder));
        entry.factory = [factory = std::move(factory)](ProviderScope &scope) -> std::unique_ptr<QObject> {
            return factory(scope);
        };
        m_entries.push_back(std::move(entry));
    }

    // Creates the holder (and what it reads) on first use.
    template <typename Holder> Holder *read() { return static_cast<Holder *>(readEntry(typeid(Holder))); }

    bool isCreated(const std::type_info &type) const;

private:
    struct Entry {
        std::type_index type = typeid(void);
        std::function<std::unique_ptr<QObject>(ProviderScope &)> factory;
        std::unique_ptr<QObject> instance;
        bool creating = false;
    };

    QObject *readEntry(const std::type_info &type);

    std::shared_ptr<AppServices> m_services;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_creationOrder;
    std::vector<std::size_t> m_creating; // entries whose factories are running
};

class ProviderScopeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace halyard
