#pragma once

#include "SecretStore.h"
#include <QString>
#include <map>
#include <memory>

namespace bk {

// A keychain in memory for tests: items live in a map the test shares with the store, so they
// outlive one SettingsStore and can be looked at directly. `reachable` false makes every
// operation fail, as on a machine without a keychain. Answers come at once, inside the call.
class MemorySecretStore : public SecretStore {
public:
    struct State {
        std::map<QString, QString> items;
        bool reachable = true;
    };

    explicit MemorySecretStore(std::shared_ptr<State> state = std::make_shared<State>())
        : m_state(std::move(state))
    {}

    void read(const QString &account, ReadDone done) override
    {
        ReadResult result;
        if (!m_state->reachable) {
            result.error = QStringLiteral("no keychain");
        } else {
            result.ok = true;
            const auto it = m_state->items.find(account);
            result.found = it != m_state->items.end();
            if (result.found)
                result.value = it->second;
        }
        done(result);
    }
    void write(const QString &account, const QString &value, WriteDone done) override
    {
        if (!m_state->reachable)
            return done(false, QStringLiteral("no keychain"));
        m_state->items[account] = value;
        done(true, {});
    }
    void remove(const QString &account, WriteDone done) override
    {
        if (!m_state->reachable)
            return done(false, QStringLiteral("no keychain"));
        m_state->items.erase(account);
        done(true, {});
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace bk
