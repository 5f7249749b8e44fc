#pragma once

#include <QString>
#include <functional>

namespace bk {

// Where the settings' secrets live: one item per account (the field name) under the
// application's service. Every operation answers exactly once, on the UI thread, possibly before
// it returns. Error texts never contain the secret.
class SecretStore {
public:
    struct ReadResult {
        bool ok = false;    // the store answered (found or not)
        bool found = false; // it holds an item for the account
        QString value;
        QString error;
    };
    using ReadDone = std::function<void(const ReadResult &)>;
    using WriteDone = std::function<void(bool ok, const QString &error)>;

    virtual ~SecretStore() = default;
    virtual void read(const QString &account, ReadDone done) = 0;
    // Creates or replaces the item.
    virtual void write(const QString &account, const QString &value, WriteDone done) = 0;
    // Deleting an item that does not exist succeeds.
    virtual void remove(const QString &account, WriteDone done) = 0;
};

} // namespace bk
